// The pair tables: the most and least similar pairs, and the writer every pair table of the page shares.
#include "summary/pairs.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "driver/best_few.hpp"
#include "numerics/packed.hpp"
#include "summary/axes.hpp"
#include "summary/sections.hpp"

namespace summary {
namespace {

// Pairs in each of the two tables.
constexpr std::size_t table_pairs = 10;

// The magnitudes a column writes without an exponent: [1e-4, 1e9).
constexpr int lowest_fixed_exponent = -4;
// Decimal exponents from -4 to 8 inclusive are written in fixed form, which gives the range [1e-4,
// 1e9).
constexpr int highest_fixed_exponent = 8;

// One entry of the index triangle: its value C(i,j) and its two molecules.
struct Pair {
  double c = 0.0;
  std::int64_t i = 0;  // 0-based, i < j
  std::int64_t j = 0;
};

std::string scientific(double x) {
  char text[64];
  // column_digits - 1 digits after the point give column_digits significant digits, matching the
  // fixed form.
  const auto end = std::to_chars(text, text + sizeof text, x, std::chars_format::scientific, column_digits - 1).ptr;
  return std::string(text, end);
}

}  // namespace

// A single form serves the whole column, so its numbers line up. The largest finite magnitude
// picks the exponent e, and every value gets column_digits - 1 - e decimals, at least 0. A column
// that is empty, all zero or all non-finite takes e = 0.
std::vector<std::string> column_texts(std::span<const double> values) {
  double largest = 0.0;
  for (const double v : values) {
    if (std::isfinite(v)) largest = std::max(largest, std::fabs(v));
  }
  const int exponent = largest > 0.0 ? decimal_exponent(largest) : 0;
  const bool fixed_form = exponent >= lowest_fixed_exponent && exponent <= highest_fixed_exponent;
  const int decimals = std::max(0, column_digits - 1 - exponent);
  std::vector<std::string> texts;
  texts.reserve(values.size());
  for (const double v : values) {
    // Inf and NaN keep their exact text, whatever form the column's finite values take.
    if (!std::isfinite(v)) {
      texts.push_back(exact(v));
    } else {
      texts.push_back(fixed_form ? fixed(v, decimals) : scientific(v));
    }
  }
  return texts;
}

// Every column's texts are made before any row is written, because a column's form depends on all
// its values. Each row needs at least as many values as there are headings. row.i and row.j index
// names directly.
void pair_table(Page& page, std::span<const std::string> names, std::string_view caption,
                std::span<const std::string_view> headings, const std::vector<PairRow>& rows) {
  page << "<table class=\"pairs\">\n<caption>" << caption
       << "</caption>\n<tr><th></th><th>Molecule</th><th>Molecule</th>";
  for (const std::string_view heading : headings) page << "<th class=\"number\">" << heading << "</th>";
  page << "</tr>\n";
  std::vector<std::vector<std::string>> columns;
  for (std::size_t column = 0; column < headings.size(); ++column) {
    std::vector<double> values;
    for (const PairRow& row : rows) values.push_back(row.values[column]);
    columns.push_back(column_texts(values));
  }
  for (std::size_t k = 0; k < rows.size(); ++k) {
    const PairRow& row = rows[k];
    page << "<tr><td class=\"number\">" << std::to_string(k + 1) << "</td><td>"
         << isolated(names[static_cast<std::size_t>(row.i)], shown_name_length) << "</td><td>"
         << isolated(names[static_cast<std::size_t>(row.j)], shown_name_length) << "</td>";
    for (std::size_t column = 0; column < headings.size(); ++column) {
      // The title attribute holds the exact value, which the browser shows as a tooltip, beside
      // the rounded text.
      page << "<td class=\"number\" title=\"" << exact(row.values[column]) << "\">" << columns[column][k] << "</td>";
    }
    page << "</tr>\n";
  }
  page << "</table>\n";
}

void pairs_section(Page& page, const driver::RunSummary& run) {
  page << "<section id=\"pairs\">\n<h2>Most and least similar pairs</h2>\n";
  if (run.n < 2) {
    page << "<p>One molecule: there are no pairs.</p>\n</section>\n";
    return;
  }
  std::vector<Pair> most;
  std::vector<Pair> least;
  std::int64_t not_finite = 0;
  // Walks the triangle column by column with i < j, reading each pair once.
  for (std::int64_t j = 1; j < run.n; ++j) {
    for (std::int64_t i = 0; i < j; ++i) {
      const Pair pair{numerics::packed_element(run.c, i, j), i, j};
      if (!std::isfinite(pair.c)) {
        ++not_finite;
        continue;
      }
      // Each finite pair is offered to both lists, with opposite comparators, to keep up to
      // table_pairs pairs of highest and of lowest C.
      driver::keep_best(most, pair, table_pairs, [](const Pair& a, const Pair& b) { return a.c > b.c; });
      driver::keep_best(least, pair, table_pairs, [](const Pair& a, const Pair& b) { return a.c < b.c; });
    }
  }
  page << "<p>Pairs of different molecules by their similarity index C(i,j), with the refined similarity R(i,j) "
          "they come from, to six significant digits (the exact value in each number's tooltip).";
  // The count tells the reader how many pairs were skipped, so a table shorter than expected is
  // explained.
  if (not_finite > 0) {
    page << " " << std::to_string(not_finite) << (not_finite == 1 ? " pair whose index is" : " pairs whose index is")
         << " not finite (Inf or NaN) " << (not_finite == 1 ? "is" : "are") << " left out.";
  }
  page << "</p>\n<div class=\"tables\">\n";
  const auto rows_of = [&](const std::vector<Pair>& kept) {
    std::vector<PairRow> rows;
    for (const Pair& pair : kept) {
      // R is looked up at the same (i, j) as the kept C. It is not checked for being finite;
      // column_texts writes a non-finite R as exact text.
      const double r = numerics::packed_element(run.r, pair.i, pair.j);
      rows.push_back({pair.i, pair.j, {pair.c, r}});
    }
    return rows;
  };
  // The headings are static, so the span that pair_table receives stays valid. Their order, C then
  // R, matches the order of the values in each row.
  static constexpr std::string_view headings[] = {"Index C", "Refined R"};
  pair_table(page, run.names, "The most similar", headings, rows_of(most));
  pair_table(page, run.names, "The least similar", headings, rows_of(least));
  page << "</div>\n</section>\n";
}

}  // namespace summary
