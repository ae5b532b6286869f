// Cutting a byte source into records by the line-end rule, through one fixed window.
#include "textio/records.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <span>

namespace textio {
namespace {

constexpr std::size_t kept_head = shown_text_cap + 1;

// Appends bytes to a head copy until it holds kept_head characters.
void keep_head(std::string& head, const char* first, std::size_t count) {
  if (head.size() >= kept_head) return;
  head.append(first, std::min(count, kept_head - head.size()));
}

}  // namespace

RecordSource::RecordSource(ByteSource& bytes, std::size_t buffer_size)
    : bytes_(bytes), window_(std::max<std::size_t>(buffer_size, 1)) {}

namespace {

// Marks the bytes of x equal to CR or LF: the high bit of each such byte is
// set, of no other. Exact per byte: (y & 0x7F) + 0x7F never carries into the
// next byte.
std::uint64_t line_end_bytes(std::uint64_t x) {
  constexpr std::uint64_t low7 = 0x7F7F7F7F7F7F7F7Fu;
  const std::uint64_t cr = x ^ 0x0D0D0D0D0D0D0D0Du;
  const std::uint64_t lf = x ^ 0x0A0A0A0A0A0A0A0Au;
  const std::uint64_t cr_zero = ~(((cr & low7) + low7) | cr | low7);
  const std::uint64_t lf_zero = ~(((lf & low7) + low7) | lf | low7);
  return cr_zero | lf_zero;
}

}  // namespace

// The first CR or LF from window_[from] on ends the current record; until one
// is seen the record runs to the end of what the window holds. The first
// words are looked through directly, since most lines are short; the rest of a
// long line by the library.
void RecordSource::find_record_end(std::size_t from) {
  static_assert(std::endian::native == std::endian::little, "line_end_bytes reads eight bytes as one word");
  const char* const first = window_.data() + from;
  const std::size_t count = filled_ - from;
  std::size_t at = 0;
  for (; at + 8 <= count && at < 64; at += 8) {
    std::uint64_t word = 0;
    std::memcpy(&word, first + at, sizeof word);
    if (const std::uint64_t marks = line_end_bytes(word)) {
      found_end_ = true;
      limit_ = from + at + static_cast<std::size_t>(std::countr_zero(marks) / 8);
      return;
    }
  }
  const char* const rest = first + at;
  const std::size_t rest_count = count - at;
  const void* lf = std::memchr(rest, '\n', rest_count);
  std::size_t end = lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - rest) : rest_count;
  if (const void* cr = std::memchr(rest, '\r', end))
    end = static_cast<std::size_t>(static_cast<const char*>(cr) - rest);
  found_end_ = end < rest_count;
  limit_ = from + at + end;
}

// Copies the bytes of the current record before window_[upto] into head_, as far
// as head_ keeps them. head_ always holds every byte before record_start_ (up
// to its size), so the bytes still missing start at record_start_ + head_.size()
// - passed_.
void RecordSource::keep_record_head(std::size_t upto) {
  if (head_.size() >= kept_head) return;
  const std::size_t from = record_start_ + static_cast<std::size_t>(head_.size() - passed_);
  if (upto > from) keep_head(head_, window_.data() + from, upto - from);
}

// Drops the bytes before pos_ (saving what the record head and the mark still
// need), moves the rest to the front and reads once into the free room. False
// when the source has ended, or when there is no room.
bool RecordSource::refill() {
  if (at_end_) return false;
  if (in_record_) {
    keep_record_head(pos_);
    passed_ += pos_ - record_start_;
    record_start_ = 0;
  }
  if (marking_) {
    keep_head(mark_head_, window_.data() + mark_start_, pos_ - mark_start_);
    mark_start_ = 0;
  }
  const std::size_t kept = filled_ - pos_;
  if (pos_ > 0 && kept > 0) std::memmove(window_.data(), window_.data() + pos_, kept);
  filled_ = kept;
  limit_ -= std::min(limit_, pos_);
  pos_ = 0;
  if (filled_ == window_.size()) return false;
  const std::size_t got = bytes_.read_some(std::span<char>(window_.data() + filled_, window_.size() - filled_));
  if (got == 0) {
    at_end_ = true;
    return false;
  }
  const std::size_t from = filled_;
  filled_ += got;
  if (in_record_ && !found_end_) find_record_end(from);
  return true;
}

bool RecordSource::more() {
  if (!in_record_ || ends_at_stop()) return false;
  refill();
  return pos_ < limit_;
}

bool RecordSource::extend() {
  if (!in_record_ || ends_at_stop()) return true;
  if (pos_ == 0 && filled_ == window_.size()) return false;
  refill();
  return true;
}

void RecordSource::skip_record() {
  if (!in_record_) return;
  for (;;) {
    pos_ = limit_;
    if (found_end_ || !refill()) return;
  }
}

std::string_view RecordSource::record_shown() {
  skip_record();
  if (!in_record_) return {};
  keep_record_head(limit_);
  return head_;
}

void RecordSource::mark() {
  marking_ = true;
  mark_start_ = pos_;
  mark_offset_ = offset_of(here());
  mark_head_.clear();
}

std::string RecordSource::marked_text(const char* p) const {
  std::string text = mark_head_;
  keep_head(text, window_.data() + mark_start_, static_cast<std::size_t>(p - window_.data()) - mark_start_);
  return text;
}

// Out of line: a run that keeps no previous record pays only for the test.
[[gnu::noinline]] void RecordSource::keep_as_previous() {
  keep_record_head(limit_);
  previous_.swap(head_);
}

bool RecordSource::skip_at_start(std::string_view prefix) {
  if (in_record_ || line_ != 0) return false;
  while (filled_ - pos_ < prefix.size() && refill()) {
  }
  if (filled_ - pos_ < prefix.size() || std::memcmp(window_.data() + pos_, prefix.data(), prefix.size()) != 0) {
    return false;
  }
  pos_ += prefix.size();
  return true;
}

bool RecordSource::next() {
  marking_ = false;
  if (in_record_) {
    skip_record();
    if (keeping_previous_) [[unlikely]]
      keep_as_previous();
    in_record_ = false;
    if (!found_end_) {
      limit_ = pos_;
      return false;  // the source ended inside the record
    }
    // The rest of a CR line end is skipped only when the next record is asked
    // for, so a source is never read further than the records taken from it.
    in_line_end_ = window_[limit_] == '\r';
    pos_ = limit_ + 1;
    found_end_ = false;
  }
  if (in_line_end_ && pos_ < filled_ && window_[pos_] == '\n') {
    ++pos_;  // the common CR LF
    in_line_end_ = false;
  }
  if (in_line_end_) {
    for (;;) {
      const void* lf = std::memchr(window_.data() + pos_, '\n', filled_ - pos_);
      if (lf) {
        pos_ = static_cast<std::size_t>(static_cast<const char*>(lf) - window_.data()) + 1;
        break;
      }
      pos_ = filled_;
      if (!refill()) {
        limit_ = pos_;
        return false;
      }
    }
    in_line_end_ = false;
  }
  if (pos_ == filled_ && !refill()) {
    limit_ = pos_;
    return false;
  }
  in_record_ = true;
  ++line_;
  record_start_ = pos_;
  passed_ = 0;
  head_.clear();
  find_record_end(pos_);
  return true;
}

}  // namespace textio
