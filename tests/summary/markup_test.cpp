// Names set apart on the page, and the forms of its numbers: isolates, aligned columns, fixed decimals, axes' powers.
#include "summary/markup.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "summary/axes.hpp"
#include "summary/pairs.hpp"

namespace {

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// FSI ... PDI around the escaped text; a PDI that closes nothing of the name
// shown as U+FFFD; isolates the name leaves open closed inside its own.
TEST(Isolated, NoBidirectionalControlReachesPastTheName) {
  struct Case {
    const char* reason;
    std::string text;
    std::string expected;
  };
  const std::vector<Case> table{
      {"plain text", "toluene", "\u2068toluene\u2069"},
      {"an override stays inside", "A\u202E0.1234", "\u2068A\u202E0.1234\u2069"},
      {"a PDI that would close the page's isolate", "\u2069\u202Ex", "\u2068\uFFFD\u202Ex\u2069"},
      {"an isolate left open is closed", "\u2067ab", "\u2068\u2067ab\u2069\u2069"},
      {"matched isolates kept, the extra PDI not", "\u2066a\u2069\u2069", "\u2068\u2066a\u2069\uFFFD\u2069"},
      {"markup escaped", "<b>&", "\u2068&lt;b&gt;&amp;\u2069"},
      {"cut names keep their isolates balanced", "\u2067abcdef", "\u2068\u2067ab\u2026\u2069\u2069"},
      {"empty", "", "\u2068\u2069"},
  };
  for (const Case& c : table) {
    const std::size_t max = c.text == "\u2067abcdef" ? 3 : 100;
    EXPECT_EQ(summary::isolated(c.text, max), c.expected) << c.reason;
  }
}

// One count of decimals a column, six significant digits for its largest
// magnitude, so that right-aligned texts line up at the decimal point.
TEST(ColumnTexts, OneCountOfDecimalsSixDigitsForTheLargest) {
  struct Case {
    const char* reason;
    std::vector<double> values;
    std::vector<std::string> expected;
  };
  const std::vector<Case> table{
      {"indices below 1", {0.987654321, 0.5, 0.0191610}, {"0.987654", "0.500000", "0.019161"}},
      {"small indices alone", {0.0249161, 0.0191610}, {"0.0249161", "0.0191610"}},
      {"an index above 1 sets five decimals", {1.48348822, 0.45}, {"1.48349", "0.45000"}},
      {"hundreds", {850.56343245, -125.0678740}, {"850.563", "-125.068"}},
      {"a negative that rounds to zero", {1.0, -1e-9}, {"1.00000", "0.00000"}},
      {"tiny magnitudes in scientific form", {1.5e-7, 2e-9}, {"1.50000e-07", "2.00000e-09"}},
      {"huge magnitudes in scientific form", {1e12, 3.0}, {"1.00000e+12", "3.00000e+00"}},
      {"Inf and NaN as their exact texts", {inf, nan, 0.25}, {"Inf", "NaN", "0.250000"}},
  };
  for (const Case& c : table) EXPECT_EQ(summary::column_texts(c.values), c.expected) << c.reason;
}

// Powers of ten from the smallest subnormal one to the largest double, and
// the exponents of subnormals: a band of 0 would make a plot's coordinates NaN.
TEST(Axes, PowersOfTenOverTheWholeDoubleRange) {
  EXPECT_EQ(summary::power_of_ten(0), 1.0);
  EXPECT_EQ(summary::power_of_ten(-5), 1e-5);
  EXPECT_EQ(summary::power_of_ten(308), 1e308);
  EXPECT_EQ(summary::power_of_ten(-323), 1e-323);
  EXPECT_GT(summary::power_of_ten(summary::smallest_power_of_ten), 0.0);
  EXPECT_EQ(summary::power_of_ten(-324), 0.0);
  EXPECT_EQ(summary::power_of_ten(309), inf);
  EXPECT_EQ(summary::decimal_exponent(5e-324), -324);
  EXPECT_EQ(summary::decimal_exponent(1e-323), -323) << "the shortest text of the subnormal 9.88e-324";
  EXPECT_EQ(summary::decimal_exponent(0.099999999999999992), -2);
  EXPECT_EQ(summary::decimal_exponent(1.7976931348623157e308), 308);
  struct Step {
    double span;
    double expected;
  };
  for (const Step& s : {Step{6.0, 1.0}, Step{1.3, 0.5}, Step{0.7, 0.2}, Step{60e-324, 1e-323}, Step{1e308, 2e307}}) {
    EXPECT_EQ(summary::tick_step(s.span, 6), s.expected) << "span " << s.span;
  }
}

}  // namespace
