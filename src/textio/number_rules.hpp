// The free-format reader's rules for characters and numbers: token ends, and the integer and real rules.
#pragma once

#include <array>
#include <cstdint>

namespace textio {

// A numeric token converted for one kind of item: its value, or the failure
// that the conversion raises.
struct Converted {
  enum class Fail : std::uint8_t { none, bad_character, out_of_range };
  Fail fail = Fail::none;
  char bad = 0;              // the offending character (bad_character)
  std::uint64_t offset = 0;  // its offset in the record
  std::int32_t integer = 0;
  double real = 0.0;
};

// Blank, tab, comma and slash end an unquoted token (so does the record end).
inline constexpr std::array<bool, 256> token_enders = [] {
  std::array<bool, 256> table{};
  for (char c : {' ', '\t', ',', '/'}) table[static_cast<unsigned char>(c)] = true;
  return table;
}();

inline bool ends_token(char c) { return token_enders[static_cast<unsigned char>(c)]; }
inline bool is_blank(char c) { return c == ' ' || c == '\t'; }
inline bool is_digit(char c) { return c >= '0' && c <= '9'; }
inline int digit_value(char c) { return c - '0'; }
inline char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Significant digits of a real mantissa that count; later ones are dropped.
inline constexpr int kept_digits = 17;

// The integer rules. Before the first nonzero digit any mix of "+", "-" and
// "0" is passed over, a "-" among them making the value negative; from the
// first nonzero digit on only digits may follow. Only the count of
// significant digits beyond 10 matters, so no more are held.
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
  Converted converted() const;

 private:
  bool leading_ = true;
  bool negative_ = false;
  int digits_ = 0;
  std::int64_t magnitude_ = 0;
};

// The real rules: leading part as for integers, then INF or NAN, or a
// mantissa with at most one point and an optional exponent (a letter E, D or
// Q, zeros, a sign and digits; or a bare sign). The mantissa is
// 0.d1d2... x 10^scale; only its first kept_digits significant digits are
// kept, the rest are dropped (not rounded) but still move scale.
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

  // Past the last kept significant digit of the mantissa a run of digits
  // only moves scale, by its length before the point.
  bool drops_digits() const { return phase_ == Phase::mantissa && kept_ == kept_digits; }
  void drop_digits(std::uint64_t count) {
    if (!seen_point_) scale_ += static_cast<std::int64_t>(count);
  }

  // Once every character has been taken.
  Converted converted() const;

 private:
  // Saturation bound of an exponent's digits: far beyond any exponent that
  // could give a finite nonzero double, and far from overflowing once the
  // mantissa's own scale is added.
  static constexpr std::int64_t exponent_cap = std::int64_t{1} << 50;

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

}  // namespace textio
