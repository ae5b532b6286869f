// Where everything of a clustered heatmap goes: the figure's geometry, and the layout computed before anything is
// written.
#pragma once

#include <cstddef>
#include <cstdint>

#include "summary/sections.hpp"

namespace summary::heatmap_geometry {

// Horizontally, left to right: margin, dendrogram, gap, matrix, names,
// gap, colour bar, its labels, margin; the figure at most figure_width_limit.
inline constexpr double margin = 10.0;
inline constexpr double dendrogram_width = 160.0;
inline constexpr double tree_gap = 6.0;
inline constexpr double names_gap = 4.0;
inline constexpr double legend_gap = 24.0;
inline constexpr double bar_width = 18.0;
inline constexpr double bar_height = 240.0;
inline constexpr double legend_text_width = 170.0;
// Below the bar: a swatch a value outside the scale (above 1, Inf, NaN).
inline constexpr double swatch_top_gap = 24.0;
inline constexpr double swatch_height = 14.0;
inline constexpr double swatch_pitch = 22.0;
inline constexpr int most_swatches = 3;
// The room the matrix and its names share.
inline constexpr double matrix_room =
    figure_width_limit - (margin + dendrogram_width + tree_gap) - (legend_gap + bar_width + legend_text_width + margin);

// Cells drawn one SVG rect each, their molecules named, while a cell gets at
// least smallest_named_pitch pixels; the names' font follows the pitch.
inline constexpr std::int32_t largest_pitch = 36;
inline constexpr std::int32_t smallest_named_pitch = 8;
inline constexpr double largest_name_font = 12.0;
inline constexpr double name_font_per_pitch = 0.8;
inline constexpr double char_width_per_font = 0.62;  // of the page's sans-serif font, on average
// Up to this order each cell's value is written in it, two decimals, when a
// cell is at least smallest_written_pitch pixels.
inline constexpr std::int32_t written_order_limit = 30;
inline constexpr std::int32_t smallest_written_pitch = 18;
inline constexpr int written_decimals = 2;
inline constexpr double written_font_per_pitch = 0.3;
// The change's picture has at most this many pixels a side, about what the
// page shows of it: its blocks' means say what the refinement did, and the
// page is not made twice as large as by the index's picture.
inline constexpr auto change_max_side = static_cast<std::int32_t>(matrix_room);
// A picture smaller than this is enlarged by whole pixels up to about it.
inline constexpr double picture_target_side = 600.0;
// Fills at least this light (0.2126 R + 0.7152 G + 0.0722 B) take dark text.
inline constexpr double dark_text_luminance = 140.0;

// Where everything of one heatmap goes, decided before anything is written.
struct HeatmapLayout {
  bool named = false;      // one SVG rect a cell and the names on the axes
  bool written = false;    // the values written in the cells
  std::int32_t pitch = 1;  // named: pixels a cell
  double name_font = 0.0;
  double value_font = 0.0;
  double names_width = 0.0;  // right of and below the matrix
  // Not named: the picture's pixels a side and how it is shown.
  std::int32_t picture_side = 0;
  bool enlarged = false;  // by whole pixels, drawn pixelated; else shrunk by a whole divisor, or as is
  double matrix_left = 0.0;
  double matrix_top = margin;
  double side = 0.0;       // the matrix's side on the page
  double row_pitch = 1.0;  // side / n
  double bar_x = 0.0;
  double bar_y = margin;
  double width = 0.0;
  double height = 0.0;
};

// The largest pitch at which the cells and the names fit the room; 0 when
// even smallest_named_pitch does not.
std::int32_t named_pitch(std::int32_t n, std::size_t longest_name);

// One SVG rect a cell at `pitch` pixels, the molecules named on the axes.
HeatmapLayout named_layout(std::int32_t n, std::int32_t pitch, std::size_t longest_name);

// A picture of p pixels a side: enlarged by a whole factor up to about
// picture_target_side, shown as is up to the room, and beyond it shrunk by the
// smallest whole divisor that fits, so that the browser's zoom by that
// divisor shows each pixel of the picture on a pixel of the screen.
HeatmapLayout picture_layout(std::int32_t n, std::int32_t p);

}  // namespace summary::heatmap_geometry
