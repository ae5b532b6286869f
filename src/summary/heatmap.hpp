// The colours of the heatmap and its picture: a colour scale, cells binned down to a size, a PNG as a data URI.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace summary {

struct Rgb {
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};

// "#rrggbb"
std::string hex(Rgb colour);

// Cells that are not finite keep colours outside the scale.
inline constexpr Rgb nan_colour{200, 200, 200};
inline constexpr Rgb inf_colour{230, 30, 120};
// Index values above 1, which no two molecules' densities can give, on a
// scale that stops at 1: a red that no stop of the sequential scale comes near.
inline constexpr Rgb above_colour{255, 64, 0};

// The sequential scale of the index: dark for the least similar pairs to
// yellow at the top.
inline constexpr std::array<Rgb, 5> scale_stops{
    {{68, 1, 84}, {59, 82, 139}, {33, 145, 140}, {94, 201, 98}, {253, 231, 37}}};
// The diverging scale of a change: blue for lowered, near white for none, red
// for raised.
inline constexpr std::array<Rgb, 5> change_stops{
    {{33, 102, 172}, {146, 197, 222}, {247, 247, 247}, {244, 165, 130}, {178, 24, 43}}};

struct ColourScale {
  double low = 0.0;   // smallest finite value shown
  double high = 1.0;  // largest; high == low (or below) puts every finite value at the top colour
  std::span<const Rgb> stops = scale_stops;  // at equal steps from low to high, at least two
  bool marks_above = false;                  // values above high take above_colour, not the top stop

  // Linear interpolation between the neighbouring stops of value's place in
  // [low, high] (clamped), each channel rounded to the nearest integer, ties
  // upward. NaN takes nan_colour, +Inf and -Inf inf_colour.
  Rgb colour_of(double value) const;
};

// The scale of the index matrix: from its smallest finite entry (0 when none
// is below 1) up to 1, the index of a molecule with itself, with the values
// above 1 marked in above_colour.
ColourScale index_scale(std::span<const double> packed);

// The scale of a change: symmetric about 0 and reaching the largest finite
// magnitude (1 when there is none), on change_stops.
ColourScale change_scale(std::span<const double> packed);

// The leaf-ordered matrix as pixels, one per cell up to max_side cells a side;
// beyond, square bins of `bin` x `bin` cells (bin = ceil(n / max_side); the
// last row and column of bins may be smaller). A bin's colour is that of the
// mean of its cells; a bin holding a NaN takes nan_colour, else one holding an
// infinity inf_colour.
struct HeatmapImage {
  std::int32_t side = 0;          // pixels a side
  std::int32_t bin = 1;           // cells a side of one pixel
  std::vector<std::uint8_t> rgb;  // side * side pixels, row by row, 3 bytes each
};

// packed: the order-n index matrix (n(n+1)/2 entries); order: the n molecules
// (0-based) in the order of the rows and columns, each once. Arguments that do
// not fit together (n < 1, max_side < 1, sizes other than these, order not a
// permutation) give the empty image: side 0, no pixels. Memory beyond the
// image is O(n); each entry is read about once (the cells of a pixel whose
// sum overflows once more), half of them scattered over the matrix.
HeatmapImage heatmap_image(std::int32_t n, std::span<const double> packed, std::span<const std::int32_t> order,
                           const ColourScale& scale, std::int32_t max_side);

// The image as "data:image/png;base64,...": PNG (8-bit RGB), the same bytes
// for the same pixels. Empty when there is no picture to show: the empty
// image, pixels that do not match side, an image too large for the encoder
// (about 26000 pixels a side), or an encoder that failed (out of memory); the
// page then shows no heatmap picture.
std::string png_data_uri(const HeatmapImage& image);

// Base64 of bytes: the standard alphabet, '=' padding to a multiple of 4.
std::string base64(std::span<const std::uint8_t> bytes);

}  // namespace summary
