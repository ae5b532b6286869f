// A whole-record free-format reader, kept as the oracle of the windowed one: for the fuzz target and the limit tests.
//
// Each record is assembled whole in a string and every value is taken from
// it, so this reader is simple and obviously follows the reading rules, at the
// cost of memory in proportion to the longest record. For records below the
// diagnostics' display cap its values and diagnostics must equal those of
// textio::readvalues byte for byte.
//
// What it guards: the windowed reader's values, null values, slashes, repeat
// counts, record boundaries and every diagnostic with its context lines, for
// any split of the bytes across reads and any window size.
// Its limits are its own: the 32-bit range from <limits>, and the double range
// as the exact decimal expansions of the largest and the smallest subnormal
// double, which std::to_chars writes in full; a wrong limit in the reader
// shows against them.
// What it does not: it uses the program's diagnostic catalogue, so a wrong
// diagnostic text is not caught here (the unit tables and the golden runs
// check those); records beyond the display cap, where the windowed reader
// cuts what it shows; and the conversion of decimal text to doubles, which
// both take from std::from_chars.
#pragma once

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "diagnostics/runfail.hpp"
#include "textio/source.hpp"

namespace oracle {

using textio::ByteSource;

class RecordSource {
 public:
  explicit RecordSource(ByteSource& bytes, std::size_t buffer_size)
      : bytes_(bytes), buffer_(std::max<std::size_t>(buffer_size, 1)) {}
  RecordSource(const RecordSource&) = delete;
  RecordSource& operator=(const RecordSource&) = delete;
  bool next();
  std::string_view record() const { return record_; }
  int channel_number() const { return bytes_.channel_number(); }

 private:
  bool refill();
  bool skip_past_line_feed();

  ByteSource& bytes_;
  std::vector<char> buffer_;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  bool at_end_ = false;
  bool in_line_end_ = false;
  std::string record_;
};

class readvalues {
 public:
  explicit readvalues(RecordSource& records);
  readvalues(const readvalues&) = delete;
  readvalues& operator=(const readvalues&) = delete;
  void text(std::span<char> field);
  void integer(std::int32_t& value);
  void real(double& value);
  void end();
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

  RecordSource& records_;
  std::string_view record_;
  std::size_t pos_ = 0;
  bool comma_pending_ = true;
  bool slash_ = false;
  bool stored_ = false;
  std::size_t token_offset_ = 0;
  std::string_view token_;
  std::string_view text_;
  std::string quoted_;
  std::int64_t repeat_left_ = 0;
  Got repeated_ = Got::nothing;
};

inline bool RecordSource::refill() {
  if (at_end_) return false;
  begin_ = 0;
  end_ = bytes_.read_some(std::span<char>(buffer_));
  if (end_ == 0) at_end_ = true;
  return !at_end_;
}

// The rest of a line end that began with CR: up to and including the next LF.
// False when the channel ends first.
inline bool RecordSource::skip_past_line_feed() {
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

inline bool RecordSource::next() {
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

namespace detail {

using diagnostics::Diag;
using diagnostics::FailInfo;
using diagnostics::runfail;

// A numeric token with what a diagnostic about it needs.
struct Token {
  std::string_view text;
  std::size_t offset;  // of text in record
  std::string_view record;
  int channel;
};

inline bool is_digit(char c) { return c >= '0' && c <= '9'; }
inline bool is_blank(char c) { return c == ' ' || c == '\t'; }
inline bool ends_token(char c) { return is_blank(c) || c == ',' || c == '/'; }
inline char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

[[noreturn]] inline void bad_character(const Token& t, std::size_t index) {
  FailInfo info;
  info.value = t.text.substr(index, 1);
  info.record = t.record;
  info.offset = t.offset + index;
  runfail(Diag::bad_character, t.channel, info);
}

[[noreturn]] inline void out_of_range(Diag diag, const Token& t) {
  FailInfo info;
  info.value = t.text;
  runfail(diag, t.channel, info);
}

// Before the first nonzero digit any mix of "+", "-" and "0" is passed over; a
// "-" among them makes the value negative. Returns the index after that part.
inline std::size_t skip_leading_part(std::string_view text, bool& negative) {
  std::size_t i = 0;
  negative = false;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c != '+' && c != '-' && c != '0') break;
    if (c == '-') negative = true;
  }
  return i;
}

inline std::int32_t to_integer(const Token& t) {
  bool negative = false;
  const std::size_t first = skip_leading_part(t.text, negative);
  // Every character is checked before the digit count: a bad character wins.
  for (std::size_t i = first; i < t.text.size(); ++i) {
    if (!is_digit(t.text[i])) bad_character(t, i);
  }
  if (t.text.size() - first > 10) out_of_range(Diag::integer_range, t);
  std::int64_t magnitude = 0;
  for (std::size_t i = first; i < t.text.size(); ++i) magnitude = magnitude * 10 + (t.text[i] - '0');
  const std::int64_t limit = negative ? -std::int64_t{std::numeric_limits<std::int32_t>::min()}
                                      : std::int64_t{std::numeric_limits<std::int32_t>::max()};
  if (magnitude > limit) out_of_range(Diag::integer_range, t);
  return static_cast<std::int32_t>(negative ? -magnitude : magnitude);
}

// INF or NAN in any case, right after the leading part and followed by nothing.
inline double special_value(const Token& t, std::size_t at, bool negative) {
  const std::string_view word = t.text.substr(at);
  const std::string_view want = (lower(word[0]) == 'i') ? "inf" : "nan";
  for (std::size_t k = 0; k < want.size(); ++k) {
    // A word cut short is blamed on its first letter, a mismatch on itself.
    if (k == word.size()) bad_character(t, at);
    if (lower(word[k]) != want[k]) bad_character(t, at + k);
  }
  if (word.size() > want.size()) bad_character(t, at + want.size());
  if (want == "inf") {
    const double inf = std::numeric_limits<double>::infinity();
    return negative ? -inf : inf;
  }
  const std::uint64_t sign = negative ? std::uint64_t{1} << 63 : 0;
  return std::bit_cast<double>(std::bit_cast<std::uint64_t>(std::numeric_limits<double>::quiet_NaN()) | sign);
}

// Saturation bound of an exponent's digits: far beyond any exponent that could
// give a finite nonzero double, and far from overflowing once the mantissa's
// own scale is added.
constexpr std::int64_t exponent_cap = std::int64_t{1} << 50;

constexpr int kept_digits = 17;

// A positive decimal 0.d1d2... x 10^exponent, its digits without trailing
// zeros, d1 not zero: compared digit by digit, it orders values exactly.
struct Decimal {
  std::string digits;
  std::int64_t exponent = 0;
};

inline int compare(const Decimal& a, const Decimal& b) {
  if (a.exponent != b.exponent) return a.exponent < b.exponent ? -1 : 1;
  const int order = a.digits.compare(b.digits);
  return order < 0 ? -1 : order > 0 ? 1 : 0;
}

// The exact decimal value of a positive finite double: to_chars at a
// precision beyond the 767 significant digits of the longest expansion
// writes every digit, "d.ddd...e+XXX".
inline Decimal exact_decimal(double x) {
  char text[1024];
  const char* const end = std::to_chars(text, text + sizeof text, x, std::chars_format::scientific, 800).ptr;
  const std::string_view written(text, static_cast<std::size_t>(end - text));
  const std::size_t letter = written.find('e');
  Decimal out;
  out.digits = std::string(1, written[0]) + std::string(written.substr(2, letter - 2));
  out.digits.erase(out.digits.find_last_not_of('0') + 1);
  const char* exponent = written.data() + letter + 1;
  if (*exponent == '+') ++exponent;
  std::from_chars(exponent, end, out.exponent);
  out.exponent += 1;
  return out;
}

inline double to_real(const Token& t) {
  const std::string_view s = t.text;
  bool negative = false;
  std::size_t i = skip_leading_part(s, negative);
  if (i < s.size() && (lower(s[i]) == 'i' || lower(s[i]) == 'n')) return special_value(t, i, negative);

  // Mantissa: the value is 0.d1d2... x 10^scale; only the first 17 significant
  // digits are kept, the rest are dropped (not rounded) but still move scale.
  char digits[kept_digits];
  int kept = 0;
  std::int64_t scale = 0;
  bool seen_point = false;
  for (; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '.') {
      if (seen_point) bad_character(t, i);
      seen_point = true;
      continue;
    }
    if (!is_digit(c)) break;
    if (kept == 0 && c == '0') {
      if (seen_point) --scale;
      continue;
    }
    if (!seen_point) ++scale;
    if (kept < kept_digits) digits[kept++] = c;
  }

  // Exponent: a letter E, D or Q, then zeros, a sign and the digits; or a bare
  // sign right after the mantissa. No digits count as 0.
  bool exponent_negative = false;
  std::int64_t exponent = 0;
  if (i < s.size()) {
    const char c = lower(s[i]);
    if (c == 'e' || c == 'd' || c == 'q') {
      ++i;
      while (i < s.size() && s[i] == '0') ++i;
      if (i < s.size() && (s[i] == '+' || s[i] == '-')) exponent_negative = (s[i++] == '-');
    } else if (c == '+' || c == '-') {
      exponent_negative = (c == '-');
      ++i;
    } else {
      bad_character(t, i);
    }
    for (; i < s.size(); ++i) {
      if (!is_digit(s[i])) bad_character(t, i);
      if (exponent < exponent_cap) exponent = exponent * 10 + (s[i] - '0');
    }
  }

  if (kept == 0) return 0.0;  // no digit or only zeros: +0 whatever the sign

  // The value as read, kept digits only, against the exact limits: beyond the
  // largest double, or below the smallest subnormal, before any rounding.
  static const Decimal largest = exact_decimal(std::numeric_limits<double>::max());
  static const Decimal smallest = exact_decimal(std::numeric_limits<double>::denorm_min());
  Decimal read{std::string(digits, static_cast<std::size_t>(kept)), scale + (exponent_negative ? -exponent : exponent)};
  read.digits.erase(read.digits.find_last_not_of('0') + 1);
  if (compare(read, largest) > 0 || compare(read, smallest) < 0) out_of_range(Diag::real_range, t);

  std::uint64_t significand = 0;
  for (int k = 0; k < kept_digits; ++k)
    significand = significand * 10 + static_cast<std::uint64_t>(k < kept ? digits[k] - '0' : 0);
  const std::int64_t e = scale + (exponent_negative ? -exponent : exponent) - kept_digits;

  // "DDDDDDDDDDDDDDDDDe-EEE" is converted to the nearest double.
  char canonical[48];
  char* const letter = std::to_chars(canonical, canonical + 20, significand).ptr;
  *letter = 'e';
  char* const end = std::to_chars(letter + 1, canonical + sizeof canonical, e).ptr;
  double magnitude = 0.0;
  const auto result = std::from_chars(canonical, end, magnitude);
  if (result.ec != std::errc{}) out_of_range(Diag::real_range, t);
  return negative ? -magnitude : magnitude;
}

inline void store_text(std::string_view value, std::span<char> field) {
  const std::size_t n = std::min(value.size(), field.size());
  std::copy_n(value.begin(), n, field.begin());
  std::fill(field.begin() + static_cast<std::ptrdiff_t>(n), field.end(), ' ');
}

}  // namespace detail

using namespace detail;

inline readvalues::readvalues(RecordSource& records) : records_(records) { take_record(); }

inline void readvalues::take_record() {
  if (!records_.next()) runfail(Diag::endfile, records_.channel_number());
  record_ = records_.record();
  pos_ = 0;
}

inline void readvalues::fail_with_record(Diag diag) const {
  FailInfo info;
  info.record = record_;
  runfail(diag, records_.channel_number(), info);
}

// Blanks, tabs and the ends of records up to the next character of a value.
inline void readvalues::skip_to_value() {
  for (;;) {
    while (pos_ < record_.size() && is_blank(record_[pos_])) ++pos_;
    if (pos_ < record_.size()) return;
    take_record();
  }
}

inline readvalues::Got readvalues::next_value(Kind kind) {
  if (slash_) return Got::nothing;
  if (repeat_left_ > 0) {
    --repeat_left_;
    if (repeated_ == Got::token && kind == Kind::text) fail_with_record(Diag::repeat_for_text);
    if (repeated_ == Got::text && kind == Kind::numeric) runfail(Diag::text_for_number, records_.channel_number());
    return repeated_;
  }
  for (;;) {
    skip_to_value();
    if (record_[pos_] != ',') break;
    ++pos_;
    // A comma right after a value only separates; one more stands for a null.
    if (comma_pending_) return Got::nothing;
    comma_pending_ = true;
  }
  return value_here(kind, false);
}

// The value that starts at pos_, which is inside the record.
inline readvalues::Got readvalues::value_here(Kind kind, bool after_count) {
  const char c = record_[pos_];
  if (c == '/') {
    ++pos_;
    slash_ = true;
    return Got::nothing;
  }
  if (c == '\'' || c == '"') {
    if (kind == Kind::numeric) runfail(Diag::text_for_number, records_.channel_number());
    read_quoted();
    comma_pending_ = false;
    return Got::text;
  }
  if (kind == Kind::numeric && c == '(') fail_with_record(Diag::complex_for_number);
  if (kind == Kind::numeric && c == '*') fail_with_record(Diag::bad_repeat);
  return unquoted(kind, after_count);
}

inline readvalues::Got readvalues::unquoted(Kind kind, bool after_count) {
  const std::size_t start = pos_;
  while (pos_ < record_.size() && !ends_token(record_[pos_])) ++pos_;
  const std::string_view token = record_.substr(start, pos_ - start);
  comma_pending_ = false;

  // A repeat count: for a numeric item whatever stands before an asterisk; for
  // a text item only one or more digits. The value after "r*" is taken once:
  // a further asterisk in it is no second count.
  const std::size_t star = token.find('*');
  const bool counted =
      star != std::string_view::npos && !after_count &&
      (kind == Kind::numeric ||
       (star > 0 && std::all_of(token.begin(), token.begin() + static_cast<std::ptrdiff_t>(star), is_digit)));
  if (!counted) {
    if (kind == Kind::text) {
      text_ = token;
      return Got::text;
    }
    token_ = token;
    token_offset_ = start;
    return Got::token;
  }

  const Token count{token.substr(0, star), start, record_, records_.channel_number()};
  const std::int32_t r = to_integer(count);
  if (r < 1) fail_with_record(Diag::bad_repeat);
  pos_ = start + star + 1;
  Got got = Got::nothing;
  if (pos_ == record_.size() || record_[pos_] == ',') {
    // "r*" is r nulls; a comma after it is left to separate the next value.
  } else if (is_blank(record_[pos_])) {
    ++pos_;
  } else {
    got = value_here(kind, true);
  }
  repeated_ = got;
  repeat_left_ = r - 1;
  return got;
}

// Quoted text: doubled delimiters stand for one; a record end inside does not
// end it and adds nothing; end of file inside it is the end-of-file condition.
inline void readvalues::read_quoted() {
  const char delimiter = record_[pos_++];
  quoted_.clear();
  for (;;) {
    if (pos_ == record_.size()) {
      take_record();
      continue;
    }
    const std::size_t close = record_.find(delimiter, pos_);
    if (close == std::string_view::npos) {
      quoted_.append(record_.substr(pos_));
      pos_ = record_.size();
      continue;
    }
    quoted_.append(record_.substr(pos_, close - pos_));
    pos_ = close + 1;
    // A delimiter that ends a record closes the text: the next record is never
    // looked at for its double.
    if (pos_ < record_.size() && record_[pos_] == delimiter) {
      quoted_.push_back(delimiter);
      ++pos_;
      continue;
    }
    text_ = quoted_;
    return;
  }
}

inline void readvalues::text(std::span<char> field) {
  stored_ = false;
  if (next_value(Kind::text) != Got::text) return;
  store_text(text_, field);
  stored_ = true;
}

inline void readvalues::integer(std::int32_t& value) {
  stored_ = false;
  if (next_value(Kind::numeric) != Got::token) return;
  value = to_integer(Token{token_, token_offset_, record_, records_.channel_number()});
  stored_ = true;
}

inline void readvalues::real(double& value) {
  stored_ = false;
  if (next_value(Kind::numeric) != Got::token) return;
  value = to_real(Token{token_, token_offset_, record_, records_.channel_number()});
  stored_ = true;
}

inline void readvalues::end() {
  stored_ = false;
  slash_ = true;
  repeat_left_ = 0;
}

}  // namespace oracle
