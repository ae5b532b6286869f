// The heatmap's colours, its binned picture of the leaf-ordered matrix, and that picture as a PNG data URI.
#include "summary/heatmap.hpp"

#include <algorithm>
#include <climits>
#include <cstddef>

#include "numerics/packed.hpp"

// stb_image_write's own code, static in this file: its settings (compression
// level, row filter) are globals that no other code can then change, and its
// encoder depends on nothing else but the pixels, so the same pixels give the
// same bytes.
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wconversion"
#pragma GCC diagnostic ignored "-Wsign-conversion"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wdouble-promotion"
#pragma GCC diagnostic ignored "-Wshadow"
#include <stb/stb_image_write.h>
#pragma GCC diagnostic pop

namespace summary {

namespace {

// Finite test with the arithmetic alone: v - v is +0 for every finite v and
// NaN for the infinities and NaN.
bool is_finite(double v) { return v - v == 0.0; }

// Nearest integer of x in [0, 256), ties upward. The integer part is split off
// first because x + 0.5 would round upward the largest double below 0.5.
std::uint8_t round_channel(double x) {
  const int whole = static_cast<int>(x);
  const double fraction = x - whole;  // exact: x < 256
  return static_cast<std::uint8_t>(fraction >= 0.5 ? whole + 1 : whole);
}

// Entry (0-based) of the first element of column j of the packed triangle.
std::size_t column_start(std::int32_t j) { return static_cast<std::size_t>(numerics::packed_index(0, j)); }

// The cells of one pixel seen so far.
struct BinSum {
  double sum = 0.0;        // of the finite cells
  std::int64_t count = 0;  // finite cells
  bool has_nan = false;
  bool has_inf = false;
};

void add(BinSum& bin, double v) {
  if (is_finite(v)) {
    bin.sum += v;
    ++bin.count;
  } else if (v != v) {
    bin.has_nan = true;
  } else {
    bin.has_inf = true;
  }
}

// The cells of pixel (row, col): the molecules at positions row*bin .. and
// col*bin .. of the order, the last band cut at n.
struct PixelCells {
  std::int32_t n;
  std::int32_t bin;
  std::span<const double> packed;
  std::span<const std::int32_t> order;

  // The mean of the finite cells by summing each divided by their count: only
  // for a pixel whose plain sum overflowed, whose mean is finite all the same.
  double mean_without_overflow(std::int32_t row, std::int32_t col, std::int64_t count) const {
    const auto divisor = static_cast<double>(count);
    const std::int32_t row_end = std::min(n, (row + 1) * bin);
    const std::int32_t col_end = std::min(n, (col + 1) * bin);
    double mean = 0.0;
    for (std::int32_t k = row * bin; k < row_end; ++k) {
      for (std::int32_t l = col * bin; l < col_end; ++l) {
        const double v =
            numerics::packed_element(packed, order[static_cast<std::size_t>(k)], order[static_cast<std::size_t>(l)]);
        if (is_finite(v)) mean += v / divisor;
      }
    }
    return mean;
  }
};

// The order's arguments hold together: sizes match n, and order is a
// permutation of 0 .. n-1. band_of receives each molecule's pixel band.
bool valid_arguments(std::int32_t n, std::span<const double> packed, std::span<const std::int32_t> order,
                     std::int32_t max_side, std::int32_t bin, std::vector<std::int32_t>& band_of) {
  if (n < 1 || max_side < 1) return false;
  const auto size = static_cast<std::size_t>(n);
  if (packed.size() != size * (size + 1) / 2 || order.size() != size) return false;
  band_of.assign(size, -1);
  for (std::size_t k = 0; k < size; ++k) {
    const std::int32_t molecule = order[k];
    if (molecule < 0 || molecule >= n) return false;
    auto& band = band_of[static_cast<std::size_t>(molecule)];
    if (band >= 0) return false;
    band = static_cast<std::int32_t>(k) / bin;
  }
  return true;
}

// Pixel rows summed in one sweep over the molecules. Their accumulators,
// rows_per_sweep per pixel column, stay O(n); more rows per sweep would not
// make the reads of a column share cache lines until they held about an
// eighth of all molecules.
constexpr std::int32_t rows_per_sweep = 16;

// A molecule of the pixel rows of one sweep.
struct Member {
  std::int32_t molecule;
  std::size_t row;       // among the rows of the sweep
  const double* column;  // its column of the packed matrix
};

// Adds the cells of the members (ascending) against each molecule of
// `remaining` (ascending) to sums[band of that molecule][member's row].
void sum_sweep(std::span<const double> packed, std::span<const Member> members, std::span<const std::int32_t> remaining,
               std::span<const std::int32_t> band_of, std::span<BinSum> sums, std::size_t rows) {
  std::size_t below = 0;  // members[0 .. below) are <= the current b
  for (const std::int32_t b : remaining) {
    while (below < members.size() && members[below].molecule <= b) ++below;
    const double* column_b = packed.data() + column_start(b);
    BinSum* col_sums = sums.data() + static_cast<std::size_t>(band_of[static_cast<std::size_t>(b)]) * rows;
    for (std::size_t i = 0; i < below; ++i) add(col_sums[members[i].row], column_b[members[i].molecule]);
    for (std::size_t i = below; i < members.size(); ++i) add(col_sums[members[i].row], members[i].column[b]);
  }
}

Rgb pixel_colour(const BinSum& sum, const ColourScale& scale, const PixelCells& cells, std::int32_t row,
                 std::int32_t col) {
  if (sum.has_nan) return nan_colour;
  if (sum.has_inf) return inf_colour;
  double mean = sum.sum / static_cast<double>(sum.count);
  if (!is_finite(mean)) mean = cells.mean_without_overflow(row, col, sum.count);
  return scale.colour_of(mean);
}

void put_pixel(std::vector<std::uint8_t>& rgb, std::size_t pixel, Rgb colour) {
  rgb[3 * pixel] = colour.r;
  rgb[3 * pixel + 1] = colour.g;
  rgb[3 * pixel + 2] = colour.b;
}

void append_to_string(void* context, void* data, int size) {
  auto* out = static_cast<std::string*>(context);
  out->append(static_cast<const char*>(data), static_cast<std::size_t>(size));
}

}  // namespace

std::string hex(Rgb colour) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string text = "#";
  for (const std::uint8_t channel : {colour.r, colour.g, colour.b}) {
    text += digits[channel >> 4];
    text += digits[channel & 0xF];
  }
  return text;
}

Rgb ColourScale::colour_of(double value) const {
  if (value != value) return nan_colour;
  if (!is_finite(value)) return inf_colour;
  if (marks_above && value > high) return above_colour;
  const Rgb bottom = stops.front();
  const Rgb top = stops.back();
  if (!(low < high)) return top;
  if (!(value > low)) return bottom;
  if (!(value < high)) return top;
  double offset = value - low;
  double span = high - low;
  if (!is_finite(span)) {
    // Bounds of opposite sign near the largest doubles: halved, the
    // differences fit, and their ratio is the same.
    offset = value * 0.5 - low * 0.5;
    span = high * 0.5 - low * 0.5;
  }
  const auto steps = static_cast<double>(stops.size() - 1);
  const double place = offset / span * steps;  // in stop steps from the bottom
  if (!(place > 0.0)) return bottom;
  if (!(place < steps)) return top;
  const int step = static_cast<int>(place);
  const double fraction = place - step;
  const Rgb from = stops[static_cast<std::size_t>(step)];
  const Rgb to = stops[static_cast<std::size_t>(step) + 1];
  const auto channel = [fraction](std::uint8_t a, std::uint8_t b) {
    const double start = a;
    const double rise = static_cast<double>(b) - start;
    return round_channel(start + fraction * rise);
  };
  return {channel(from.r, to.r), channel(from.g, to.g), channel(from.b, to.b)};
}

ColourScale index_scale(std::span<const double> packed) {
  double low = 1.0;
  for (const double v : packed) {
    if (is_finite(v)) low = std::min(low, v);
  }
  return ColourScale{low < 1.0 ? low : 0.0, 1.0, scale_stops, true};
}

ColourScale change_scale(std::span<const double> packed) {
  double reach = 0.0;
  for (const double v : packed) {
    if (is_finite(v)) reach = std::max(reach, v < 0.0 ? -v : v);
  }
  if (!(reach > 0.0)) reach = 1.0;
  return ColourScale{-reach, reach, change_stops, false};
}

// A few pixel rows at a time, only the pixels on and above the diagonal, each
// then mirrored, so that both halves of the image come from the same sum. For
// the rows of one sweep (their molecules `members`, ascending), the molecules
// of the bands from those rows on are visited in ascending storage order, so
// the reads move forward through the packed matrix: cells (a, b) with a <= b
// come from column b, a few scattered entries of it, and those with a > b
// from the members' own columns, each read in sequence.
HeatmapImage heatmap_image(std::int32_t n, std::span<const double> packed, std::span<const std::int32_t> order,
                           const ColourScale& scale, std::int32_t max_side) {
  HeatmapImage image;
  if (n < 1 || max_side < 1) return image;
  const auto bin = static_cast<std::int32_t>((static_cast<std::int64_t>(n) + max_side - 1) / max_side);
  std::vector<std::int32_t> band_of;
  if (!valid_arguments(n, packed, order, max_side, bin, band_of)) return image;
  const std::int32_t side = (n + bin - 1) / bin;
  const auto side_size = static_cast<std::size_t>(side);
  image.side = side;
  image.bin = bin;
  image.rgb.assign(side_size * side_size * 3, 0);

  const PixelCells cells{n, bin, packed, order};
  const std::int32_t group = std::min(side, rows_per_sweep);
  const auto group_size = static_cast<std::size_t>(group);
  std::vector<BinSum> sums(side_size * group_size);  // [col][row - first row of the sweep]
  // Molecules of the bands not yet done, in ascending storage order.
  std::vector<std::int32_t> remaining(static_cast<std::size_t>(n));
  for (std::int32_t b = 0; b < n; ++b) remaining[static_cast<std::size_t>(b)] = b;
  std::vector<Member> members;

  for (std::int32_t first_row = 0; first_row < side; first_row += group) {
    const std::int32_t end_row = std::min(side, first_row + group);
    members.clear();
    for (std::int32_t k = first_row * bin; k < std::min(n, end_row * bin); ++k) {
      const std::int32_t a = order[static_cast<std::size_t>(k)];
      members.push_back({a, static_cast<std::size_t>(k / bin - first_row), packed.data() + column_start(a)});
    }
    std::sort(members.begin(), members.end(), [](const Member& x, const Member& y) { return x.molecule < y.molecule; });
    std::fill(sums.begin(), sums.end(), BinSum{});
    sum_sweep(packed, members, remaining, band_of, sums, group_size);

    for (std::int32_t row = first_row; row < end_row; ++row) {
      for (std::int32_t col = row; col < side; ++col) {
        const auto at = static_cast<std::size_t>(col) * group_size + static_cast<std::size_t>(row - first_row);
        const Rgb colour = pixel_colour(sums[at], scale, cells, row, col);
        put_pixel(image.rgb, static_cast<std::size_t>(row) * side_size + static_cast<std::size_t>(col), colour);
        put_pixel(image.rgb, static_cast<std::size_t>(col) * side_size + static_cast<std::size_t>(row), colour);
      }
    }
    std::erase_if(remaining, [&](std::int32_t b) { return band_of[static_cast<std::size_t>(b)] < end_row; });
  }
  return image;
}

std::string base64(std::span<const std::uint8_t> bytes) {
  static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text;
  text.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t k = 0;
  for (; k + 3 <= bytes.size(); k += 3) {
    const std::uint32_t group = std::uint32_t{bytes[k]} << 16 | std::uint32_t{bytes[k + 1]} << 8 | bytes[k + 2];
    text += alphabet[group >> 18];
    text += alphabet[group >> 12 & 0x3F];
    text += alphabet[group >> 6 & 0x3F];
    text += alphabet[group & 0x3F];
  }
  const std::size_t left = bytes.size() - k;
  if (left > 0) {
    // The missing bytes count as zero; '=' stands for each missing byte.
    std::uint32_t group = std::uint32_t{bytes[k]} << 16;
    if (left == 2) group |= std::uint32_t{bytes[k + 1]} << 8;
    text += alphabet[group >> 18];
    text += alphabet[group >> 12 & 0x3F];
    text += left == 2 ? alphabet[group >> 6 & 0x3F] : '=';
    text += '=';
  }
  return text;
}

std::string png_data_uri(const HeatmapImage& image) {
  // No row filter: stb codes with the fixed Huffman tables only, so filtered
  // rows gain little, while unfiltered rows repeat whole colours for its
  // matches; on heatmaps this is the fastest and about the smallest choice.
  // Set once, before the first encoding, as stb reads it from a global.
  static const bool unfiltered = [] {
    stbi_write_force_png_filter = 0;
    return true;
  }();
  static_cast<void>(unfiltered);
  const auto side = static_cast<std::int64_t>(image.side);
  // stb sizes its buffers in int: the filtered rows, one filter byte each.
  if (side < 1 || (side * 3 + 1) * side > INT_MAX) return {};
  if (image.rgb.size() != static_cast<std::size_t>(side * side * 3)) return {};
  std::string png;
  const int written =
      stbi_write_png_to_func(append_to_string, &png, image.side, image.side, 3, image.rgb.data(), image.side * 3);
  if (written == 0) return {};
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(png.data());
  return "data:image/png;base64," + base64(std::span<const std::uint8_t>(bytes, png.size()));
}

}  // namespace summary
