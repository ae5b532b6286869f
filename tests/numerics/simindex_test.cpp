// Similarity index normalisation: the worked examples bit for bit, signed zeros, NaN and infinity.
#include "numerics/simindex.hpp"

#include <gtest/gtest.h>

#include "support/bits.hpp"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

namespace {

// The NaN the arithmetic generates for sqrt of a negative number and for 0/0:
// the default quiet NaN of x86-64, sign bit set.
constexpr std::uint64_t default_nan = 0xfff8000000000000u;
constexpr double untouched = -123.25;

using testsupport::bits;
using testsupport::from_bits;
using testsupport::hex;
using testsupport::inf;
using testsupport::nan;

struct Case {
  const char* reason;
  std::int32_t n;
  std::vector<double> r;
  std::vector<double> c;  // expected, bit for bit; entries past the triangle stay `untouched`
};

const std::vector<Case>& cases() {
  static const std::vector<Case> table{
      {"N = 0: nothing written", 0, {5, 6}, {untouched, untouched}},
      {"N = -4: nothing written", -4, {5, 6}, {untouched, untouched}},
      {"N = 1: diagonal 1.0 whatever R(1,1)", 1, {nan, 6}, {1.0, untouched}},
      {"N = 1: zero diagonal too", 1, {0.0}, {1.0}},
      // 2/sqrt(3): sqrt(3) correctly rounded to 100 digits (Python decimal),
      // rounded to double, then the exact quotient rounded to double
      // (Python fractions): 0x3ff279a74590331d, the double of 1.1547005383792517.
      {"index above 1", 2, {3, 2, 1}, {1.0, from_bits(0x3ff279a74590331d), 1.0}},
      {"both diagonals negative: product 16", 2, {-2, 1, -8}, {1.0, 0.25, 1.0}},
      {"negative product: default NaN, diagonal still 1.0", 2, {1, 0.5, -3}, {1.0, from_bits(default_nan), 1.0}},
      {"zero product: plus infinity", 2, {0, 1.1, 2}, {1.0, inf, 1.0}},
      {"product -0.0, sqrt(-0.0) = -0.0: minus infinity", 2, {-1, 0.5, 0}, {1.0, -inf, 1.0}},
      {"0/0: default NaN", 2, {0, 0, 2}, {1.0, from_bits(default_nan), 1.0}},
      {"zero entry over a positive product keeps its sign", 2, {2, -0.0, 1}, {1.0, -0.0, 1.0}},
      {"positive zero entry stays positive", 2, {2, 0.0, 8}, {1.0, 0.0, 1.0}},
      {"infinite diagonal: entry over infinity is a signed zero", 2, {inf, -3, 1}, {1.0, -0.0, 1.0}},
      {"entries past the triangle left alone; storage order of a 3 by 3",
       3,
       {4, 2, 9, -1, 3, 16, 7},
       {1.0, 2.0 / 6.0, 1.0, -1.0 / 8.0, 3.0 / 12.0, 1.0, untouched}},
  };
  return table;
}

TEST(Simindex, WorkedExamplesBitForBit) {
  for (const Case& c : cases()) {
    std::vector<double> out(c.c.size(), untouched);
    const std::vector<double> r_before = c.r;
    numerics::simindex(c.n, c.r, out);
    EXPECT_EQ(hex(out), hex(c.c)) << c.reason << "\n  r = " << hex(c.r);
    EXPECT_EQ(hex(c.r), hex(r_before)) << c.reason;
  }
}

// A NaN input propagates as a NaN; which NaN (its sign and payload) is the
// one the hardware carries through, not a generated default.
TEST(Simindex, NaNInputGivesNaN) {
  const std::vector<std::vector<double>> inputs{{nan, 1, 1}, {1, nan, 1}, {1, 1, nan}, {-nan, 1, 1}};
  for (const std::vector<double>& r : inputs) {
    std::vector<double> out(3, untouched);
    numerics::simindex(2, r, out);
    EXPECT_TRUE(std::isnan(out[1])) << hex(r);
    EXPECT_EQ(hex({out[0], out[2]}), hex({1.0, 1.0})) << hex(r);
  }
}

}  // namespace
