// The heatmaps' clustering: distances from the index matrix, average linkage on them, and the tree drawn as SVG.
#include "summary/dendrogram.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "numerics/packed.hpp"

namespace summary {
namespace {

// Rows closer than this draw the lowest merges as one dark block; the tree is
// then cut to its last merges, one for about every this many pixels.
constexpr double pixels_a_merge = 3.0;

// The largest finite index off the diagonal, or 1 when none is larger.
double distance_top(std::int32_t n, std::span<const double> c) {
  double top = 1.0;
  for (std::int64_t j = 1; j < n; ++j) {
    for (std::int64_t i = 0; i < j; ++i) {
      const double v = numerics::packed_element(c, i, j);
      if (std::isfinite(v)) top = std::max(top, v);
    }
  }
  return top;
}

}  // namespace

double index_distance(double c_ij, double top) {
  if (!std::isfinite(c_ij)) return std::numeric_limits<double>::quiet_NaN();
  const double twice_top = 2.0 * top;
  const double twice_c = 2.0 * c_ij;
  const double square = twice_top - twice_c;
  return square > 0.0 ? std::sqrt(square) : 0.0;
}

Clustering cluster(std::int32_t n, std::span<const double> c) {
  Clustering result;
  result.top = distance_top(n, c);
  std::vector<double> d(static_cast<std::size_t>(std::int64_t{n} * (n - 1) / 2));
  double largest = 0.0;
  for (std::int64_t j = 1; j < n; ++j) {
    for (std::int64_t i = 0; i < j; ++i) {
      const double value = index_distance(numerics::packed_element(c, i, j), result.top);
      d[static_cast<std::size_t>(distance_entry(i, j))] = value;
      if (std::isnan(value)) {
        ++result.not_finite_pairs;
      } else {
        largest = std::max(largest, value);
      }
    }
  }
  if (result.not_finite_pairs > 0) {
    if (largest == 0.0) largest = std::isfinite(2.0 * result.top) ? 2.0 * result.top : 2.0;
    for (double& value : d) {
      if (std::isnan(value)) value = largest;
    }
  }
  result.tree = average_linkage(n, d);
  return result;
}

void draw_dendrogram(Page& page, const Dendrogram& tree, std::int32_t n, const TreePlace& place) {
  double highest = 0.0;
  for (const Merge& merge : tree.merges) highest = std::max(highest, merge.height);
  if (highest <= 0.0) highest = 1.0;
  const auto total = static_cast<std::size_t>(2 * n - 1);
  std::vector<double> x(total, place.right_edge);
  std::vector<double> y(total);
  for (std::size_t r = 0; r < tree.leaves.size(); ++r) {
    y[static_cast<std::size_t>(tree.leaves[r])] = place.first_row + static_cast<double>(r) * place.pitch;
  }
  // Each subtree below the cut ends at its own height.
  const std::size_t merges = tree.merges.size();
  std::size_t first_drawn = 0;
  if (place.pitch < pixels_a_merge) {
    const auto drawn = static_cast<std::size_t>(place.pitch * n / pixels_a_merge);
    if (drawn < merges) first_drawn = merges - std::max<std::size_t>(drawn, 1);
  }
  page << "<g class=\"dendrogram\" fill=\"none\" stroke=\"#333\" stroke-width=\"1\" data-highest=\"" << exact(highest)
       << "\" data-first-merge=\"" << std::to_string(first_drawn) << "\">\n";
  for (std::size_t k = 0; k < merges; ++k) {
    const Merge& merge = tree.merges[k];
    const auto a = static_cast<std::size_t>(merge.left);
    const auto b = static_cast<std::size_t>(merge.right);
    const std::size_t made = static_cast<std::size_t>(n) + k;
    x[made] = place.right_edge - merge.height / highest * place.width;
    y[made] = (y[a] + y[b]) / 2.0;
    if (k < first_drawn) continue;
    page << "<path data-height=\"" << exact(merge.height) << "\" d=\"M" << coordinate(x[a]) << "," << coordinate(y[a])
         << "H" << coordinate(x[made]) << "V" << coordinate(y[b]) << "H" << coordinate(x[b]) << "\"/>\n";
  }
  page << "</g>\n";
}

}  // namespace summary
