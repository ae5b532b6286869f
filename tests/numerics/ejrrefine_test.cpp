// EJR refinement: the worked examples bit for bit, degenerate values and the sums.
#include "numerics/ejrrefine.hpp"

#include <gtest/gtest.h>

#include "support/bits.hpp"

#include <bit>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

namespace {

using testsupport::bits;
using testsupport::from_bits;
using testsupport::hex;
using testsupport::inf;
using testsupport::nan;

struct Case {
  const char* reason;
  std::int32_t n;
  std::vector<double> z;
  std::vector<double> r;  // expected, compared bit for bit
  double input_sum;
  double ejr_sum;
};

// Expected values come from the documented examples; where the documentation
// gives the single-precision correction exactly, the expected entry is that
// correction plus the input entry, one double addition.
const std::vector<Case>& cases() {
  static const std::vector<Case> table{
      {"order 0: nothing written, sums zero", 0, {7.0}, {7.0}, 0.0, 0.0},
      {"order -3: nothing written", -3, {7.0}, {7.0}, 0.0, 0.0},
      {"order 1: diagonal copied, sums zero", 1, {5.5}, {5.5}, 0.0, 0.0},
      {"q = 1, t = 1, correction 1", 2, {3, 1, 1}, {3, 2, 1}, 2.0, 4.0},
      {"q = -2: copied", 2, {3, 2, 1}, {3, 2, 1}, 4.0, 4.0},
      {"q exactly 0: the test is strict, copied", 2, {3, 2, 5}, {3, 2, 5}, 4.0, 4.0},
      {"small positive q", 2, {3, 1.999, 5}, {3, 2.0022001598738135, 5}, 3.998, 2 * 2.0022001598738135},
      {"equal diagonal: q = -inf, copied", 2, {2, 1, 2}, {2, 1, 2}, 2.0, 2.0},
      {"equal diagonal, zero entry: q NaN, copied", 2, {2, 0, 2}, {2, 0, 2}, 0.0, 0.0},
      {"negative zero keeps its sign; sums start at +0.0", 2, {2, -0.0, 1}, {2, -0.0, 1}, 0.0, 0.0},
      {"correction rounded to single precision",
       2,
       {1.0, 0.1, 0.5},
       {1.0, 0.4896551668643951416015625 + 0.1, 0.5},
       0.2,
       2 * (0.4896551668643951416015625 + 0.1)},
      {"order 3, two single-precision corrections",
       3,
       {4, 1, 2, 0.5, 0.25, 1},
       {4, 3, 2, 1.89999997615814208984375, 1.35000002384185791015625, 1},
       3.5,
       12.5},
      {"negative entry keeps its sign",
       2,
       {1, -0.5, 3},
       {1, -1.89999997615814208984375, 3},
       -1.0,
       -3.7999999523162841796875},
      {"both diagonals negative: q < 0, copied", 2, {-3, 0.5, -1}, {-3, 0.5, -1}, 1.0, 1.0},
      {"infinite diagonal: q NaN, copied", 2, {inf, 1, 1}, {inf, 1, 1}, 2.0, 2.0},
      {"infinite entry: copied, sums infinite", 2, {1, inf, 2}, {1, inf, 2}, inf, inf},
      {"NaN entry reaches R and both sums", 2, {1, nan, 2}, {1, nan, 2}, nan, nan},
      {"correction beyond single range becomes infinite", 2, {0, 1e39, 1e40}, {0, inf, 1e40}, 2e39, inf},
      {"negative correction beyond single range", 2, {0, -1e39, 1e40}, {0, -inf, 1e40}, -2e39, -inf},
  };
  return table;
}

TEST(EjrRefine, WorkedExamplesBitForBit) {
  for (const Case& c : cases()) {
    std::vector<double> r(c.z.size(), 0.0);
    // Entries the refinement must not touch start with the expected value.
    for (std::size_t k = 0; k < r.size(); ++k) {
      if (c.n < 1 || k >= static_cast<std::size_t>(c.n) * static_cast<std::size_t>(c.n + 1) / 2) r[k] = c.r[k];
    }
    const numerics::TriangleSums sums = numerics::ejrrefine(c.n, c.z, r);
    std::vector<double> got = r;
    EXPECT_EQ(hex(got), hex(c.r)) << c.reason << "\n  z = " << hex(c.z);
    EXPECT_EQ(bits(sums.input), bits(c.input_sum)) << c.reason;
    EXPECT_EQ(bits(sums.ejr), bits(c.ejr_sum)) << c.reason;
  }
}

TEST(EjrRefine, LeavesEntriesBeyondTheTriangleAlone) {
  const std::vector<double> z{3, 1, 1, 9, 9};
  std::vector<double> r{-1, -1, -1, -7, -8};
  numerics::ejrrefine(2, z, r);
  EXPECT_EQ(r[3], -7.0);
  EXPECT_EQ(r[4], -8.0);
  EXPECT_EQ(r[1], 2.0);
}

// Each refined entry depends on its own three input values only, not on the
// entries already refined: refining a larger matrix must give, entry by entry,
// what refining each 2-by-2 block alone gives.
TEST(EjrRefine, EntriesIndependentOfProcessingOrder) {
  const std::int32_t n = 5;
  std::vector<double> z(15);
  for (std::size_t k = 0; k < z.size(); ++k) z[k] = 0.3 + 0.17 * static_cast<double>(k % 7);
  for (std::int64_t i = 1; i <= n; ++i) z[static_cast<std::size_t>(i * (i + 1) / 2 - 1)] = 1.0 + static_cast<double>(i);
  std::vector<double> r(15);
  numerics::ejrrefine(n, z, r);
  for (std::int64_t j = 2; j <= n; ++j) {
    for (std::int64_t i = 1; i < j; ++i) {
      const std::vector<double> block{z[static_cast<std::size_t>(i * (i + 1) / 2 - 1)],
                                      z[static_cast<std::size_t>(j * (j - 1) / 2 + i - 1)],
                                      z[static_cast<std::size_t>(j * (j + 1) / 2 - 1)]};
      std::vector<double> rb(3);
      numerics::ejrrefine(2, block, rb);
      EXPECT_EQ(bits(r[static_cast<std::size_t>(j * (j - 1) / 2 + i - 1)]), bits(rb[1])) << i << "," << j;
    }
  }
}

}  // namespace
