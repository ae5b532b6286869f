// The records of a byte source: its bytes cut into records at the line ends, seen through a fixed window.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "textio/source.hpp"

namespace textio {

// A diagnostic shows at most this many characters of the record it names and
// of a value's text; beyond them it shows "...". Records have no length limit,
// and a diagnostic that showed a line of a gigabyte would need as much memory
// as the whole record, which the reader never holds. The records of a matrix
// of 151 molecules lie far below the cap and are shown whole.
inline constexpr std::size_t shown_text_cap = std::size_t{1} << 20;

// The UTF-8 byte-order mark that some editors put at the start of a text file.
inline constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";

// Hands out the records of a byte source one at a time. A line ends at the first
// CR or LF; everything from there up to and including the next LF is its line
// end, so "a\r\n", "a\n" and "a\rxyz\n" all give the record "a". A last line
// without a line end is still a record; an empty source has none.
//
// The bytes pass through one fixed window, and a record of any length is seen
// in pieces: [here(), stop()) are the next characters of the current record
// that the window holds. Memory stays within the window plus two copies of at
// most shown_text_cap + 1 characters (the head of the current record and the
// head of one marked value), whatever the record lengths.
class RecordSource {
 public:
  static constexpr std::size_t default_buffer_size = 1 << 16;

  explicit RecordSource(ByteSource& bytes, std::size_t buffer_size = default_buffer_size);
  RecordSource(const RecordSource&) = delete;
  RecordSource& operator=(const RecordSource&) = delete;

  // Before the first record: passes over prefix when the source begins with
  // it (a byte-order mark). The window must hold at least prefix.size()
  // bytes. False, with nothing passed over, when the source begins otherwise.
  bool skip_at_start(std::string_view prefix);

  // From now on the record before the current one is kept (its first
  // shown_text_cap + 1 characters), for words that point at a place: a run
  // that shows no such words does not pay for the copy.
  void keep_previous() { keeping_previous_ = true; }

  // Makes the next record current; the unread rest of the current record is
  // passed over. False at end of file: no record is left, and here() == stop().
  bool next();

  // The current record's next characters held in the window. Pointers into the
  // window stay valid until next(), more(), extend(), skip_record() or
  // record_shown() is called.
  const char* here() const { return window_.data() + pos_; }
  const char* stop() const { return window_.data() + limit_; }
  void move_to(const char* p) { pos_ = static_cast<std::size_t>(p - window_.data()); }  // here() <= p <= stop()
  // The first character of the current record that the window still holds.
  const char* record_in_window() const { return window_.data() + record_start_; }

  // Whether the current record ends at stop() (its line end or the end of the
  // source stands there) rather than going on beyond the window.
  bool ends_at_stop() const { return found_end_ || at_end_; }

  // With here() == stop(): brings the record's next characters into the window.
  // False at the end of the record.
  bool more();

  // Keeps [here(), stop()) and adds the record's next bytes behind them, so a
  // value that the window cut can be seen whole. False when nothing can be
  // added because the window is full from here() on.
  bool extend();

  // Offset in the current record of a character at p in [here(), stop()]
  // (0 for its first character); exact for records of any length.
  std::uint64_t offset_of(const char* p) const {
    return passed_ + static_cast<std::uint64_t>(static_cast<std::size_t>(p - window_.data()) - record_start_);
  }

  // Reads on to the end of the current record; the next read begins with the
  // record after it.
  void skip_record();

  // 1-based line number of the current record; after next() has found no
  // record, the number of records the source held. Lines are counted by the
  // line-end rule above, so a CR with whatever follows it up to the next LF
  // ends one line.
  std::uint64_t line() const { return line_; }

  // With keep_previous(): the head of the record before the current one, or,
  // after next() has found no record, of the last record. Empty otherwise.
  std::string_view previous_record() const { return previous_; }

  // For a diagnostic: reads to the end of the current record and gives its
  // first shown_text_cap characters, with one more when it is longer. Valid
  // until next().
  std::string_view record_shown();

  // The text of one value, kept from mark() on while the window moves, up to
  // shown_text_cap + 1 characters: marked_text(p) is the text from the mark to
  // p in [here(), stop()].
  void mark();
  void unmark() { marking_ = false; }
  std::string marked_text(const char* p) const;
  std::uint64_t marked_offset() const { return mark_offset_; }  // offset of the mark in the record

  int channel_number() const { return bytes_.channel_number(); }

 private:
  bool refill();
  void find_record_end(std::size_t from);
  void keep_record_head(std::size_t upto);
  void keep_as_previous();

  ByteSource& bytes_;
  std::vector<char> window_;
  std::size_t pos_ = 0;  // unread bytes are window_[pos_, filled_)
  std::size_t filled_ = 0;
  std::size_t limit_ = 0;  // the current record's bytes in the window end here
  bool at_end_ = false;    // the source has reported its end
  bool in_record_ = false;
  bool found_end_ = false;    // window_[limit_] is the CR or LF that ends the current record
  bool in_line_end_ = false;  // a CR ended the last record; its line end runs to the next LF

  // The current record: its first byte still in the window is at record_start_
  // and has offset passed_; head_ holds its first min(passed_, cap + 1) bytes.
  std::size_t record_start_ = 0;
  std::uint64_t passed_ = 0;
  std::string head_;

  // The marked value, kept the same way.
  bool marking_ = false;
  std::size_t mark_start_ = 0;
  std::uint64_t mark_offset_ = 0;
  std::string mark_head_;

  std::uint64_t line_ = 0;
  bool keeping_previous_ = false;
  std::string previous_;
};

}  // namespace textio
