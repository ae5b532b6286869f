// The heatmap's layout at every order: within the figure's width, cells at the largest pitch that fits, pictures
// shown by whole factors.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "summary/heatmap_layout.hpp"
#include "summary/sections.hpp"

namespace {

using namespace summary::heatmap_geometry;

// Everything right of the matrix is inside the figure, and the figure inside
// the width a page gives it.
void expect_within_figure(const HeatmapLayout& at, std::int32_t n) {
  SCOPED_TRACE(n);
  EXPECT_LE(at.width, summary::figure_width_limit);
  EXPECT_LE(at.matrix_left + at.side + at.names_width, at.bar_x);
  EXPECT_LE(at.bar_x + bar_width, at.width);
  EXPECT_GE(at.height, at.matrix_top + at.side);
  EXPECT_EQ(at.width, std::ceil(at.width));
  EXPECT_EQ(at.height, std::ceil(at.height));
}

TEST(HeatmapLayout, NamedCellsTakeTheLargestPitchThatFits) {
  for (const std::size_t longest : {1u, 12u, 40u}) {
    bool named_seen = false;
    for (std::int32_t n = 1; n <= 200; ++n) {
      const std::int32_t pitch = named_pitch(n, longest);
      if (pitch == 0) {
        // Past the last order that fits, none fits.
        EXPECT_EQ(named_pitch(n + 1, longest), 0) << n;
        continue;
      }
      named_seen = true;
      const HeatmapLayout at = named_layout(n, pitch, longest);
      expect_within_figure(at, n);
      EXPECT_EQ(at.side, static_cast<double>(n) * pitch);
      EXPECT_TRUE(pitch == largest_pitch ||
                  n * (pitch + 1.0) + named_layout(n, pitch + 1, longest).names_width > matrix_room)
          << "order " << n << ": pitch " << pitch + 1 << " would still fit";
      EXPECT_EQ(at.written, n <= written_order_limit && pitch >= smallest_written_pitch) << n;
    }
    EXPECT_TRUE(named_seen) << longest;
  }
}

TEST(HeatmapLayout, PicturesShowWholePixelsAtEveryOrder) {
  for (std::int32_t p = 1; p <= summary::heatmap_max_side; ++p) {
    const HeatmapLayout at = picture_layout(p, p);
    expect_within_figure(at, p);
    if (at.enlarged) {
      // Each pixel of the picture an equal square of screen pixels.
      EXPECT_EQ(at.side / p, std::floor(at.side / p)) << p;
      EXPECT_GT(at.side / p, 1.0) << p;
    } else {
      // Shrunk by a whole divisor (1: as is), which the browser's zoom by it
      // undoes pixel for pixel.
      const double divisor = p / at.side;
      EXPECT_NEAR(divisor, std::round(divisor), 1e-9) << p;
      EXPECT_LE(at.side, matrix_room) << p;
      if (divisor > 1.5) {
        EXPECT_GT(p / (std::round(divisor) - 1.0), matrix_room) << p << ": a smaller divisor fits";
      }
    }
  }
}

}  // namespace
