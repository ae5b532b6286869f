// The free-format reader: separators, nulls, slash, repeat counts, quoted texts and the conversions, streamed from the
// record window.
#include "textio/readvalues.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstring>
#include <limits>

#include "diagnostics/runfail.hpp"

namespace textio {
namespace {

using diagnostics::Diag;
using diagnostics::FailInfo;
using diagnostics::runfail;
using Converted = readvalues::Converted;
using Fail = readvalues::Converted::Fail;

// Blank, tab, comma and slash end an unquoted token (so does the record end).
constexpr std::array<bool, 256> token_enders = [] {
  std::array<bool, 256> table{};
  for (char c : {' ', '\t', ',', '/'}) table[static_cast<unsigned char>(c)] = true;
  return table;
}();

bool ends_token(char c) { return token_enders[static_cast<unsigned char>(c)]; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_blank(char c) { return c == ' ' || c == '\t'; }
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
int digit_value(char c) { return c - '0'; }

// A text as a diagnostic shows it: cut after shown_text_cap characters.
std::string shown(std::string_view text) {
  if (text.size() <= shown_text_cap) return std::string(text);
  std::string cut(text.substr(0, shown_text_cap));
  cut += "...";
  return cut;
}

// The integer rules, one character at a time. Before the first nonzero digit
// any mix of "+", "-" and "0" is passed over, a "-" among them making the value
// negative; from the first nonzero digit on only digits may follow. Only the
// count of significant digits beyond 10 matters, so no more are held.
class IntegerDigits {
 public:
  // False when the rules do not allow c here.
  bool take(char c) {
    if (leading_) {
      if (c == '+' || c == '0') return true;
      if (c == '-') {
        negative_ = true;
        return true;
      }
      leading_ = false;
    }
    if (!is_digit(c)) return false;
    if (!saturated()) {
      magnitude_ = magnitude_ * 10 + digit_value(c);
      ++digits_;
    }
    return true;
  }

  // Past the tenth significant digit further digits change nothing.
  bool saturated() const { return digits_ > 10; }

  // Once every character has been taken: more than 10 significant digits, or
  // a value outside the 32-bit range, is out of range.
  Converted converted() const {
    Converted out;
    const std::int64_t limit = negative_ ? std::int64_t{2147483648} : std::int64_t{2147483647};
    if (digits_ > 10 || magnitude_ > limit) {
      out.fail = Fail::out_of_range;
      return out;
    }
    out.integer = static_cast<std::int32_t>(negative_ ? -magnitude_ : magnitude_);
    return out;
  }

 private:
  bool leading_ = true;
  bool negative_ = false;
  int digits_ = 0;
  std::int64_t magnitude_ = 0;
};

// Saturation bound of an exponent's digits: far beyond any exponent that could
// give a finite nonzero double, and far from overflowing once the mantissa's
// own scale is added.
constexpr std::int64_t exponent_cap = std::int64_t{1} << 50;

constexpr int kept_digits = 17;

// The limits of the double range as 17-digit decimal significands D at the
// exponent E of D x 10^E, compared on the significand as read, before rounding:
// DBL_MAX = 17976931348623157.08... x 10^292,
// smallest subnormal = 49406564584124654.41... x 10^-340.
constexpr std::int64_t max_exponent = 292;
constexpr std::uint64_t max_significand = 17976931348623157;
constexpr std::int64_t min_exponent = -340;
constexpr std::uint64_t below_min_significand = 49406564584124654;

// The real rules, one character at a time: leading part as for integers, then
// INF or NAN, or a mantissa with at most one point and an optional exponent
// (a letter E, D or Q, zeros, a sign and digits; or a bare sign). The mantissa
// is 0.d1d2... x 10^scale; only its first 17 significant digits are kept, the
// rest are dropped (not rounded) but still move scale.
class RealDigits {
 public:
  // False when the rules do not allow c, at offset in the record, here.
  bool take(char c, std::uint64_t offset) {
    switch (phase_) {
      case Phase::leading:
        if (c == '+' || c == '0') return true;
        if (c == '-') {
          negative_ = true;
          return true;
        }
        if (lower(c) == 'i' || lower(c) == 'n') {
          phase_ = Phase::word;
          word_ = lower(c) == 'i' ? "inf" : "nan";
          word_taken_ = 1;
          word_first_ = c;
          word_offset_ = offset;
          return true;
        }
        phase_ = Phase::mantissa;
        [[fallthrough]];
      case Phase::mantissa:
        if (c == '.') {
          if (seen_point_) return false;
          seen_point_ = true;
          return true;
        }
        if (is_digit(c)) {
          if (kept_ == 0 && c == '0') {
            if (seen_point_) --scale_;
            return true;
          }
          if (!seen_point_) ++scale_;
          if (kept_ < kept_digits) {
            significand_ = significand_ * 10 + static_cast<std::uint64_t>(digit_value(c));
            ++kept_;
          }
          return true;
        }
        if (lower(c) == 'e' || lower(c) == 'd' || lower(c) == 'q') {
          phase_ = Phase::exponent_zeros;
          return true;
        }
        if (c == '+' || c == '-') {
          exponent_negative_ = c == '-';
          phase_ = Phase::exponent_digits;
          return true;
        }
        return false;
      case Phase::exponent_zeros:
        if (c == '0') return true;
        if (c == '+' || c == '-') {
          exponent_negative_ = c == '-';
          phase_ = Phase::exponent_digits;
          return true;
        }
        phase_ = Phase::exponent_digits;
        [[fallthrough]];
      case Phase::exponent_digits:
        if (!is_digit(c)) return false;
        if (exponent_ < exponent_cap) exponent_ = exponent_ * 10 + digit_value(c);
        return true;
      case Phase::word:
        // Nothing may follow the word; a wrong letter is blamed on itself.
        if (word_taken_ == 3 || lower(c) != word_[word_taken_]) return false;
        ++word_taken_;
        return true;
    }
    return false;
  }

  // Past the seventeenth significant digit of the mantissa a run of digits
  // only moves scale, by its length before the point.
  bool drops_digits() const { return phase_ == Phase::mantissa && kept_ == kept_digits; }
  void drop_digits(std::uint64_t count) {
    if (!seen_point_) scale_ += static_cast<std::int64_t>(count);
  }

  // Once every character has been taken.
  Converted converted() const {
    Converted out;
    if (phase_ == Phase::word) {
      if (word_taken_ < 3) {
        // A word cut short is blamed on its first letter.
        out.fail = Fail::bad_character;
        out.bad = word_first_;
        out.offset = word_offset_;
      } else if (word_[0] == 'i') {
        const double inf = std::numeric_limits<double>::infinity();
        out.real = negative_ ? -inf : inf;
      } else {
        const std::uint64_t sign = negative_ ? std::uint64_t{1} << 63 : 0;
        out.real = std::bit_cast<double>(std::bit_cast<std::uint64_t>(std::numeric_limits<double>::quiet_NaN()) | sign);
      }
      return out;
    }
    if (kept_ == 0) return out;  // no digit or only zeros: +0 whatever the sign

    std::uint64_t significand = significand_;
    for (int k = kept_; k < kept_digits; ++k) significand *= 10;
    const std::int64_t e = scale_ + (exponent_negative_ ? -exponent_ : exponent_) - kept_digits;
    const bool above = e > max_exponent || (e == max_exponent && significand > max_significand);
    const bool below = e < min_exponent || (e == min_exponent && significand <= below_min_significand);
    if (above || below) {
      out.fail = Fail::out_of_range;
      return out;
    }
    // "DDDDDDDDDDDDDDDDDe-EEE" is converted to the nearest double.
    char canonical[48];
    char* const letter = std::to_chars(canonical, canonical + 20, significand).ptr;
    *letter = 'e';
    char* const end = std::to_chars(letter + 1, canonical + sizeof canonical, e).ptr;
    double magnitude = 0.0;
    if (std::from_chars(canonical, end, magnitude).ec != std::errc{}) {
      out.fail = Fail::out_of_range;
      return out;
    }
    out.real = negative_ ? -magnitude : magnitude;
    return out;
  }

 private:
  enum class Phase : std::uint8_t { leading, word, mantissa, exponent_zeros, exponent_digits };
  Phase phase_ = Phase::leading;
  bool negative_ = false;
  const char* word_ = "";
  int word_taken_ = 0;
  char word_first_ = 0;
  std::uint64_t word_offset_ = 0;
  bool seen_point_ = false;
  int kept_ = 0;
  std::uint64_t significand_ = 0;
  std::int64_t scale_ = 0;
  bool exponent_negative_ = false;
  std::int64_t exponent_ = 0;
};

static_assert(std::endian::native == std::endian::little, "digit_run8 reads eight characters as one word");

// How many of the eight characters at p are decimal digits before the first
// one that is not. A character is a digit when its high nibble is 3 and its
// low nibble at most 9; adding 6 to a low nibble of 10 or more carries into
// the high nibble of the same byte only, never into the next byte.
int digit_run8(const char* p) {
  std::uint64_t x = 0;
  std::memcpy(&x, p, sizeof x);
  const std::uint64_t high = (x & 0xF0F0F0F0F0F0F0F0u) ^ 0x3030303030303030u;
  const std::uint64_t low = ((x & 0x0F0F0F0F0F0F0F0Fu) + 0x0606060606060606u) & 0xF0F0F0F0F0F0F0F0u;
  const std::uint64_t not_digit = high | low;
  return not_digit == 0 ? 8 : std::countr_zero(not_digit) / 8;
}

// The end of the run of digits from p, before bound.
const char* skip_digits(const char* p, const char* bound) {
  while (bound - p >= 8) {
    const int run = digit_run8(p);
    p += run;
    if (run < 8) return p;
  }
  while (p != bound && is_digit(*p)) ++p;
  return p;
}

// The scan of a token of a common shape from first on: its end, or nothing
// when it has another shape (the rules decide it then) or when the window ends
// at stop before the token does (cut: the window must show more of it).
struct PlainScan {
  const char* end = nullptr;
  bool cut = false;
};

// What follows a plain token at p: a character that ends it, or the record end.
PlainScan plain_end(const char* p, const char* stop, bool record_ends) {
  if (p != stop) return PlainScan{ends_token(*p) ? p : nullptr, false};
  return PlainScan{record_ends ? p : nullptr, !record_ends};
}

// An optional "-" and one to nine digits, which the integer rules take as they stand.
PlainScan plain_integer(const char* first, const char* stop, bool record_ends, std::int32_t& value) {
  const char* p = first;
  const bool negative = p != stop && *p == '-';
  if (negative) ++p;
  const char* const digits = p;
  std::int32_t magnitude = 0;
  for (; p != stop && is_digit(*p); ++p) {
    if (p - digits == 9) return PlainScan{};
    magnitude = magnitude * 10 + digit_value(*p);
  }
  const PlainScan scan = plain_end(p, stop, record_ends);
  if (scan.end == nullptr || p == digits) return PlainScan{nullptr, scan.cut};
  value = negative ? -magnitude : magnitude;
  return scan;
}

// An optional "-", then what from_chars takes as a decimal number from a digit
// or a point on: digits with at most one point, and an optional exponent "e"
// or "E" with an optional sign and digits. With at most 17 significant digits
// nothing is dropped, and a normal result below the largest double lies well
// inside the range of the real rules, so from_chars on the text itself gives
// exactly what the rules give. Anything else (more digits, a result near the
// limits of the range) is left to the rules.
PlainScan plain_real(const char* first, const char* stop, bool record_ends, double& value) {
  const char* const mantissa = first != stop && *first == '-' ? first + 1 : first;
  if (mantissa == stop) return PlainScan{nullptr, !record_ends};
  if (!is_digit(*mantissa) && *mantissa != '.') return PlainScan{};
  double magnitude = 0.0;
  const std::from_chars_result result = std::from_chars(mantissa, stop, magnitude);
  const char* const end = result.ptr;
  const PlainScan scan = plain_end(end, stop, record_ends);
  if (scan.end == nullptr || result.ec != std::errc{}) return PlainScan{nullptr, scan.cut};
  // Zeros before the first nonzero digit, those right after the point
  // included, are not significant.
  const char* significant = mantissa;
  if (magnitude == 0.0 || end - mantissa > kept_digits) {
    while (significant != end && (*significant == '0' || *significant == '.')) ++significant;
  }
  if (magnitude == 0.0) {
    // Only a mantissa of zeros gives zero here; a zero is +0 whatever its sign.
    if (significant != end && *significant != 'e' && *significant != 'E') return PlainScan{};
    value = 0.0;
    return scan;
  }
  if (!(magnitude >= std::numeric_limits<double>::min() && magnitude < std::numeric_limits<double>::max())) {
    return PlainScan{};
  }
  if (end - mantissa > kept_digits) {
    // The digits from there, up to the exponent; the point is passed already
    // when it stood among the zeros.
    const char* const point = skip_digits(significant, end);
    std::ptrdiff_t digits = point - significant;
    if (point != end && *point == '.') digits += skip_digits(point + 1, end) - (point + 1);
    if (digits > kept_digits) return PlainScan{};
  }
  value = first == mantissa ? magnitude : -magnitude;
  return scan;
}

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

void store_text(std::string_view value, std::span<char> field) {
  const std::size_t n = std::min(value.size(), field.size());
  std::copy_n(value.begin(), n, field.begin());
  std::fill(field.begin() + static_cast<std::ptrdiff_t>(n), field.end(), ' ');
}

}  // namespace

readvalues::readvalues(RecordSource& records) : records_(records) { take_record(); }

void fail_endfile(RecordSource& records) {
  diagnostics::ReadPlace place;
  place.line = records.line();
  place.record_line = records.line();
  place.record = records.previous_record();
  FailInfo info;
  info.place = &place;
  runfail(Diag::endfile, records.channel_number(), info);
}

void readvalues::take_record() {
  if (!records_.next()) fail_endfile(records_);
}

namespace {

// The place of a failure at offset in the current record, which is read to
// its end first: the whole record was always read before any of its values,
// so a read error anywhere in it wins.
class PlaceInRecord {
 public:
  PlaceInRecord(RecordSource& records, std::uint64_t offset) : record_(shown(records.record_shown())) {
    place_.line = records.line();
    place_.column = offset + 1;
    place_.record_line = records.line();
    place_.record = record_;
    place_.previous = records.previous_record();
  }
  PlaceInRecord(const PlaceInRecord&) = delete;
  PlaceInRecord& operator=(const PlaceInRecord&) = delete;

  const diagnostics::ReadPlace* place() const { return &place_; }
  std::string_view record() const { return record_; }

 private:
  std::string record_;
  diagnostics::ReadPlace place_;
};

}  // namespace

void readvalues::fail(Diag diag) {
  const PlaceInRecord at(records_, records_.offset_of(records_.here()));
  FailInfo info;
  info.place = at.place();
  runfail(diag, records_.channel_number(), info);
}

void readvalues::fail_with_record(Diag diag) { fail_with_record(diag, records_.offset_of(records_.here())); }

void readvalues::fail_with_record(Diag diag, std::uint64_t offset) {
  const PlaceInRecord at(records_, offset);
  FailInfo info;
  info.record = at.record();
  info.place = at.place();
  runfail(diag, records_.channel_number(), info);
}

void readvalues::fail_converted(const Converted& value, std::string_view text, bool is_integer) {
  const PlaceInRecord at(records_, value.offset);
  FailInfo info;
  info.place = at.place();
  if (value.fail == Fail::bad_character) {
    info.value = std::string_view(&value.bad, 1);
    info.record = at.record();
    info.offset = static_cast<std::size_t>(value.offset);
    info.marker = value.offset < shown_text_cap;
    runfail(Diag::bad_character, records_.channel_number(), info);
  }
  const std::string value_text = shown(text);
  info.value = value_text;
  runfail(is_integer ? Diag::integer_range : Diag::real_range, records_.channel_number(), info);
}

// A value out of range is placed at the start of its token, which is marked.
readvalues::Converted readvalues::at_mark(Converted value) const {
  if (value.fail == Fail::out_of_range) value.offset = records_.marked_offset();
  return value;
}

// Values taken on the spot keep no place, so the common case costs nothing:
// such a value lies whole in the window, which has not moved since, and
// begins after the last character before it that ends a token.
diagnostics::ReadPlace readvalues::value_place() const {
  diagnostics::ReadPlace place;
  place.line = records_.line();
  const char* p = records_.here();
  if (place.line == ruled_line_ && records_.offset_of(p) == ruled_end_) {
    place.column = ruled_start_ + 1;
    return place;
  }
  const char* const first = records_.record_in_window();
  while (p != first && !ends_token(p[-1])) --p;
  place.column = records_.offset_of(p) + 1;
  return place;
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
  store_text(text_, field);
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
