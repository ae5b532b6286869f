// Tables of pairs of molecules: the names set apart, the numbers in aligned columns, each exact in its tooltip.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "summary/markup.hpp"

namespace summary {

// Significant digits of the largest magnitude of a column.
inline constexpr int column_digits = 6;

// The texts of one column of numbers, aligned at the decimal point when set
// right-aligned in tabular figures: one count of decimals for the whole column,
// the one that gives its largest finite magnitude column_digits significant
// digits; scientific notation with column_digits digits for a column whose
// largest magnitude is below 1e-4 or from 1e9 on. Inf and NaN as exact()
// writes them.
std::vector<std::string> column_texts(std::span<const double> values);

// One row: molecules i and j (0-based) and its numbers, one a column.
struct PairRow {
  std::int64_t i = 0;
  std::int64_t j = 0;
  std::vector<double> values;
};

// A table of ranked rows: rank, the two names, then one column per heading.
void pair_table(Page& page, std::span<const std::string> names, std::string_view caption,
                std::span<const std::string_view> headings, const std::vector<PairRow>& rows);

}  // namespace summary
