// Jacobi eigenvalues: the worked examples bit for bit, the sort, the dimension stop, the warning.
#include "numerics/jadiag.hpp"
#include "driver/eigenvalues.hpp"

#include <gtest/gtest.h>

#include "support/bits.hpp"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "support/capture.hpp"
#include "support/jadiag_reference.hpp"

namespace {

using testsupport::bits;
using testsupport::from_bits;
using testsupport::hex;
using testsupport::inf;
using testsupport::nan;

struct Case {
  const char* reason;
  std::int32_t n;
  std::vector<double> r;
  std::vector<double> e;  // expected, compared bit for bit
  std::int32_t sweeps;
};

// Rows marked "transcription" take their expected bits from a separate
// transcription of the algorithm in Python (IEEE doubles, one operation per
// step, math.sqrt correctly rounded), written from the algorithm's description
// and not from this code; they pin the operation order of the rotation, the
// threshold sweeps and the negligibility test.
const std::vector<Case>& cases() {
  static const std::vector<Case> table{
      {"N = 1: E(1) is R(1) copied, no sweep (-0.0 survives: no addition ran)", 1, {-0.0}, {-0.0}, 0},
      {"N = 1: a NaN is copied as it is", 1, {nan}, {nan}, 0},
      {"diagonal matrix: one sweep, no rotation, sorted", 3, {3, 0, 1, 0, 0, 2}, {1, 2, 3}, 1},
      {"h = 0 gives t = 1; the second sweep finds S = 0", 2, {2, 1, 2}, {1, 3}, 2},
      // 1 -+ 1e-13: the doubles nearest the exact 1 -+ double(1e-13), found
      // with Python fractions; they are also the doubles nearest 0.9999999999999
      // and 1.0000000000001.
      {"first sweep runs although S < 1e-8; theta = 0, t = 1",
       2,
       {1, 1e-13, 1},
       {from_bits(0x3feffffffffffc7b), from_bits(0x3ff00000000001c2)},
       1},
      {"NaN off-diagonal: S and T NaN, no pair rotated, one sweep", 3, {3, nan, 1, 0.5, 0.25, 2}, {1, 2, 3}, 1},
      {"infinite off-diagonal: T infinite in sweeps 1-3, rotated in sweep 4", 2, {1, inf, 2}, {-inf, inf}, 5},
      {"sort: equal values are not exchanged, 1 1 0 ends 0 1 1", 3, {1, 0, 1, 0, 0, 0}, {0, 1, 1}, 1},
      {"sort: no exchange with a NaN (an adjacent-swap sort would leave 1 NaN 0)",
       3,
       {1, 0, nan, 0, 0, 0},
       {0, nan, 1},
       1},
      {"sort: a leading NaN stays first, the rest is sorted", 3, {nan, 0, 1, 0, 0, 0}, {nan, 0, 1}, 1},
      {"transcription: the t = a/h branch taken once",
       3,
       {4.0, 1.0, 3.0, 0.5, 0.25, 2.0},
       {from_bits(0x3ffe1b5cb5435ca4), from_bits(0x40031815d2babbe8), from_bits(0x4012ed1de951cae3)},
       4},
      {"transcription: sweep 5 zeroes five nonzero entries as negligible",
       4,
       {1.0, 0.3, 1.2, 0.1, 0.45, 0.9, 0.2, 0.05, 0.33, 1.5},
       {from_bits(0x3fde9ce76bae065b), from_bits(0x3fec570c6dc66c24), from_bits(0x3ff561bacc589688),
        from_bits(0x3ffe651ebb724b68)},
       5},
      {"transcription: negative eigenvalues, theta < 0",
       4,
       {-2.0, 0.7, 0.5, -1.1, 0.3, -3.0, 0.9, -0.4, 0.6, 0.0},
       {from_bits(0xc010504c700e18a7), from_bits(0xbff7bcfb5e6f7d2d), from_bits(0x3fd44eb340ba57b6),
        from_bits(0x3fe7d5009cf293b8)},
       5},
      {"transcription: entry (1,3) equals T = (S * 0.2) / (N * N) in sweep 1, strict test leaves it",
       5,
       {7.0, 0.0, 7.0, 0.05493548387096775, 0.7, 1.0, -0.3, -0.01, -0.001, 1.0, -0.001, 0.0, -2.9, -2.9, 1.0},
       {from_bits(0xc008eba45f0121b4), from_bits(0x3fee5db5a8102377), from_bits(0x40142340087d55d2),
        from_bits(0x401c13e3c65e6d2e), from_bits(0x401c72f7aba2c96c)},
       5},
      {"transcription: S summed in storage order decides a threshold in sweep 1",
       5,
       {2.0, 0.0, 4.0, 0.06620967741935485, -0.01, 1.0, 1.3, 2.9, 0.7, 2.0, -0.0, 2.9, 0.3, -0.1, 7.0},
       {from_bits(0xbff0562d13303dcf), from_bits(0x3ff16b032fdfe57c), from_bits(0x400093e72b0df906),
        from_bits(0x4012f0e41bf0c81c), from_bits(0x40223ff963ae28ba)},
       6},
      {"transcription: tiny entries rotated in sweep 4, negligible only from sweep 5",
       4,
       {0.002, -0.3, 2.0, 0.3, -0.7, 1e-12, 1e-13, -0.0, 1e-13, 1e-12},
       {from_bits(0xbfd665ce43ffdf4f), from_bits(0x3d719799812de54c), from_bits(0x3fb19d7a7f96c162),
        from_bits(0x400243e687f80b16)},
       5},
      {"transcription: negligible entries zeroed in sweep 5 change the bits",
       4,
       {1.0, 2e-12, 0.0015, 0.0, -5e-14, 0.0, -0.3, -0.3, 5e-14, 0.0},
       {from_bits(0xbfd56f87730b51ac), from_bits(0xba97a3e069fff376), from_bits(0x3fcf9ea553be984b),
        from_bits(0x3ff16e320f7a1c01)},
       5},
  };
  return table;
}

TEST(Jadiag, WorkedExamplesBitForBit) {
  for (const Case& c : cases()) {
    const std::vector<double> r_before = c.r;
    const auto m = static_cast<std::int32_t>(c.r.size());
    // One spare entry past E(N) must stay untouched.
    std::vector<double> e(c.e.size() + 1, -7.5);
    std::vector<double> e_plain(c.e.size(), -7.5);
    testsupport::Capture console;
    const std::int32_t sweeps = numerics::jadiag(c.n, m, c.r, e).sweeps;
    numerics::jadiag(c.n, m, c.r, e_plain);
    EXPECT_EQ(hex(std::vector<double>(e.begin(), e.end() - 1)), hex(c.e)) << c.reason << "\n  r = " << hex(c.r);
    EXPECT_EQ(hex(e_plain), hex(c.e)) << c.reason;
    EXPECT_EQ(bits(e.back()), bits(-7.5)) << c.reason;
    EXPECT_EQ(sweeps, c.sweeps) << c.reason << "\n  r = " << hex(c.r);
    EXPECT_EQ(hex(c.r), hex(r_before)) << c.reason;
    EXPECT_EQ(console.out, "") << c.reason;
    EXPECT_EQ(console.err, "") << c.reason;
  }
}

// SplitMix64: the same stream on every platform.
std::uint64_t splitmix(std::uint64_t& state) {
  state += 0x9e3779b97f4a7c15u;
  std::uint64_t z = state;
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9u;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
  return z ^ (z >> 31);
}

// A graded matrix that converges slowly: entry (i,j) has a random sign and
// mantissa and the binary exponent (k_i + k_j) / 2, with k_i = 1023 (i-1)/(n-1)
// climbing from 0 to 1023 along the index. Built from bits only.
std::vector<double> graded(std::int64_t n, std::uint64_t seed) {
  std::vector<double> r(static_cast<std::size_t>(n * (n + 1) / 2));
  for (std::int64_t j = 1; j <= n; ++j) {
    for (std::int64_t i = 1; i <= j; ++i) {
      const std::int64_t k_i = 1023 * (i - 1) / (n - 1);
      const std::int64_t k_j = 1023 * (j - 1) / (n - 1);
      const auto biased = static_cast<std::uint64_t>((k_i + k_j) / 2 + 1023);
      const std::uint64_t b = splitmix(seed);
      r[static_cast<std::size_t>(j * (j - 1) / 2 + i - 1)] =
          std::bit_cast<double>((b & 0x8000000000000000u) | (biased << 52) | (b & 0xfffffffffffffu));
    }
  }
  return r;
}

// FNV-1a over the 64-bit patterns of e.
std::uint64_t fnv(const std::vector<double>& e) {
  std::uint64_t h = 0xcbf29ce484222325u;
  for (double x : e) h = (h ^ bits(x)) * 0x100000001b3u;
  return h;
}

struct SlowCase {
  const char* reason;
  std::int64_t n;
  std::uint64_t seed;
  std::int32_t sweeps;
  std::uint64_t e_fnv;
  std::string out;  // standard output, byte for byte
};

// Found by a search over this family (orders 100 to 151, seeds 1 to 40). The
// sweep counts and the hashes of E come from the Python transcription.
TEST(Jadiag, SlowConvergenceWarning) {
  const std::string first = " ***----Jacobi Diagonalization Warning----***\r\n";
  const std::vector<SlowCase> table{
      {"89 sweeps: one below the warning limit, nothing written", 111, 14, 89, 0x6decb59c887bbbf6u, ""},
      {"90 sweeps: the warning limit itself", 111, 2, 90, 0xfadd80d5c4b6ad65u,
       first + " ***----Procedure Sweep Number is large---***= 90\r\n"},
      {"no convergence: sweep 100 ends the iteration, E still sorted", 120, 32, 100, 0xbf19e78617732828u,
       first + " ***----Procedure Sweep Number is large---***= 100\r\n"},
  };
  for (const SlowCase& c : table) {
    const std::vector<double> r = graded(c.n, c.seed);
    std::vector<double> e(static_cast<std::size_t>(c.n));
    testsupport::Capture console;
    // The warning is the run's: diagonalise shows it after jadiag reports the sweeps.
    const std::int32_t sweeps =
        driver::diagonalise(static_cast<std::int32_t>(c.n), static_cast<std::int32_t>(r.size()), r, e).sweeps;
    EXPECT_EQ(sweeps, c.sweeps) << c.reason;
    EXPECT_EQ(fnv(e), c.e_fnv) << c.reason;
    EXPECT_TRUE(std::is_sorted(e.begin(), e.end())) << c.reason;
    EXPECT_EQ(console.out, c.out) << c.reason;
    EXPECT_EQ(console.err, "") << c.reason;

    // jadiag itself writes nothing: it reports each sweep as it starts and
    // whether the limit of sweeps ended the iteration.
    console.out.clear();
    std::vector<double> e_alone(e.size());
    std::vector<std::int32_t> seen;
    const numerics::JadiagResult alone =
        numerics::jadiag(static_cast<std::int32_t>(c.n), static_cast<std::int32_t>(r.size()), r, e_alone,
                         [&](std::int32_t sweep, double) { seen.push_back(sweep); });
    EXPECT_EQ(console.out, "") << c.reason;
    EXPECT_EQ(fnv(e_alone), c.e_fnv) << c.reason;
    EXPECT_EQ(alone.sweep_limit_reached, c.sweeps == 100) << c.reason;
    ASSERT_EQ(seen.size(), static_cast<std::size_t>(c.sweeps)) << c.reason;
    for (std::size_t i = 0; i < seen.size(); ++i) EXPECT_EQ(seen[i], static_cast<std::int32_t>(i + 1)) << c.reason;
  }
}

struct NanSumCase {
  const char* reason;
  std::int32_t n;
  std::vector<double> r;
  bool ended_on_nan_sum;
  bool diagonal_only;
};

// Whether the iteration ended on a NaN off-diagonal sum, and whether that
// left the sorted diagonal in E; the values themselves as the plain reference
// gives them, bit for bit.
TEST(Jadiag, SaysWhenANaNSumEndedTheIteration) {
  const std::vector<NanSumCase> table{
      {"NaN off the diagonal: stopped in sweep 1 before any rotation", 3, {3, nan, 1, 0.5, 0.25, 2}, true, true},
      {"NaN on the diagonal: the sum is finite until rotations spread the NaN",
       3,
       {nan, 0.5, 2, 0.1, 0.2, 3},
       true,
       false},
      {"infinity off the diagonal, N = 2: rotated away in sweep 4, then S = 0", 2, {1, inf, 2}, false, false},
      {"infinity at (1,3): the rotation of sweep 4 leaves NaN for sweep 5 to sum",
       3,
       {1, 0.5, 2, inf, 0.25, 3},
       true,
       false},
      {"finite matrix: ended by convergence", 3, {4.0, 1.0, 3.0, 0.5, 0.25, 2.0}, false, false},
      {"N = 1: no sweep, nothing measured", 1, {nan}, false, false},
  };
  for (const NanSumCase& c : table) {
    std::vector<double> want(static_cast<std::size_t>(c.n));
    const std::int32_t sweeps = testsupport::jadiag_reference(c.n, c.r, want);
    std::vector<double> e(static_cast<std::size_t>(c.n));
    const numerics::JadiagResult got = numerics::jadiag(c.n, static_cast<std::int32_t>(c.r.size()), c.r, e);
    EXPECT_EQ(hex(e), hex(want)) << c.reason;
    EXPECT_EQ(got.sweeps, sweeps) << c.reason;
    EXPECT_EQ(got.ended_on_nan_sum, c.ended_on_nan_sum) << c.reason;
    EXPECT_EQ(got.diagonal_only(), c.diagonal_only) << c.reason;
    if (c.diagonal_only) {
      std::vector<double> diagonal;
      for (std::int32_t i = 1; i <= c.n; ++i) diagonal.push_back(c.r[static_cast<std::size_t>(i * (i + 1) / 2 - 1)]);
      numerics::exchange_sort(diagonal);
      EXPECT_EQ(hex(e), hex(diagonal)) << c.reason;
    }
  }
}

// Two diagonalisations at once: each call's warning as the run writes it,
// after both have ended, the first call's first; none where warn is off.
TEST(Jadiag, SideBySideWarningsInTheOrderOfTheCalls) {
  const std::string warning = " ***----Jacobi Diagonalization Warning----***\r\n";
  const std::vector<double> ninety = graded(111, 2);  // 90 sweeps
  const std::vector<double> quiet = graded(111, 14);  // 89 sweeps
  struct Row {
    const char* reason;
    const std::vector<double>* first;
    bool first_warns;
    const std::vector<double>* second;
    bool second_warns;
    std::string out;
  };
  const std::vector<Row> table{
      {"both warn, the first's first", &ninety, true, &ninety, true,
       warning + " ***----Procedure Sweep Number is large---***= 90\r\n" + warning +
           " ***----Procedure Sweep Number is large---***= 90\r\n"},
      {"the second's warning left out", &ninety, true, &ninety, false,
       warning + " ***----Procedure Sweep Number is large---***= 90\r\n"},
      {"the first converged early: only the second's", &quiet, true, &ninety, true,
       warning + " ***----Procedure Sweep Number is large---***= 90\r\n"},
      {"neither warns", &ninety, false, &quiet, true, ""},
  };
  for (const Row& row : table) {
    constexpr std::int32_t n = 111;
    std::vector<double> e_first(n);
    std::vector<double> e_second(n);
    numerics::JadiagPair pair(n);
    testsupport::Capture console;
    const auto results = driver::diagonalise_side_by_side(n, {*row.first, e_first, row.first_warns},
                                                          {*row.second, e_second, row.second_warns}, pair);
    EXPECT_EQ(console.out, row.out) << row.reason;
    EXPECT_EQ(console.err, "") << row.reason;
    EXPECT_EQ(fnv(e_first), row.first == &quiet ? 0x6decb59c887bbbf6u : 0xfadd80d5c4b6ad65u) << row.reason;
    EXPECT_EQ(results[1].sweeps, row.second == &quiet ? 89 : 90) << row.reason;
  }
}

TEST(Jadiag, LeavesRUnchanged) {
  // Entries past the triangle (m larger) are neither used nor written.
  const std::vector<double> r{2.5, -0.75, 1.25, 0.5, 0.125, 3.0, -0.0, 0.3, 1e-9, 4.0, 99.0, -99.0};
  const std::vector<double> copy = r;
  std::vector<double> e(4);
  numerics::jadiag(4, static_cast<std::int32_t>(r.size()), r, e);
  EXPECT_EQ(hex(r), hex(copy));
}

TEST(Jadiag, WorksOnTheWholeTriangleWhateverM) {
  const std::vector<double> r{4.0, 1.0, 3.0, 0.5, 0.25, 2.0};
  std::vector<double> full(3);
  std::vector<double> short_m(3);
  numerics::jadiag(3, 6, r, full);
  numerics::jadiag(3, 2, r, short_m);
  EXPECT_EQ(hex(short_m), hex(full));
  EXPECT_EQ(bits(full[0]), 0x3ffe1b5cb5435ca4u);
}

// jadiag reports the order below 1 and touches nothing; the run's
// diagonalisation, alone or beside another, ends the run with its diagnostic
// and status 8 before writing anything.
TEST(Jadiag, DimensionBelowOneStopsTheRun) {
  for (const std::int32_t n : {0, -1, std::numeric_limits<std::int32_t>::min()}) {
    const std::vector<double> r{1.0, 2.0, 3.0};
    std::vector<double> e{5.0, 6.0};
    std::vector<double> e2{7.0, 8.0};
    EXPECT_TRUE(numerics::jadiag(n, 3, r, e).bad_dimension) << "n = " << n;
    numerics::JadiagPair pair(n);
    const auto pair_results = pair.run(n, {r, e, nullptr}, {r, e2, nullptr});
    EXPECT_TRUE(pair_results[0].bad_dimension && pair_results[1].bad_dimension) << "n = " << n;
    EXPECT_EQ(hex(e), hex({5.0, 6.0})) << "n = " << n;
    EXPECT_EQ(hex(e2), hex({7.0, 8.0})) << "n = " << n;

    const std::vector<std::function<void()>> calls{
        [&] { driver::diagonalise(n, 3, r, e); },
        [&] {
          driver::diagonalise_side_by_side(n, {r, e, true}, {r, e2, true}, pair);
        },
    };
    for (const auto& call : calls) {
      testsupport::Capture console;
      const auto end = testsupport::run_until_end(call);
      ASSERT_TRUE(end.has_value()) << "n = " << n;
      EXPECT_EQ(end->status, 8) << "n = " << n;
      EXPECT_EQ(end->lines, std::vector<std::string>{" Bad dimension in JADIAG"}) << "n = " << n;
      EXPECT_EQ(hex(e), hex({5.0, 6.0})) << "n = " << n;
      EXPECT_EQ(console.out, "") << "n = " << n;
      EXPECT_EQ(console.err, "") << "n = " << n;
    }
  }
}

struct SortCase {
  const char* reason;
  std::vector<double> before;
  std::vector<double> after;
};

// +0 and -0 never reach the sort through jadiag (every diagonal entry is
// z + a with z starting at +0), so these rows call the sort itself.
TEST(ExchangeSort, UnstableAndNeverExchangesEqualOrNaN) {
  const std::vector<SortCase> table{
      {"+0 and -0 compare equal: not exchanged", {0.0, -0.0}, {0.0, -0.0}},
      {"-0 and +0 compare equal: not exchanged", {-0.0, 0.0}, {-0.0, 0.0}},
      {"unstable: first of two equals ends last (as 1 1 0 -> 0, second 1, first 1)",
       {0.0, -0.0, -1.0},
       {-1.0, -0.0, 0.0}},
      {"NaN in the middle keeps its place, 1 and 0 exchanged around it", {1.0, -nan, 0.0}, {0.0, -nan, 1.0}},
      {"infinities order like numbers", {inf, 2.0, -inf, -0.0}, {-inf, -0.0, 2.0, inf}},
  };
  for (const SortCase& c : table) {
    std::vector<double> e = c.before;
    numerics::exchange_sort(e);
    EXPECT_EQ(hex(e), hex(c.after)) << c.reason << "\n  before = " << hex(c.before);
  }
}

}  // namespace
