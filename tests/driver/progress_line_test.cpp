// The progress line's text: the matrix named, durations rounded to what a wait needs, never wider than 79 columns.
#include "driver/progress_line.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>

namespace {

using driver::MatrixShown;

// Below 100 s, seconds round half up, so 99.49 gives 99 s. A value that rounds to 100 s, like
// 99.5, shows as whole minutes, rounded half up: 149.9 s gives 2 min and 150 s gives 3 min. At
// 5970 s = 99.5 min the count rounds to 100 min and shows as "1 h 40 min". 7199 s rounds to 120
// min, and its zero minutes are dropped to leave "2 h". 359970 s rounds to 6000 min = 100 h, which
// is "over 99 h". Negative and NaN values give "0 s".
TEST(ProgressLine, Durations) {
  const struct {
    double seconds;
    const char* expected;
  } rows[] = {
      {0.0, "0 s"},
      {0.49, "0 s"},
      {0.5, "1 s"},
      {72.0, "72 s"},
      {99.49, "99 s"},
      {99.5, "2 min"},  // minutes from 100 s on
      {149.9, "2 min"},
      {150.0, "3 min"},
      {5969.9, "99 min"},
      {5970.0, "1 h 40 min"},
      {7199.0, "2 h"},
      {7230.0, "2 h 1 min"},
      {359969.0, "99 h 59 min"},
      {359970.0, "over 99 h"},
      {1e300, "over 99 h"},
      {-1.0, "0 s"},
      {std::numeric_limits<double>::quiet_NaN(), "0 s"},
  };
  for (const auto& row : rows) EXPECT_EQ(driver::duration_text(row.seconds), row.expected) << row.seconds;
}

// One argument names a single matrix; two name a pair, whatever their order.
TEST(ProgressLine, Labels) {
  EXPECT_EQ(driver::eigenvalues_label(MatrixShown::refined), "Eigenvalues of the refined matrix");
  EXPECT_EQ(driver::eigenvalues_label(MatrixShown::input), "Eigenvalues of the input matrix");
  EXPECT_EQ(driver::eigenvalues_label(MatrixShown::unnamed), "Eigenvalues of the matrix");
  // A run and the check start the two in opposite orders; the label is the same.
  EXPECT_EQ(driver::eigenvalues_label(MatrixShown::refined, MatrixShown::input), "Eigenvalues, input and refined");
  EXPECT_EQ(driver::eigenvalues_label(MatrixShown::input, MatrixShown::refined), "Eigenvalues, input and refined");
  EXPECT_EQ(driver::eigenvalues_label(MatrixShown::unnamed, MatrixShown::unnamed), "Eigenvalues of two matrices");
}

// No estimate, or a NaN one, shows "estimating". An estimate that rounds to 0 s shows "under 1 s
// left", so 0.49 differs from 0.5. The last row holds a line that would be too wide with "about",
// so that word is dropped.
TEST(ProgressLine, Lines) {
  const std::string refined = driver::eigenvalues_label(MatrixShown::refined);
  const struct {
    std::int32_t sweep;
    double elapsed;
    std::optional<double> left;
    const char* expected;
  } rows[] = {
      {2, 3.2, std::nullopt, "Eigenvalues of the refined matrix: sweep 2, 3 s, estimating"},
      {7, 72.0, 40.2, "Eigenvalues of the refined matrix: sweep 7, 72 s, about 40 s left"},
      {12, 610.0, 0.49, "Eigenvalues of the refined matrix: sweep 12, 10 min, under 1 s left"},
      {12, 610.0, 0.5, "Eigenvalues of the refined matrix: sweep 12, 10 min, about 1 s left"},
      {5, 7300.0, 6000.0, "Eigenvalues of the refined matrix: sweep 5, 2 h 2 min, about 1 h 40 min left"},
      {5, 1.0, std::numeric_limits<double>::quiet_NaN(), "Eigenvalues of the refined matrix: sweep 5, 1 s, estimating"},
      // Too wide with "about": left out.
      {100, 359969.0, 359969.0, "Eigenvalues of the refined matrix: sweep 100, 99 h 59 min, 99 h 59 min left"},
  };
  for (const auto& row : rows)
    EXPECT_EQ(driver::progress_line(refined, row.sweep, row.elapsed, row.left), row.expected) << row.expected;
}

// Pairs every label with the widest times, sweep 100 and 1e9 s (which prints as "over 99 h"), so
// no combination passes progress_columns or loses the fixed start and end.
TEST(ProgressLine, WithinTheColumnsForEveryLabelAndTheWidestNumbers) {
  const std::string labels[] = {
      driver::eigenvalues_label(MatrixShown::refined),
      driver::eigenvalues_label(MatrixShown::input),
      driver::eigenvalues_label(MatrixShown::unnamed),
      driver::eigenvalues_label(MatrixShown::input, MatrixShown::refined),
      driver::eigenvalues_label(MatrixShown::unnamed, MatrixShown::unnamed),
  };
  const double times[] = {0.0, 99.0, 5969.0, 359969.0, 1e9};
  for (const std::string& label : labels) {
    for (const double elapsed : times) {
      for (const double left : times) {
        const std::string line = driver::progress_line(label, 100, elapsed, left);
        EXPECT_LE(line.size(), driver::progress_columns) << line;
        EXPECT_TRUE(line.starts_with(label + ": sweep 100, ")) << line;
        EXPECT_TRUE(line.ends_with(" left")) << line;
      }
    }
  }
}

}  // namespace
