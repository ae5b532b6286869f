// The record source of a read channel: its bytes cut into records at the line ends.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "textio/source.hpp"

namespace textio {

// Hands out the records of a channel one at a time. A line ends at the first
// CR or LF; everything from there up to and including the next LF is its line
// end, so "a\r\n", "a\n" and "a\rxyz\n" all give the record "a". A last line
// without a line end is still a record; an empty channel has none.
//
// The bytes pass through a fixed buffer; the current record is assembled once
// into a string that keeps its capacity, so a record of any length costs one
// copy and readers can take tokens and quoted texts from it as a whole.
class RecordSource {
 public:
  static constexpr std::size_t default_buffer_size = 1 << 16;

  explicit RecordSource(ByteSource& bytes, std::size_t buffer_size = default_buffer_size);
  RecordSource(const RecordSource&) = delete;
  RecordSource& operator=(const RecordSource&) = delete;

  // Makes the next record current. False at end of file: no record is left and
  // the current record is then empty.
  bool next();

  // The current record without its line end. Valid until the next call of next().
  std::string_view record() const { return record_; }

  int channel_number() const { return bytes_.channel_number(); }

 private:
  bool refill();
  bool skip_past_line_feed();

  ByteSource& bytes_;
  std::vector<char> buffer_;
  std::size_t begin_ = 0;  // unread bytes are buffer_[begin_, end_)
  std::size_t end_ = 0;
  bool at_end_ = false;
  bool in_line_end_ = false;  // a CR ended the last record; its line end runs to the next LF
  std::string record_;
};

}  // namespace textio
