// The conversions of the integer and real rules: range checks, and the nearest double of the kept digits.
#include "textio/number_rules.hpp"

#include <bit>
#include <charconv>
#include <limits>

namespace textio {
namespace {

using Fail = Converted::Fail;

// The limits of the double range as 17-digit decimal significands D at the
// exponent E of D x 10^E, compared on the significand as read, before rounding:
// DBL_MAX = 17976931348623157.08... x 10^292,
// smallest subnormal = 49406564584124654.41... x 10^-340.
constexpr std::int64_t max_exponent = 292;
constexpr std::uint64_t max_significand = 17976931348623157;
constexpr std::int64_t min_exponent = -340;
constexpr std::uint64_t below_min_significand = 49406564584124654;

}  // namespace

Converted IntegerDigits::converted() const {
  Converted out;
  const std::int64_t limit = negative_ ? std::int64_t{2147483648} : std::int64_t{2147483647};
  if (digits_ > 10 || magnitude_ > limit) {
    out.fail = Fail::out_of_range;
    return out;
  }
  out.integer = static_cast<std::int32_t>(negative_ ? -magnitude_ : magnitude_);
  return out;
}

Converted RealDigits::converted() const {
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

}  // namespace textio
