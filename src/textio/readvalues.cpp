// The reader's item state machine: separators, nulls, slash, repeat counts, quoted texts, from the record window.
#include "textio/readvalues.hpp"

#include <algorithm>
#include <cstring>

#include "textio/fields.hpp"
#include "textio/plain_numbers.hpp"

#include "diagnostics/runfail.hpp"

namespace textio {
namespace {

using diagnostics::Diag;
using Fail = Converted::Fail;

// Hands the characters of the unquoted token at here() to take, across any
// number of window refills, up to the character that ends the token or the
// end of the record. take(p, stop) gives where to go on (p + 1, or further
// when it took a run of characters at once), or nothing to stop at p. Leaves
// here() where the token ended or take stopped; false when take stopped.
template <typename Take>
bool stream_token(RecordSource& records, Take take) {
  for (;;) {
    const char* p = records.here();
    const char* const stop = records.stop();
    while (p != stop && !ends_token(*p)) {
      const char* const next = take(p, stop);
      if (next == nullptr) {
        records.move_to(p);
        return false;
      }
      p = next;
    }
    records.move_to(p);
    if (p != stop || !records.more()) return true;
  }
}

}  // namespace

readvalues::readvalues(RecordSource& records) : records_(records) { take_record(); }

void readvalues::take_record() {
  if (!records_.next()) fail_endfile(records_);
}

void readvalues::use(Kind kind, const Converted& value, std::string_view text) {
  if (value.fail != Fail::none) fail_converted(value, text, kind == Kind::integer);
  if (kind == Kind::integer) {
    integer_ = value.integer;
  } else {
    real_ = value.real;
  }
}

readvalues::Got readvalues::repeated(Kind kind) {
  --repeat_left_;
  if (repeated_ == Got::token && kind == Kind::text) fail_with_record(Diag::repeat_for_text);
  if (repeated_ == Got::text && kind != Kind::text) fail(Diag::text_for_number);
  if (repeated_ == Got::token) {
    use(kind, kind == Kind::integer ? repeated_integer_ : repeated_real_, repeated_number_text_);
  }
  return repeated_;
}

readvalues::Got readvalues::next_value(Kind kind) {
  if (slash_) return Got::nothing;
  if (repeat_left_ > 0) return repeated(kind);
  for (;;) {
    const char* p = records_.here();
    const char* const stop = records_.stop();
    while (p != stop && is_blank(*p)) ++p;
    records_.move_to(p);
    if (p == stop) {
      // Blanks, tabs and record ends alike separate values.
      if (!records_.more()) take_record();
      continue;
    }
    if (*p != ',') {
      ruled_line_ = records_.line();
      ruled_start_ = records_.offset_of(p);
      return value_here(kind, false);
    }
    records_.move_to(p + 1);
    // A comma right after a value only separates; one more stands for a null.
    if (comma_pending_) return Got::nothing;
    comma_pending_ = true;
  }
}

// The value that starts at here(), which is inside the record.
readvalues::Got readvalues::value_here(Kind kind, bool after_count) {
  const char* const p = records_.here();
  const char c = *p;
  if (c == '/') {
    records_.move_to(p + 1);
    slash_ = true;
    return Got::nothing;
  }
  if (c == '\'' || c == '"') {
    if (kind != Kind::text) fail(Diag::text_for_number);
    read_quoted();
    comma_pending_ = false;
    return Got::text;
  }
  comma_pending_ = false;
  if (kind == Kind::text) return text_token(after_count);
  if (c == '(') fail_with_record(Diag::complex_for_number);
  if (c == '*') fail_with_record(Diag::bad_repeat);
  return after_count ? number_by_rules(kind, true) : number(kind);
}

// A numeric token that lies whole in the window and has a common shape is
// converted on the spot; every other one goes through the rules.
readvalues::Got readvalues::number(Kind kind) {
  for (;;) {
    const char* const first = records_.here();
    const char* const stop = records_.stop();
    const bool record_ends = records_.ends_at_stop();
    const PlainScan scan = kind == Kind::integer ? plain_integer(first, stop, record_ends, integer_)
                                                 : plain_real(first, stop, record_ends, real_);
    if (scan.end != nullptr) {
      records_.move_to(scan.end);
      return Got::token;
    }
    if (!scan.cut || !records_.extend()) break;
  }
  return number_by_rules(kind, false);
}

// A numeric token by the integer and real rules. Before the first asterisk the
// token may still turn out to be a repeat count (integer rules on the
// characters before it); after a count the value may go to items of either
// kind, so both conversions are made.
readvalues::Got readvalues::number_by_rules(Kind kind, bool after_count) {
  records_.mark();
  IntegerDigits as_integer;
  RealDigits as_real;
  Converted integer_failure;
  Converted real_failure;
  const bool needs_real = kind == Kind::real || after_count;
  const bool ended = stream_token(records_, [&](const char* p, const char* stop) -> const char* {
    const char c = *p;
    // A long run of digits that neither conversion needs one by one.
    if (is_digit(c) && (integer_failure.fail != Fail::none || as_integer.saturated()) &&
        (!needs_real || real_failure.fail != Fail::none || as_real.drops_digits())) {
      const char* const run_end = skip_digits(p, stop);
      if (needs_real && real_failure.fail == Fail::none) as_real.drop_digits(static_cast<std::uint64_t>(run_end - p));
      return run_end;
    }
    if (c == '*' && !after_count) return nullptr;
    if (integer_failure.fail == Fail::none && !as_integer.take(c)) {
      integer_failure = Converted{Fail::bad_character, c, records_.offset_of(p)};
      // For an integer item the count and the value fail alike here.
      if (kind == Kind::integer) use(kind, integer_failure, {});
    }
    if (needs_real && real_failure.fail == Fail::none && !as_real.take(c, records_.offset_of(p))) {
      real_failure = Converted{Fail::bad_character, c, records_.offset_of(p)};
      // Before an asterisk is ruled out a real item cannot fail yet.
      if (kind == Kind::real && after_count) use(kind, real_failure, {});
    }
    return p + 1;
  });
  if (!ended) {
    Converted count = integer_failure;
    if (count.fail == Fail::none) count = at_mark(as_integer.converted());
    return counted(kind, count, records_.here());
  }

  // Without an asterisk the token is a value: for this item's kind, and after
  // a count for the other kind too.
  const bool needs_integer = kind == Kind::integer || after_count;
  Converted integer;
  if (needs_integer) integer = integer_failure.fail != Fail::none ? integer_failure : at_mark(as_integer.converted());
  Converted real;
  if (needs_real) real = real_failure.fail != Fail::none ? real_failure : at_mark(as_real.converted());
  std::string text;
  if (integer.fail == Fail::out_of_range || real.fail == Fail::out_of_range)
    text = records_.marked_text(records_.here());
  records_.unmark();
  if (after_count) {
    repeated_integer_ = integer;
    repeated_real_ = real;
    repeated_number_text_ = text;
  }
  use(kind, kind == Kind::integer ? integer : real, text);
  return Got::token;
}

// A repeat count has been read up to its asterisk at star. "r*" followed by a
// blank, a tab, a comma or the record end is r nulls (one blank or tab is
// consumed, a comma is left to separate); otherwise the value follows directly
// and goes to this item and the next r-1.
readvalues::Got readvalues::counted(Kind kind, const Converted& count, const char* star) {
  if (count.fail != Fail::none) fail_converted(count, records_.marked_text(star), true);
  if (count.integer < 1) fail_with_record(Diag::bad_repeat, records_.marked_offset());
  records_.unmark();
  records_.move_to(star + 1);
  if (kind == Kind::text) keep_ = std::max(keep_, repeated_text_kept);
  Got got = Got::nothing;
  if (records_.here() != records_.stop() || records_.more()) {
    const char c = *records_.here();
    if (is_blank(c)) {
      records_.move_to(records_.here() + 1);
    } else if (c != ',') {
      got = value_here(kind, true);
    }
  }
  repeated_ = got;
  repeat_left_ = count.integer - 1;
  return got;
}

// An unquoted text value. A text item takes a repeat count only when one or
// more digits stand before the first asterisk; otherwise every asterisk is an
// ordinary character. Only the first keep_ characters are kept.
readvalues::Got readvalues::text_token(bool after_count) {
  records_.mark();
  text_.clear();
  bool count_possible = !after_count;
  bool any_digit = false;
  IntegerDigits count;
  const bool ended = stream_token(records_, [&](const char* p, const char*) -> const char* {
    const char c = *p;
    if (count_possible) {
      if (c == '*' && any_digit) return nullptr;
      count_possible = is_digit(c);
      if (count_possible) {
        any_digit = true;
        count.take(c);
      }
    }
    if (text_.size() < keep_) text_.push_back(c);
    return p + 1;
  });
  if (!ended) return counted(Kind::text, at_mark(count.converted()), records_.here());
  records_.unmark();
  return Got::text;
}

// Quoted text: doubled delimiters stand for one; a record end inside does not
// end it and adds nothing; end of file inside it is the end-of-file condition.
void readvalues::read_quoted() {
  const char delimiter = *records_.here();
  records_.move_to(records_.here() + 1);
  text_.clear();
  for (;;) {
    const char* const p = records_.here();
    const char* const stop = records_.stop();
    if (p == stop) {
      if (!records_.more()) take_record();
      continue;
    }
    const void* found = std::memchr(p, delimiter, static_cast<std::size_t>(stop - p));
    const char* const close = found ? static_cast<const char*>(found) : stop;
    const std::size_t room = keep_ - std::min(keep_, text_.size());
    text_.append(p, std::min(room, static_cast<std::size_t>(close - p)));
    if (close == stop) {
      records_.move_to(stop);
      continue;
    }
    records_.move_to(close + 1);
    // A delimiter that ends a record closes the text: the next record is never
    // looked at for its double.
    if (records_.here() == records_.stop() && !records_.more()) return;
    if (*records_.here() != delimiter) return;
    if (text_.size() < keep_) text_.push_back(delimiter);
    records_.move_to(records_.here() + 1);
  }
}

void readvalues::text(std::span<char> field) {
  stored_ = false;
  keep_ = field.size();
  if (next_value(Kind::text) != Got::text) return;
  fill_field(text_, field);
  stored_ = true;
}

// The common case first: no repeat or slash pending, and after blanks a
// token of a common shape that the window holds whole. Such a token starts
// with a digit, a sign or a point, so none of the separators, quotes or other
// markers that next_value looks for can stand in its place.
template <typename Value, typename Scan>
bool readvalues::plain_item(Value& value, Scan scan) {
  if (slash_ || repeat_left_ > 0) return false;
  const char* p = records_.here();
  const char* stop = records_.stop();
  for (;;) {
    while (p != stop && is_blank(*p)) ++p;
    if (p != stop) break;
    // A record that ends here is followed by the next one, as in next_value;
    // the window's end is left to next_value.
    records_.move_to(p);
    if (!records_.ends_at_stop()) return false;
    take_record();
    p = records_.here();
    stop = records_.stop();
  }
  if (!(is_digit(*p) || *p == '-' || *p == '.')) return false;
  const PlainScan found = scan(p, stop, records_.ends_at_stop(), value);
  if (found.end == nullptr) return false;
  records_.move_to(found.end);
  comma_pending_ = false;
  stored_ = true;
  return true;
}

void readvalues::integer(std::int32_t& value) {
  stored_ = false;
  if (plain_item(value, plain_integer)) return;
  if (next_value(Kind::integer) != Got::token) return;
  value = integer_;
  stored_ = true;
  ruled_end_ = records_.offset_of(records_.here());
}

void readvalues::real(double& value) {
  stored_ = false;
  if (plain_item(value, plain_real)) return;
  if (next_value(Kind::real) != Got::token) return;
  value = real_;
  stored_ = true;
  ruled_end_ = records_.offset_of(records_.here());
}

void readvalues::end() {
  stored_ = false;
  slash_ = true;
  repeat_left_ = 0;
  records_.skip_record();
}

}  // namespace textio
