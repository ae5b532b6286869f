// format_double against an exact big-integer reference over the whole range of doubles.
#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "textio/writevalues.hpp"

namespace {

// The reference: the exact decimal expansion of the double, rounded to 16
// digits on its digit string, laid out by the rules. Slow on purpose; it shares
// no arithmetic with format_double (no to_chars, no comparison tricks).

// A natural number in base 10^9, least significant limb first.
class BigDecimal {
 public:
  explicit BigDecimal(std::uint64_t value) {
    do {
      limbs_.push_back(static_cast<std::uint32_t>(value % base));
      value /= base;
    } while (value != 0);
  }

  void multiply(std::uint32_t factor) {
    std::uint64_t carry = 0;
    for (std::uint32_t& limb : limbs_) {
      const std::uint64_t product = std::uint64_t{limb} * factor + carry;
      limb = static_cast<std::uint32_t>(product % base);
      carry = product / base;
    }
    while (carry != 0) {
      limbs_.push_back(static_cast<std::uint32_t>(carry % base));
      carry /= base;
    }
  }

  void multiply_power(std::uint32_t factor, std::uint32_t chunk, int chunk_exponent, int n) {
    for (; n >= chunk_exponent; n -= chunk_exponent) multiply(chunk);
    for (; n > 0; --n) multiply(factor);
  }

  // Decimal digits, most significant first, no leading zeros.
  std::string digits() const {
    std::string text;
    for (auto limb = limbs_.rbegin(); limb != limbs_.rend(); ++limb) {
      std::string group;
      std::uint32_t v = *limb;
      for (int i = 0; i < 9; ++i) {
        group.insert(group.begin(), static_cast<char>('0' + v % 10));
        v /= 10;
      }
      text += group;
    }
    const auto first = text.find_first_not_of('0');
    return first == std::string::npos ? "0" : text.substr(first);
  }

 private:
  static constexpr std::uint32_t base = 1000000000;
  std::vector<std::uint32_t> limbs_;
};

std::string decimal_exponent_text(int power) {
  std::string text = power < 0 ? "-" : "+";
  const int magnitude = power < 0 ? -power : power;
  if (magnitude >= 100) text += static_cast<char>('0' + magnitude / 100);
  text += static_cast<char>('0' + magnitude / 10 % 10);
  text += static_cast<char>('0' + magnitude % 10);
  return text;
}

std::string reference_text(std::uint64_t bits) {
  const bool negative = (bits >> 63) != 0;
  const int biased = static_cast<int>((bits >> 52) & 0x7FF);
  const std::uint64_t fraction = bits & ((std::uint64_t{1} << 52) - 1);
  const std::string sign = negative ? "-" : "";
  if (biased == 0x7FF) return sign + (fraction == 0 ? "Inf" : "NaN");
  if (biased == 0 && fraction == 0) return "0.000000000000000E+00";

  // |x| = m * 2^e = (m * 5^-e) * 10^e for e < 0.
  const std::uint64_t m = biased == 0 ? fraction : fraction + (std::uint64_t{1} << 52);
  const int e = biased == 0 ? -1074 : biased - 1075;
  BigDecimal exact(m);
  int last_digit_power = 0;
  if (e >= 0) {
    exact.multiply_power(2, 1u << 29, 29, e);
  } else {
    exact.multiply_power(5, 1220703125, 13, -e);
    last_digit_power = e;
  }
  const std::string all = exact.digits();
  const int exact_power = static_cast<int>(all.size()) - 1 + last_digit_power;

  std::string digits = all.substr(0, 16);
  digits.resize(16, '0');
  int power = exact_power;
  // The digits after the 16th are exact: the value is at least halfway
  // exactly when the 17th digit is 5 or more, and halfway rounds away from zero.
  if (all.size() > 16 && all[16] >= '5') {
    int i = 15;
    while (i >= 0 && digits[static_cast<std::size_t>(i)] == '9') digits[static_cast<std::size_t>(i--)] = '0';
    if (i < 0) {
      digits = "1" + std::string(15, '0');
      ++power;
    } else {
      ++digits[static_cast<std::size_t>(i)];
    }
  }

  const bool fixed = exact_power >= -1 && exact_power <= 15;  // 0.1 <= |x| < 1E16
  if (!fixed) return sign + digits.substr(0, 1) + "." + digits.substr(1) + "E" + decimal_exponent_text(power);
  if (power == -1) return sign + "0." + digits;
  if (power > 15) return "rounded out of the fixed range";
  const auto whole = static_cast<std::size_t>(power + 1);
  return sign + digits.substr(0, whole) + "." + digits.substr(whole);
}

std::string actual_text(std::uint64_t bits) {
  char text[textio::max_double_text];
  return std::string(text, textio::format_double(std::bit_cast<double>(bits), text));
}

std::size_t count_from_environment() {
  const char* text = std::getenv("QSM_ORACLE_COUNT");
  if (text == nullptr || *text == '\0') return 1000000;
  return static_cast<std::size_t>(std::strtoull(text, nullptr, 10));
}

constexpr std::uint64_t fraction_mask = (std::uint64_t{1} << 52) - 1;

std::uint64_t compose(std::uint64_t sign, std::uint64_t biased, std::uint64_t fraction) {
  return (sign << 63) | (biased << 52) | (fraction & fraction_mask);
}

// Doubles that are exact 17-digit decimals ending in 5, and so 16-digit ties:
// n / 2^j = n * 5^j / 10^j with n odd and n * 5^j of 17 digits. A tie has an
// odd numerator, so none lies at or above 2^53; j runs 1 to 24 (5^24 has 17
// digits).
std::vector<std::uint64_t> tie_bits(std::size_t count, std::mt19937_64& random) {
  std::vector<std::uint64_t> ties;
  std::uint64_t pow5 = 1;
  std::vector<std::uint64_t> pow5_of(25);
  for (int j = 0; j <= 24; ++j) {
    pow5_of[static_cast<std::size_t>(j)] = pow5;
    pow5 *= 5;
  }
  const std::uint64_t low = 10000000000000000;    // 10^16
  const std::uint64_t high = 100000000000000000;  // 10^17
  while (ties.size() < count) {
    const int j = 1 + static_cast<int>(random() % 24);
    const std::uint64_t p = pow5_of[static_cast<std::size_t>(j)];
    std::uint64_t n_low = (low + p - 1) / p;
    std::uint64_t n_high = (high - 1) / p;
    if (n_high >= (std::uint64_t{1} << 53)) n_high = (std::uint64_t{1} << 53) - 1;
    std::uint64_t n = n_low + random() % (n_high - n_low + 1);
    if (n % 2 == 0) n = n + 1 <= n_high ? n + 1 : n - 1;
    if (n < n_low) continue;
    // n < 2^53 and the division by a power of two are exact.
    double x = static_cast<double>(n);
    for (int i = 0; i < j; ++i) x = x / 2.0;
    ties.push_back(std::bit_cast<std::uint64_t>(x) | ((random() & 1) << 63));
  }
  return ties;
}

TEST(FormatDoubleOracle, AgreesWithExactReference) {
  const std::size_t total = count_from_environment();
  std::mt19937_64 random(20240611);
  std::vector<std::uint64_t> inputs;
  inputs.reserve(total + 3 * 2047 * 8);

  // Every binary exponent, including subnormals, with edge and random mantissas.
  const std::uint64_t edge_fractions[] = {0, 1, fraction_mask, fraction_mask - 1, std::uint64_t{1} << 51};
  for (std::uint64_t biased = 0; biased <= 0x7FE; ++biased) {
    for (std::uint64_t fraction : edge_fractions) inputs.push_back(compose(biased & 1, biased, fraction));
    for (int i = 0; i < 3; ++i) inputs.push_back(compose(random() & 1, biased, random()));
  }
  // Ties and their neighbours on both sides.
  for (std::uint64_t tie : tie_bits(total / 30, random)) {
    inputs.push_back(tie - 1);
    inputs.push_back(tie);
    inputs.push_back(tie + 1);
  }
  // The doubles around every power of ten, where the decimal exponent changes
  // and where rounding carries into a new leading digit.
  for (int k = -320; k <= 308; ++k) {
    const std::string text = "1e" + std::to_string(k);
    double power = 0.0;
    std::from_chars(text.data(), text.data() + text.size(), power);
    const auto center = std::bit_cast<std::uint64_t>(power);
    for (std::uint64_t step = 0; step <= 16; ++step) {
      if (center + step < 0x7FF0000000000000u) inputs.push_back(center + step - 8);
    }
  }
  // The rest: half raw bit patterns, half a uniform biased exponent.
  while (inputs.size() < total) {
    if (inputs.size() % 2 == 0) {
      inputs.push_back(random());
    } else {
      inputs.push_back(compose(random() & 1, random() % 0x7FF, random()));
    }
  }

  std::size_t mismatches = 0;
  for (std::uint64_t bits : inputs) {
    const std::string expected = reference_text(bits);
    const std::string actual = actual_text(bits);
    if (actual == expected) continue;
    if (++mismatches <= 20) {
      char hex[24];
      std::snprintf(hex, sizeof hex, "0x%016llx", static_cast<unsigned long long>(bits));
      ADD_FAILURE() << hex << ": got " << actual << ", reference " << expected;
    }
  }
  EXPECT_EQ(mismatches, 0u) << "of " << inputs.size() << " doubles";
  std::printf("compared %zu doubles\n", inputs.size());
}

}  // namespace
