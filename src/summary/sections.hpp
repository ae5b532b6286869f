// The sections of the summary page, each written into the page in turn.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "driver/runsummary.hpp"
#include "summary/markup.hpp"

namespace summary {

// Molecules named on the axes and beside the points up to this order; above
// it the heatmap is a picture of one pixel per cell.
inline constexpr std::int32_t named_order_limit = 150;

// The heatmap's picture has at most this many pixels a side; larger orders
// are averaged down in square bins.
inline constexpr std::int32_t heatmap_max_side = 2048;

// Code points of a name shown on the page (in tables and titles), and on the
// axes and the map; the exports keep names whole.
inline constexpr std::size_t shown_name_length = 40;
inline constexpr std::size_t axis_name_length = 24;

// The eigenvalues of the input and the refined matrix on one plot.
void spectrum_section(Page& page, const driver::RunSummary& run);

// The index matrix as a heatmap in the leaf order of the clustering, with the
// dendrogram and the colour scale.
void heatmap_section(Page& page, const driver::RunSummary& run);

// The molecules on the plane of the index matrix's two leading eigenvectors.
void map_section(Page& page, const driver::RunSummary& run);

// The clustering distance between molecules i < j (0-based) of the packed
// index matrix c: sqrt(2 - 2 C(i,j)), the distance between the two molecules'
// unit-normalised density functions, with a negative square taken as zero;
// NaN when C(i,j) is not finite (the caller decides what such a pair gets).
double index_distance(double c_ij);

}  // namespace summary
