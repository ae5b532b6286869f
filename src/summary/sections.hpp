// The sections of the summary page, each written into the page in turn.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "driver/runsummary.hpp"
#include "summary/markup.hpp"

namespace summary {

// Molecules named beside their points on the map up to this order.
inline constexpr std::int32_t named_order_limit = 150;

// The heatmap's picture has at most this many pixels a side; larger orders
// are averaged down in square bins.
inline constexpr std::int32_t heatmap_max_side = 2048;

// No figure is wider than this, so that the page fits a window 1280 pixels
// wide with its margins.
inline constexpr double figure_width_limit = 1200.0;

// Code points of a name shown on the page (in tables and titles), and on the
// axes and the map; the exports keep names whole.
inline constexpr std::size_t shown_name_length = 40;
inline constexpr std::size_t axis_name_length = 24;

// The eigenvalues of the input and the refined matrix on one plot.
void spectrum_section(Page& page, const driver::RunSummary& run);

// The index matrix as a heatmap in the leaf order of the clustering, with the
// dendrogram and the colour scale; then the refinement's change of each index
// in the same order, and the pairs it moved most.
void heatmap_sections(Page& page, const driver::RunSummary& run);

// The molecules on the plane of their principal coordinates.
void map_section(Page& page, const driver::RunSummary& run);

// The most and the least similar pairs.
void pairs_section(Page& page, const driver::RunSummary& run);

}  // namespace summary
