// The text of one double: 16 significant digits rounded half away from zero, fixed or exponent form.
#include <array>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>

#include "textio/writevalues.hpp"

namespace textio {
namespace {

// An unsigned integer of up to 1280 bits on the stack. The halfway check below
// needs at most about 850 bits (m * 5^340 for the smallest subnormals).
class ExactInteger {
 public:
  explicit ExactInteger(std::uint64_t value) {
    while (value != 0) {
      limbs_[size_++] = static_cast<std::uint32_t>(value);
      value >>= 32;
    }
  }

  void multiply_pow5(int n) {
    static constexpr std::array<std::uint32_t, 14> pow5 = {1u,       5u,        25u,        125u,       625u,
                                                           3125u,    15625u,    78125u,     390625u,    1953125u,
                                                           9765625u, 48828125u, 244140625u, 1220703125u};
    for (; n >= 13; n -= 13) multiply_small(pow5[13]);
    if (n > 0) multiply_small(pow5[static_cast<std::size_t>(n)]);
  }

  void shift_left(int n) {
    if (size_ == 0 || n == 0) return;
    const auto whole = static_cast<std::size_t>(n / 32);
    const int bits = n % 32;
    const std::uint32_t top = bits == 0 ? 0 : limbs_[size_ - 1] >> (32 - bits);
    // From the top down, so every limb is read before its place is written.
    for (std::size_t i = size_; i-- > 0;) {
      std::uint32_t moved = limbs_[i] << bits;
      if (bits != 0 && i > 0) moved |= limbs_[i - 1] >> (32 - bits);
      limbs_[i + whole] = moved;
    }
    for (std::size_t i = 0; i < whole; ++i) limbs_[i] = 0;
    size_ += whole;
    if (top != 0) limbs_[size_++] = top;
  }

  // Negative, zero or positive as a is below, equal to or above b.
  friend int compare(const ExactInteger& a, const ExactInteger& b) {
    if (a.size_ != b.size_) return a.size_ < b.size_ ? -1 : 1;
    for (std::size_t i = a.size_; i-- > 0;) {
      if (a.limbs_[i] != b.limbs_[i]) return a.limbs_[i] < b.limbs_[i] ? -1 : 1;
    }
    return 0;
  }

 private:
  void multiply_small(std::uint32_t factor) {
    std::uint64_t carry = 0;
    for (std::size_t i = 0; i < size_; ++i) {
      const std::uint64_t product = std::uint64_t{limbs_[i]} * factor + carry;
      limbs_[i] = static_cast<std::uint32_t>(product);
      carry = product >> 32;
    }
    if (carry != 0) limbs_[size_++] = static_cast<std::uint32_t>(carry);
  }

  std::array<std::uint32_t, 40> limbs_{};
  std::size_t size_ = 0;  // no zero limb on top, so the size orders the values
};

// True when the finite positive double with these bits is at least
// d * 10^k (d the 17-digit decimal whose last digit is 5).
// Reading that decimal back (from_chars) cannot decide this: it lies within
// half a unit in the 17th digit of the double, always less than half the
// spacing of doubles there, so it reads back as the double itself. Hence the
// exact comparison of m * 2^e with d * 10^k, common powers of two cancelled.
bool at_least_halfway(std::uint64_t bits, std::uint64_t d, int k) {
  const int biased = static_cast<int>(bits >> 52);
  const std::uint64_t fraction = bits & ((std::uint64_t{1} << 52) - 1);
  const std::uint64_t m = biased == 0 ? fraction : fraction | (std::uint64_t{1} << 52);
  const int e = biased == 0 ? -1074 : biased - 1075;

  ExactInteger value(m);
  ExactInteger halfway(d);
  if (k >= 0) {
    halfway.multiply_pow5(k);
  } else {
    value.multiply_pow5(-k);
  }
  if (e >= k) {
    value.shift_left(e - k);
  } else {
    halfway.shift_left(k - e);
  }
  return compare(value, halfway) >= 0;
}

char* put_digits(char* out, const char* digits, std::size_t count) {
  std::memcpy(out, digits, count);
  return out + count;
}

__extension__ typedef unsigned __int128 Wide;

// 5^0 .. 5^27, all below 2^63.
constexpr std::array<std::uint64_t, 28> pow5_table = [] {
  std::array<std::uint64_t, 28> table{};
  std::uint64_t p = 1;
  for (std::uint64_t& entry : table) {
    entry = p;
    p *= 5;
  }
  return table;
}();

constexpr std::uint64_t pow10_16 = 10'000'000'000'000'000u;
constexpr std::uint64_t pow10_17 = 100'000'000'000'000'000u;

// The 16 significant digits of a normal x = m * 2^e2 with 1E-11 <= x < 1E18,
// rounded half away from zero, exactly: the 17-digit truncation
// q = floor(x * 10^(16 - k)) (k the decimal exponent of x) is formed in integer
// arithmetic, and x lies at or above the halfway point between two 16-digit
// decimals exactly when the 17th digit of q is 5 or more. m * 5^(16-k) needs at
// most 53 + 63 bits. False outside that range, where the general method runs.
bool sixteen_digits_exact(std::uint64_t m, int e2, std::uint64_t& d, int& exponent) {
  // floor(log10(2^(e2+52))) for |e2 + 52| < 1200; the exponent of x is this or one more.
  const int low = ((e2 + 52) * 78913) >> 18;
  const int k = 16 - low;
  if (k < 0 || k > 27) return false;
  const Wide scaled = static_cast<Wide>(m) * pow5_table[static_cast<std::size_t>(k)];
  const int shift = e2 + k;  // x * 10^k = m * 5^k * 2^shift
  std::uint64_t q =
      shift >= 0 ? static_cast<std::uint64_t>(scaled << shift) : static_cast<std::uint64_t>(scaled >> -shift);
  exponent = low;
  if (q >= pow10_17) {
    q /= 10;  // floor(floor(y) / 10) = floor(y / 10)
    ++exponent;
  }
  d = q / 10;
  if (q % 10 >= 5) ++d;
  if (d == pow10_16) {
    d = pow10_16 / 10;
    ++exponent;
  }
  return true;
}

// The 16 decimal digits of d < 10^16, leading zeros included.
void put_sixteen(char* out, std::uint64_t d) {
  static constexpr char pairs[] =
      "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
      "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
      "8081828384858687888990919293949596979899";
  for (int i = 14; i >= 0; i -= 2) {
    const auto pair = static_cast<std::size_t>(d % 100) * 2;
    d /= 100;
    out[i] = pairs[pair];
    out[i + 1] = pairs[pair + 1];
  }
}

// The 16 significant digits of any finite positive double with these bits
// into digits; returns the decimal exponent of the rounded value.
int sixteen_digits_general(std::uint64_t magnitude_bits, char* digits) {
  // 17 significant digits rounded to nearest: "d.dddddddddddddddde-ddd".
  char sci[32];
  const double magnitude = std::bit_cast<double>(magnitude_bits);
  const char* sci_end = std::to_chars(sci, sci + sizeof sci, magnitude, std::chars_format::scientific, 16).ptr;

  digits[0] = sci[0];
  std::memcpy(digits + 1, sci + 2, 15);
  const int seventeenth = sci[17] - '0';
  int exponent = 0;
  for (const char* q = sci + 20; q < sci_end; ++q) exponent = exponent * 10 + (*q - '0');
  if (sci[19] == '-') exponent = -exponent;

  // The 17-digit rounding moved the value by at most half a unit of the 17th
  // digit, so a 17th digit other than 5 tells on which side of the 16-digit
  // halfway point the exact value lies (a carry into a new leading digit leaves
  // a 0 there, which is right too). Only a 5 needs the exact value.
  bool round_up = seventeenth > 5;
  if (seventeenth == 5) {
    std::uint64_t d = 0;
    for (int i = 0; i < 16; ++i) d = d * 10 + static_cast<std::uint64_t>(digits[i] - '0');
    d = d * 10 + 5;
    round_up = at_least_halfway(magnitude_bits, d, exponent - 16);
  }
  if (round_up) {
    int i = 15;
    while (i >= 0 && digits[i] == '9') digits[i--] = '0';
    if (i >= 0) {
      ++digits[i];
    } else {
      digits[0] = '1';
      ++exponent;
    }
  }
  return exponent;
}

}  // namespace

std::size_t format_double(double x, char* out) {
  const auto bits = std::bit_cast<std::uint64_t>(x);
  const std::uint64_t magnitude_bits = bits & ~(std::uint64_t{1} << 63);
  const bool negative = (bits >> 63) != 0;
  char* p = out;

  if ((magnitude_bits >> 52) == 0x7FF) {
    if (negative) *p++ = '-';
    p = put_digits(p, (magnitude_bits << 12) == 0 ? "Inf" : "NaN", 3);
    return static_cast<std::size_t>(p - out);
  }
  if (magnitude_bits == 0) {
    p = put_digits(p, "0.000000000000000E+00", 21);
    return static_cast<std::size_t>(p - out);
  }

  char digits[16];
  int exponent = 0;
  const int biased = static_cast<int>(magnitude_bits >> 52);
  std::uint64_t rounded = 0;
  const std::uint64_t m = (magnitude_bits & ((std::uint64_t{1} << 52) - 1)) | (std::uint64_t{1} << 52);
  if (biased != 0 && sixteen_digits_exact(m, biased - 1075, rounded, exponent)) {
    put_sixteen(digits, rounded);
  } else {
    exponent = sixteen_digits_general(magnitude_bits, digits);
  }

  if (negative) *p++ = '-';
  // The fixed range 0.1 <= |x| < 1E16 holds exactly the values whose rounded
  // decimal exponent is -1 to 15: no double below 0.1 or below 1E16 rounds up
  // to 0.1 or 1E16 (their neighbours below are 0.09999999999999999167 and
  // 9999999999999998). Nor does any double of the fixed range carry into a new
  // leading digit, so k is the same for the exact and the rounded value.
  if (exponent == -1) {
    p = put_digits(p, "0.", 2);
    p = put_digits(p, digits, 16);
  } else if (exponent >= 0 && exponent <= 15) {
    const auto whole = static_cast<std::size_t>(exponent + 1);
    p = put_digits(p, digits, whole);
    *p++ = '.';
    p = put_digits(p, digits + whole, 16 - whole);
  } else {
    *p++ = digits[0];
    *p++ = '.';
    p = put_digits(p, digits + 1, 15);
    *p++ = 'E';
    *p++ = exponent < 0 ? '-' : '+';
    const int power = exponent < 0 ? -exponent : exponent;
    if (power >= 100) *p++ = static_cast<char>('0' + power / 100);
    *p++ = static_cast<char>('0' + power / 10 % 10);
    *p++ = static_cast<char>('0' + power % 10);
  }
  return static_cast<std::size_t>(p - out);
}

}  // namespace textio
