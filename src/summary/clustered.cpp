// The heatmap section: the index matrix in the leaf order of an average-linkage clustering, with its dendrogram.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <span>
#include <vector>

#include "numerics/packed.hpp"
#include "summary/heatmap.hpp"
#include "summary/linkage.hpp"
#include "summary/sections.hpp"

namespace summary {
namespace {

constexpr double margin = 10.0;
constexpr double dendrogram_width = 180.0;
constexpr double bar_width = 18.0;
constexpr double bar_height = 240.0;

// The distances of every pair; a pair whose index is not finite gets the
// largest finite distance (2 when there is none), so that it joins late but
// does not hide the structure of the others.
std::vector<double> distances_of(std::int32_t n, std::span<const double> c, std::int64_t& not_finite) {
  std::vector<double> d(static_cast<std::size_t>(std::int64_t{n} * (n - 1) / 2));
  double largest = 0.0;
  not_finite = 0;
  for (std::int64_t j = 1; j < n; ++j) {
    for (std::int64_t i = 0; i < j; ++i) {
      const double value = index_distance(numerics::packed_element(c, i, j));
      d[static_cast<std::size_t>(distance_entry(i, j))] = value;
      if (std::isnan(value)) {
        ++not_finite;
      } else {
        largest = std::max(largest, value);
      }
    }
  }
  if (not_finite > 0) {
    if (largest == 0.0) largest = 2.0;
    for (double& value : d) {
      if (std::isnan(value)) value = largest;
    }
  }
  return d;
}

// Geometry shared by the dendrogram and the cells: where row r's centre lies.
struct Rows {
  double top = 0.0;
  double pitch = 1.0;  // pixels a row
  double centre(std::int64_t r) const { return top + (static_cast<double>(r) + 0.5) * pitch; }
};

void dendrogram(Page& page, const Dendrogram& tree, std::int32_t n, const Rows& rows, double right_edge) {
  double highest = 0.0;
  for (const Merge& merge : tree.merges) highest = std::max(highest, merge.height);
  if (highest <= 0.0) highest = 1.0;
  const auto total = static_cast<std::size_t>(2 * n - 1);
  std::vector<double> x(total, right_edge);
  std::vector<double> y(total);
  for (std::size_t r = 0; r < tree.leaves.size(); ++r) {
    y[static_cast<std::size_t>(tree.leaves[r])] = rows.centre(static_cast<std::int64_t>(r));
  }
  // Rows closer than a few pixels would draw the lowest merges as one dark
  // block: the tree is then cut to its last merges, one for about every
  // three pixels, and each subtree below the cut ends at its own height.
  const std::size_t merges = tree.merges.size();
  std::size_t first_drawn = 0;
  if (rows.pitch < 3.0) {
    const auto drawn = static_cast<std::size_t>(rows.pitch * n / 3.0);
    if (drawn < merges) first_drawn = merges - std::max<std::size_t>(drawn, 1);
  }
  page << "<g class=\"dendrogram\" fill=\"none\" stroke=\"#333\" stroke-width=\"1\" data-highest=\"" << exact(highest)
       << "\" data-first-merge=\"" << std::to_string(first_drawn) << "\">\n";
  for (std::size_t k = 0; k < merges; ++k) {
    const Merge& merge = tree.merges[k];
    const auto a = static_cast<std::size_t>(merge.left);
    const auto b = static_cast<std::size_t>(merge.right);
    const std::size_t made = static_cast<std::size_t>(n) + k;
    x[made] = right_edge - merge.height / highest * dendrogram_width;
    y[made] = (y[a] + y[b]) / 2.0;
    if (k < first_drawn) continue;
    page << "<path data-height=\"" << exact(merge.height) << "\" d=\"M" << coordinate(x[a]) << "," << coordinate(y[a])
         << "H" << coordinate(x[made]) << "V" << coordinate(y[b]) << "H" << coordinate(x[b]) << "\"/>\n";
  }
  page << "</g>\n";
}

void colour_bar(Page& page, const ColourScale& scale, double x, double y, bool has_nan, bool has_inf) {
  page << "<defs><linearGradient id=\"scale\" x1=\"0\" y1=\"1\" x2=\"0\" y2=\"0\">";
  for (std::size_t k = 0; k < scale_stops.size(); ++k) {
    page << "<stop offset=\"" << exact(static_cast<double>(k) / static_cast<double>(scale_stops.size() - 1))
         << "\" stop-color=\"" << hex(scale_stops[k]) << "\"/>";
  }
  page << "</linearGradient></defs>\n<g class=\"colour-scale\" data-low=\"" << exact(scale.low) << "\" data-high=\""
       << exact(scale.high) << "\"><rect x=\"" << coordinate(x) << "\" y=\"" << coordinate(y) << "\" width=\""
       << coordinate(bar_width) << "\" height=\"" << coordinate(bar_height)
       << "\" fill=\"url(#scale)\" stroke=\"#333\"/>\n";
  const auto label = [&](double at, const std::string& text) {
    page << "<text x=\"" << coordinate(x + bar_width + 6) << "\" y=\"" << coordinate(at + 4) << "\">" << text
         << "</text>\n";
  };
  label(y, readable(scale.high, 4));
  label(y + bar_height / 2, readable(scale.low + (scale.high - scale.low) / 2, 4));
  label(y + bar_height, readable(scale.low, 4));
  double swatch = y + bar_height + 24;
  for (const auto& [present, colour, name] :
       {std::tuple{has_inf, inf_colour, "Inf (either sign)"}, std::tuple{has_nan, nan_colour, "NaN"}}) {
    if (!present) continue;
    page << "<rect class=\"swatch\" x=\"" << coordinate(x) << "\" y=\"" << coordinate(swatch) << "\" width=\""
         << coordinate(bar_width) << "\" height=\"14\" fill=\"" << hex(colour) << "\" stroke=\"#333\"/>";
    label(swatch + 7, name);
    swatch += 22;
  }
  page << "</g>\n";
}

}  // namespace

double index_distance(double c_ij) {
  if (!std::isfinite(c_ij)) return std::numeric_limits<double>::quiet_NaN();
  const double square = 2.0 - 2.0 * c_ij;
  return square > 0.0 ? std::sqrt(square) : 0.0;
}

void heatmap_section(Page& page, const driver::RunSummary& run) {
  const std::int32_t n = run.n;
  std::int64_t not_finite_pairs = 0;
  Dendrogram tree;
  {
    std::vector<double> d = distances_of(n, run.c, not_finite_pairs);
    tree = average_linkage(n, d);
  }
  const ColourScale scale = scale_of(run.c);
  bool has_nan = false;
  bool has_inf = false;
  for (const double v : run.c) {
    has_nan = has_nan || std::isnan(v);
    has_inf = has_inf || std::isinf(v);
  }
  const bool named = n <= named_order_limit;

  page << "<section id=\"heatmap\">\n<h2>Similarity index matrix, clustered</h2>\n"
          "<p>Each cell is the index C(i,j) of two molecules, coloured on the scale at the right. Rows and columns "
          "are in the order of the leaves of the dendrogram: an average-linkage clustering (UPGMA) of the "
          "molecules, with the distance sqrt(2 - 2 C(i,j)) between molecules i and j, the distance of their "
          "unit-normalised density functions (0 when C(i,j) is 1 or more). Blocks of bright cells along the "
          "diagonal are groups of similar molecules; the dendrogram joins them at the mean distance between "
          "their members.";
  if (not_finite_pairs > 0) {
    page << " " << std::to_string(not_finite_pairs) << (not_finite_pairs == 1 ? " pair has" : " pairs have")
         << " an index that is not finite; the clustering gives such a pair the largest distance among the "
            "others.";
  }
  page << "</p>\n";

  std::int32_t pitch = 1;  // display pixels a row
  HeatmapImage image;
  if (named) {
    pitch = std::clamp(900 / std::max(n, 1), 8, 36);
  } else {
    image = heatmap_image(n, run.c, tree.leaves, scale, heatmap_max_side);
    const std::int32_t factor = std::max(1, 600 / image.side);  // whole display pixels a picture pixel
    pitch = factor;
    if (image.bin > 1) {
      page << "<p>The matrix has more rows than the picture has pixels: each pixel shows the mean of a block of "
           << std::to_string(image.bin) << " x " << std::to_string(image.bin)
           << " cells (a block holding NaN shows as NaN, else one holding an infinity as Inf).</p>\n";
    } else {
      page << "<p>One pixel for each cell; the molecules are too many to name on the axes.</p>\n";
    }
  }
  const double side = named ? static_cast<double>(n) * pitch : static_cast<double>(image.side) * pitch;
  const double font = std::min(12.0, pitch * 0.8);
  std::size_t longest_name = 0;
  if (named) {
    for (const std::string& name : run.names) longest_name = std::max(longest_name, shown_length(name, 24));
  }
  const double names_width = named ? font * 0.62 * static_cast<double>(longest_name + 1) : 0.0;
  const double matrix_left = margin + dendrogram_width + 6;
  const double bar_x = matrix_left + side + names_width + 24;
  // Whole pixels: a browser would otherwise scale the drawing to the pixels
  // it gives the picture, and cells would no longer meet the pixel grid.
  const double width = std::ceil(bar_x + bar_width + 120);
  const double height = std::ceil(std::max(margin + side + names_width + margin, margin + bar_height + 90));
  const Rows rows{margin, named ? static_cast<double>(pitch) : side / n};

  page << "<svg class=\"heatmap\" xmlns=\"http://www.w3.org/2000/svg\" width=\"" << coordinate(width) << "\" height=\""
       << coordinate(height) << "\" viewBox=\"0 0 " << coordinate(width) << " " << coordinate(height)
       << "\" role=\"img\" aria-label=\"Clustered heatmap of the similarity index matrix\">\n";
  dendrogram(page, tree, n, rows, matrix_left - 6);
  page << "<g class=\"cells\" data-order=\"";
  for (std::size_t r = 0; r < tree.leaves.size(); ++r) {
    page << (r == 0 ? "" : " ") << std::to_string(tree.leaves[r] + 1);
  }
  page << "\"";
  if (named) {
    page << ">\n";
    for (std::int32_t r = 0; r < n; ++r) {
      const auto i = tree.leaves[static_cast<std::size_t>(r)];
      for (std::int32_t col = 0; col < n; ++col) {
        const auto j = tree.leaves[static_cast<std::size_t>(col)];
        const double value = numerics::packed_element(run.c, i, j);
        page << "<rect x=\"" << coordinate(matrix_left + col * pitch) << "\" y=\"" << coordinate(margin + r * pitch)
             << "\" width=\"" << std::to_string(pitch) << "\" height=\"" << std::to_string(pitch) << "\" fill=\""
             << hex(scale.colour_of(value)) << "\"><title>"
             << escaped(run.names[static_cast<std::size_t>(i)], shown_name_length) << " / "
             << escaped(run.names[static_cast<std::size_t>(j)], shown_name_length) << ": " << exact(value)
             << "</title></rect>\n";
      }
    }
    page << "</g>\n<g class=\"names\" font-size=\"" << coordinate(font) << "\">\n";
    for (std::int32_t r = 0; r < n; ++r) {
      const std::string name =
          escaped(run.names[static_cast<std::size_t>(tree.leaves[static_cast<std::size_t>(r)])], axis_name_length);
      const double along = margin + (r + 0.5) * pitch + font * 0.35;
      page << "<text x=\"" << coordinate(matrix_left + side + 4) << "\" y=\"" << coordinate(along) << "\">" << name
           << "</text>\n";
      const double column = matrix_left + (r + 0.5) * pitch - font * 0.35;
      const double below = margin + side + 4;
      page << "<text transform=\"translate(" << coordinate(column) << "," << coordinate(below) << ") rotate(90)\">"
           << name << "</text>\n";
    }
    page << "</g>\n";
  } else {
    // Without the picture (the encoder failed) the frame stays empty and says so.
    const std::string uri = png_data_uri(image);
    page << " data-bin=\"" << std::to_string(image.bin) << "\" data-pixels=\"" << std::to_string(image.side) << "\">\n";
    if (uri.empty()) {
      page << "<rect x=\"" << coordinate(matrix_left) << "\" y=\"" << coordinate(margin) << "\" width=\""
           << coordinate(side) << "\" height=\"" << coordinate(side) << "\" fill=\"none\" stroke=\"#333\"/><text x=\""
           << coordinate(matrix_left + 10) << "\" y=\"" << coordinate(margin + 20)
           << "\">The picture could not be encoded.</text>\n";
    } else {
      page << "<image x=\"" << coordinate(matrix_left) << "\" y=\"" << coordinate(margin) << "\" width=\""
           << coordinate(side) << "\" height=\"" << coordinate(side) << "\" preserveAspectRatio=\"none\" href=\"" << uri
           << "\"/>\n";
    }
    page << "</g>\n";
  }
  colour_bar(page, scale, bar_x, margin, has_nan, has_inf);
  page << "</svg>\n</section>\n";
}

}  // namespace summary
