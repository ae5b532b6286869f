// The free-format reader: texts, 32-bit integers and doubles taken from records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "textio/number_rules.hpp"
#include "textio/records.hpp"

// The reader's failures are raised inside it; only the place a value was read
// from is handed out (diagnostics/runfail.hpp defines it).
namespace diagnostics {
enum class Diag;
struct ReadPlace;
}  // namespace diagnostics

namespace textio {

// A repeated text value ("r*text") is kept up to the larger of this and the
// first item's length for the items after the first, whose lengths are not
// known yet; the first item keeps only its own length.
inline constexpr std::size_t repeated_text_kept = shown_text_cap;

// One read: the constructor is Begin (it takes a fresh record), text/integer/
// real are the Items, end() is End. An item that gets a null value, comes after
// a slash or fails keeps its destination unchanged; a failure ends the run
// through runfail and never returns.
//
// Values are taken from the record source's window as they stream past, so a
// token or a quoted text of any length costs no more memory than its first
// characters: a text keeps the characters its item can hold, a number the state
// of its conversion.
class readvalues {
 public:
  explicit readvalues(RecordSource& records);
  readvalues(const readvalues&) = delete;
  readvalues& operator=(const readvalues&) = delete;

  // A text item of field.size() characters: left-justified, blank-padded or cut.
  void text(std::span<char> field);
  void integer(std::int32_t& value);
  void real(double& value);
  // The rest of the current record is discarded: the next read takes a fresh one.
  void end();

  // Whether the last item stored a value; false after a null or a slash, so a
  // caller reading into a temporary knows when the real destination must keep
  // its value.
  bool stored() const { return stored_; }

  // Whether a slash has ended the read: no later item takes a value.
  bool ended_by_slash() const { return slash_; }

  // Right after a numeric item that stored a value: the line and column
  // where its text begins (a repeated value: where the repeat begins).
  diagnostics::ReadPlace value_place() const;

 private:
  enum class Kind : std::uint8_t { integer, real, text };
  enum class Got : std::uint8_t { nothing, token, text };

  template <typename Value, typename Scan>
  bool plain_item(Value& value, Scan scan);
  Got next_value(Kind kind);
  Got repeated(Kind kind);
  Got value_here(Kind kind, bool after_count);
  Got number(Kind kind);
  Got number_by_rules(Kind kind, bool after_count);
  Got text_token(bool after_count);
  Got counted(Kind kind, const Converted& count, const char* star);
  void read_quoted();
  void take_record();
  void use(Kind kind, const Converted& value, std::string_view text);

  Converted at_mark(Converted value) const;
  [[noreturn]] void fail(diagnostics::Diag diag);
  // The place is here(), or offset in the record.
  [[noreturn]] void fail_with_record(diagnostics::Diag diag);
  [[noreturn]] void fail_with_record(diagnostics::Diag diag, std::uint64_t offset);
  [[noreturn]] void fail_converted(const Converted& value, std::string_view text, bool is_integer);

  RecordSource& records_;
  bool comma_pending_ = true;
  bool slash_ = false;
  bool stored_ = false;
  // The last value taken by the rules rather than on the spot: its line,
  // where it begins and where the reader stood after it, for value_place.
  std::uint64_t ruled_line_ = 0;
  std::uint64_t ruled_start_ = 0;
  std::uint64_t ruled_end_ = 0;

  // The value an item received: a converted number, or a text of at most
  // keep_ characters.
  std::int32_t integer_ = 0;
  double real_ = 0.0;
  std::string text_;
  std::size_t keep_ = 0;

  // Repeat state: items still to receive the last value, and its form. A
  // repeated number is held converted for both kinds of numeric item, with its
  // text when a conversion failed, since no later item may read it again.
  std::int64_t repeat_left_ = 0;
  Got repeated_ = Got::nothing;
  Converted repeated_integer_;
  Converted repeated_real_;
  std::string repeated_number_text_;
};

// The end-of-file diagnostic of a read that needs a record and finds none.
[[noreturn]] void fail_endfile(RecordSource& records);

}  // namespace textio
