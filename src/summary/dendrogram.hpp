// The clustering of the heatmaps: distances from the index matrix, the average-linkage tree, and its drawing.
#pragma once

#include <cstdint>
#include <span>

#include "summary/linkage.hpp"
#include "summary/markup.hpp"

namespace summary {

// The clustering distance of an index c_ij: sqrt(2 top - 2 c_ij), with top
// the largest index (1 when none is above 1). With top = 1 this is the
// distance between the two molecules' unit-normalised density functions; a
// larger top keeps the order of the pairs above 1 instead of joining them all
// at 0. A negative square gives 0; NaN when c_ij is not finite (the caller
// decides what such a pair gets).
double index_distance(double c_ij, double top);

struct Clustering {
  Dendrogram tree;
  double top = 1.0;                   // the distances' top, see index_distance
  std::int64_t not_finite_pairs = 0;  // pairs given the largest finite distance
};

// Average linkage of the order-n packed index matrix c on index_distance. A
// pair whose index is not finite gets the largest finite distance (2 top when
// there is none), so that it joins late but does not hide the structure of the
// others. The distances' triangle is the only memory beyond the tree.
Clustering cluster(std::int32_t n, std::span<const double> c);

// Where the tree is drawn: its leaves at the right edge, one a row from the
// centre of the first row down, the highest merge `width` to the left.
struct TreePlace {
  double right_edge = 0.0;
  double width = 0.0;
  double first_row = 0.0;  // centre of the first row
  double pitch = 1.0;      // pixels a row
};

// The dendrogram as SVG paths, one a merge, cut to its last merges when the
// rows are too close for the lowest ones.
void draw_dendrogram(Page& page, const Dendrogram& tree, std::int32_t n, const TreePlace& place);

}  // namespace summary
