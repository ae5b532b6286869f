// Cutting a channel's bytes into records by the line-end rule.
#include "textio/records.hpp"

#include <algorithm>
#include <span>

namespace textio {

RecordSource::RecordSource(ByteSource& bytes, std::size_t buffer_size)
    : bytes_(bytes), buffer_(std::max<std::size_t>(buffer_size, 1)) {}

bool RecordSource::refill() {
  if (at_end_) return false;
  begin_ = 0;
  end_ = bytes_.read_some(std::span<char>(buffer_));
  if (end_ == 0) at_end_ = true;
  return !at_end_;
}

// The rest of a line end that began with CR: up to and including the next LF.
// False when the channel ends first.
bool RecordSource::skip_past_line_feed() {
  for (;;) {
    if (begin_ == end_ && !refill()) return false;
    const char* first = buffer_.data() + begin_;
    const char* last = buffer_.data() + end_;
    const char* lf = std::find(first, last, '\n');
    if (lf != last) {
      begin_ += static_cast<std::size_t>(lf - first) + 1;
      return true;
    }
    begin_ = end_;
  }
}

bool RecordSource::next() {
  record_.clear();
  if (in_line_end_) {
    in_line_end_ = false;
    if (!skip_past_line_feed()) return false;
  }
  bool started = false;  // a byte of this line, its line end included, has been taken
  for (;;) {
    if (begin_ == end_ && !refill()) return started;
    started = true;
    const char* first = buffer_.data() + begin_;
    const char* last = buffer_.data() + end_;
    const char* stop = std::find_if(first, last, [](char c) { return c == '\r' || c == '\n'; });
    record_.append(first, stop);
    if (stop == last) {
      begin_ = end_;
      continue;
    }
    begin_ += static_cast<std::size_t>(stop - first) + 1;
    // The rest of a CR line end is skipped only when the next record is asked
    // for, so a channel is never read further than the records taken from it.
    in_line_end_ = (*stop == '\r');
    return true;
  }
}

}  // namespace textio
