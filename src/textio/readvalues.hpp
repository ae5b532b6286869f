// The free-format value reader: texts, 32-bit integers and doubles taken from records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "diagnostics/runfail.hpp"
#include "textio/records.hpp"

namespace textio {

// One read: the constructor is Begin (it takes a fresh record), text/integer/
// real are the Items, end() is End. An item that gets a null value, comes after
// a slash or fails keeps its destination unchanged; a failure ends the run
// through runfail and never returns.
class readvalues {
 public:
  explicit readvalues(RecordSource& channel);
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

 private:
  enum class Kind { text, numeric };
  enum class Got { nothing, token, text };

  Got next_value(Kind kind);
  Got value_here(Kind kind, bool after_count);
  Got unquoted(Kind kind, bool after_count);
  void skip_to_value();
  void take_record();
  void read_quoted();
  [[noreturn]] void fail_with_record(diagnostics::Diag diag) const;

  RecordSource& channel_;
  std::string_view record_;  // the channel's current record
  std::size_t pos_ = 0;
  bool comma_pending_ = true;
  bool slash_ = false;
  bool stored_ = false;

  // The value an item received: a numeric token (a piece of record_, which does
  // not change while a repeat is being handed out, since repeats read nothing)
  // or a text value (a piece of record_ or of quoted_).
  std::size_t token_offset_ = 0;
  std::string_view token_;
  std::string_view text_;
  std::string quoted_;

  // Repeat state: items still to receive the last value, and its form.
  std::int64_t repeat_left_ = 0;
  Got repeated_ = Got::nothing;
};

}  // namespace textio
