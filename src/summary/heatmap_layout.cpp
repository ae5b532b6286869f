// The heatmap's layout: the pitch its cells and names fit, or how its picture is shown, and where the rest goes.
#include "summary/heatmap_layout.hpp"

#include <algorithm>
#include <cmath>

namespace summary::heatmap_geometry {
namespace {

// The names' room at a pitch.
double names_width_at(std::int32_t pitch, std::size_t longest_name) {
  const double font = std::min(largest_name_font, pitch * name_font_per_pitch);
  return font * char_width_per_font * static_cast<double>(longest_name + 1);
}

// The rest of the layout, once the matrix's side and the names are known.
void place_around(HeatmapLayout& at, std::int32_t n) {
  at.matrix_left = margin + dendrogram_width + tree_gap;
  at.row_pitch = at.side / n;
  at.bar_x = at.matrix_left + at.side + at.names_width + legend_gap;
  // Whole pixels: a browser would otherwise scale the drawing to the pixels
  // it gives the picture, and cells would no longer meet the pixel grid.
  at.width = std::ceil(at.bar_x + bar_width + legend_text_width + margin);
  const double legend_bottom = at.bar_y + bar_height + swatch_top_gap + most_swatches * swatch_pitch + margin;
  at.height = std::ceil(std::max(at.matrix_top + at.side + at.names_width + margin, legend_bottom));
}

}  // namespace

std::int32_t named_pitch(std::int32_t n, std::size_t longest_name) {
  for (std::int32_t pitch = largest_pitch; pitch >= smallest_named_pitch; --pitch) {
    if (static_cast<double>(n) * pitch + names_width_at(pitch, longest_name) <= matrix_room) return pitch;
  }
  return 0;
}

HeatmapLayout named_layout(std::int32_t n, std::int32_t pitch, std::size_t longest_name) {
  HeatmapLayout at;
  at.named = true;
  at.pitch = pitch;
  at.name_font = std::min(largest_name_font, pitch * name_font_per_pitch);
  at.names_width = names_width_at(pitch, longest_name);
  at.written = n <= written_order_limit && pitch >= smallest_written_pitch;
  at.value_font = pitch * written_font_per_pitch;
  at.side = static_cast<double>(n) * pitch;
  place_around(at, n);
  return at;
}

HeatmapLayout picture_layout(std::int32_t n, std::int32_t p) {
  HeatmapLayout at;
  at.picture_side = p;
  const double pixels = p;
  if (pixels <= matrix_room) {
    const double factor = std::max(1.0, std::floor(picture_target_side / pixels));
    at.enlarged = factor > 1.0;
    at.side = factor * pixels;
  } else {
    at.side = pixels / std::ceil(pixels / matrix_room);
  }
  place_around(at, n);
  return at;
}

}  // namespace summary::heatmap_geometry
