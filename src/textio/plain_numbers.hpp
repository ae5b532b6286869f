// The reader's fast paths: digit runs eight at a time, and numeric tokens of a common shape converted on the spot.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "textio/number_rules.hpp"

namespace textio {

static_assert(std::endian::native == std::endian::little, "digit_run8 reads eight characters as one word");

// How many of the eight characters at p are decimal digits before the first
// one that is not. A character is a digit when its high nibble is 3 and its
// low nibble at most 9; adding 6 to a low nibble of 10 or more carries into
// the high nibble of the same byte only, never into the next byte.
inline int digit_run8(const char* p) {
  std::uint64_t x = 0;
  std::memcpy(&x, p, sizeof x);
  const std::uint64_t high = (x & 0xF0F0F0F0F0F0F0F0u) ^ 0x3030303030303030u;
  const std::uint64_t low = ((x & 0x0F0F0F0F0F0F0F0Fu) + 0x0606060606060606u) & 0xF0F0F0F0F0F0F0F0u;
  const std::uint64_t not_digit = high | low;
  return not_digit == 0 ? 8 : std::countr_zero(not_digit) / 8;
}

// The end of the run of digits from p, before bound.
inline const char* skip_digits(const char* p, const char* bound) {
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

// An optional "-" and one to nine digits, which the integer rules take as
// they stand. record_ends: the record ends at stop. value is set only when
// the scan finds the token's end.
PlainScan plain_integer(const char* first, const char* stop, bool record_ends, std::int32_t& value);

// An optional "-" and a decimal number that the real rules convert to the
// same double as from_chars on the text itself (see plain_numbers.cpp).
PlainScan plain_real(const char* first, const char* stop, bool record_ends, double& value);

}  // namespace textio
