// Numeric tokens of a common shape, converted on the spot: the same values as the rules give, in fewer steps.
#include "textio/plain_numbers.hpp"

#include <charconv>
#include <cstddef>
#include <limits>

namespace textio {
namespace {

// What follows a plain token at p: a character that ends it, or the record end.
PlainScan plain_end(const char* p, const char* stop, bool record_ends) {
  if (p != stop) return PlainScan{ends_token(*p) ? p : nullptr, false};
  return PlainScan{record_ends ? p : nullptr, !record_ends};
}

}  // namespace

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
// or "E" with an optional sign and digits. With at most kept_digits
// significant digits nothing is dropped, and a normal result below the largest
// double lies well inside the range of the real rules, so from_chars on the
// text itself gives exactly what the rules give. Anything else (more digits, a
// result near the limits of the range) is left to the rules.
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

}  // namespace textio
