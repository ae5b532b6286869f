// The time left of a diagonalisation: against the true time left of recorded runs, and at the edges of the model.
#include "driver/sweep_estimate.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <span>
#include <vector>

#include "numerics/jadiag.hpp"

namespace {

using driver::SweepStart;

struct Recorded {
  const char* run;
  std::vector<SweepStart> starts;  // each sweep's start: seconds since the call began, off-diagonal sum
  double end;                      // seconds when the call returned
};

// Runs of the eigenvalue step on one processor (bench/sweep_record.cpp: similarity-like matrices of these orders,
// the input matrix and the refined one as a run computes them), to six digits.
const std::vector<Recorded>& recorded() {
  static const std::vector<Recorded> runs = {
      {"order 300, input matrix",
       {{0.00484511, 37090.5},
        {0.0112437, 10000.4},
        {0.0187067, 4345.32},
        {0.0261433, 1968.69},
        {0.0340487, 820.021},
        {0.0420729, 259.776},
        {0.0500372, 65.9531},
        {0.0579944, 12.9716},
        {0.0659842, 1.48178},
        {0.0727294, 0.0543811},
        {0.0768892, 0.000519466},
        {0.078363, 2.64399e-07},
        {0.0788095, 1.2978e-14}},
       0.0791754},
      {"order 1000, refined matrix",
       {{0.0353515, 2.39648e+06},
        {0.173991, 383489},
        {0.364642, 126935},
        {0.560897, 38357.4},
        {0.766652, 10943.1},
        {0.978619, 2891.16},
        {1.18214, 602.528},
        {1.3844, 65.5352},
        {1.58811, 2.94159},
        {1.75229, 0.0201286},
        {1.81167, 4.0268e-06},
        {1.821, 3.03641e-12}},
       1.82944},
      {"order 2000, input matrix",
       {{0.127126, 1.71637e+06},
        {0.720395, 159102},
        {1.98472, 51554.6},
        {3.37637, 16109.5},
        {5.00559, 6435.68},
        {6.68933, 2732.71},
        {8.52009, 1152.21},
        {10.268, 432.171},
        {11.9814, 130.608},
        {13.5246, 32.6846},
        {14.9043, 6.66163},
        {16.0312, 1.01919},
        {16.8917, 0.0949676},
        {17.4549, 0.00280984},
        {17.7563, 1.11727e-05},
        {17.8222, 8.38248e-10}},
       17.8436},
      {"order 4096, refined matrix",
       {{0.550137, 3.90056e+07},
        {7.83001, 3.92e+06},
        {22.0504, 1.22757e+06},
        {36.6796, 342905},
        {53.0085, 106263},
        {69.356, 34132.8},
        {85.445, 10665},
        {101.968, 3000.06},
        {118.99, 678.138},
        {135.349, 95.1774},
        {146.327, 5.09258},
        {151.971, 0.0504361},
        {154.485, 5.87611e-05},
        {154.84, 7.36921e-10}},
       154.973},
      {"order 4096, input matrix",
       {{0.705137, 7.22885e+06},
        {5.44535, 427507},
        {18.7296, 107320},
        {37.8318, 30478},
        {60.0855, 10933.3},
        {84.0535, 4255.44},
        {102.151, 1728.26},
        {121.358, 651.54},
        {139.661, 223.883},
        {157.66, 68.017},
        {174.125, 19.0532},
        {187.12, 4.43738},
        {197.883, 0.846889},
        {206.083, 0.136643},
        {212.334, 0.0169434},
        {215.787, 0.00116856},
        {217.355, 4.19869e-05},
        {217.796, 5.29991e-07},
        {217.947, 1.8233e-10}},
       218.086},
  };
  return runs;
}

std::optional<double> left_at(std::span<const SweepStart> starts, std::size_t k) {
  return driver::seconds_left(starts.first(k));
}

TEST(SweepEstimate, FollowsRecordedRunsFromTheFourthSweep) {
  for (const Recorded& run : recorded()) {
    const std::span<const SweepStart> starts(run.starts);
    for (std::size_t k = 1; k < driver::starts_for_estimate; ++k)
      EXPECT_FALSE(left_at(starts, k).has_value()) << run.run << ", sweep " << k;
    for (std::size_t k = driver::starts_for_estimate; k <= starts.size(); ++k) {
      const std::optional<double> left = left_at(starts, k);
      ASSERT_TRUE(left.has_value()) << run.run << ", sweep " << k;
      const double truth = run.end - starts[k - 1].seconds;
      // Within half the time left, and late in the run, when little is left,
      // within a twentieth of the whole time.
      EXPECT_LE(std::fabs(*left - truth), 0.5 * truth + 0.05 * run.end)
          << run.run << ", sweep " << k << ": estimate " << *left << " s, true " << truth << " s";
    }
  }
}

TEST(SweepEstimate, ScalesWithTheTimeOfASweep) {
  // The sums alone fix how many sweeps are left and what share of a whole
  // sweep each takes; the times fix the rest.
  for (const Recorded& run : recorded()) {
    std::vector<SweepStart> slower = run.starts;
    for (SweepStart& s : slower) s.seconds *= 2.0;
    for (std::size_t k = driver::starts_for_estimate; k <= slower.size(); ++k)
      EXPECT_EQ(*left_at(slower, k), 2.0 * *left_at(run.starts, k)) << run.run << ", sweep " << k;
  }
}

TEST(SweepEstimate, Edges) {
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  constexpr double inf = std::numeric_limits<double>::infinity();
  const struct {
    const char* reason;
    std::vector<SweepStart> starts;
    std::optional<double> expected;
  } rows[] = {
      {"a sum that became NaN says nothing of what is left", {{0, 1e4}, {1, 1e3}, {2, 1e2}, {3, nan}}, std::nullopt},
      {"nor does an infinite sum", {{0, inf}, {1, 1e3}, {2, 1e2}, {3, 1e1}}, std::nullopt},
      // Sums that stay put: every sweep up to the limit, each a whole one
      // (the sums never fall five decades below the first).
      {"a stalled sum runs to the sweep limit",
       {{0, 1e4}, {1, 1e4}, {2, 1e4}, {3, 1e4}},
       double(numerics::sweep_limit - 3)},
      // The last sweep runs, and rotates nothing: no time left to speak of.
      {"a sum of 0 leaves only the sweep just begun, at no cost", {{0, 1e4}, {1, 1e3}, {2, 1e2}, {3, 0.0}}, 0.0},
  };
  for (const auto& row : rows) EXPECT_EQ(driver::seconds_left(row.starts), row.expected) << row.reason;
}

TEST(SweepEstimate, ASumAtTheLimitLeavesOneCheapSweep) {
  // One sweep of a second each so far, the sum falling a decade each; the
  // sweep just begun finds it below the limit and is the last, at a small
  // share of a whole sweep.
  const std::vector<SweepStart> starts = {{0, 1e4}, {1, 1e3}, {2, 1e2}, {3, 1e1}, {4, 0.5e-8}};
  const std::optional<double> left = driver::seconds_left(starts);
  ASSERT_TRUE(left.has_value());
  EXPECT_GT(*left, 0.0);
  EXPECT_LT(*left, 0.1);
  // One sweep earlier, at 10: more sweeps are to come.
  EXPECT_GT(*driver::seconds_left(std::span(starts).first(4)), 1.0);
}

}  // namespace
