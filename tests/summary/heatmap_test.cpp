// The heatmap's colour scale, its binned leaf-ordered picture, the PNG data URI and its base64.
#include "summary/heatmap.hpp"

#include <gtest/gtest.h>

#include "numerics/packed.hpp"

#define STB_IMAGE_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wconversion"
#pragma GCC diagnostic ignored "-Wsign-conversion"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wdouble-promotion"
#pragma GCC diagnostic ignored "-Wshadow"
#include <stb/stb_image.h>
#pragma GCC diagnostic pop

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

using summary::ColourScale;
using summary::Rgb;

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
// stop0 to stop4 are the five stops of the index scale. On a scale [0, 4] the value k lands
// exactly on stop k, which the colour cases below use.
constexpr Rgb stop0 = summary::scale_stops[0];
constexpr Rgb stop1 = summary::scale_stops[1];
constexpr Rgb stop2 = summary::scale_stops[2];
constexpr Rgb stop3 = summary::scale_stops[3];
constexpr Rgb stop4 = summary::scale_stops[4];

// A symmetric matrix held whole, row by row, and packed as the program stores
// it (the 1-based formula of numerics/packed.hpp).
struct Symmetric {
  // n is the order. full holds n * n entries row-major and starts all zero.
  std::int32_t n;
  std::vector<double> full;

  explicit Symmetric(std::int32_t order) : n(order), full(static_cast<std::size_t>(order * order), 0.0) {}
  // i and j are 0-based, so cell (i, j) sits at i * n + j. For example, with n = 5, cell (2, 3) is
  // entry 13.
  double& at(std::int32_t i, std::int32_t j) { return full[static_cast<std::size_t>(i * n + j)]; }
  // Writes both halves, so full stays symmetric. A bare at() write changes one cell only.
  void set(std::int32_t i, std::int32_t j, double v) {
    at(i, j) = v;
    at(j, i) = v;
  }
  // Only the upper triangle (i <= j) is read. Each cell goes to the 0-based slot packed_entry(i,
  // j) - 1, and the loops run 1-based to match that formula.
  std::vector<double> packed() {
    std::vector<double> out(static_cast<std::size_t>(numerics::triangle_size(n)));
    for (std::int32_t j = 1; j <= n; ++j) {
      for (std::int32_t i = 1; i <= j; ++i) {
        out[static_cast<std::size_t>(numerics::packed_entry(i, j) - 1)] = at(i - 1, j - 1);
      }
    }
    return out;
  }
};

Rgb pixel(const summary::HeatmapImage& image, std::int32_t row, std::int32_t col) {
  // rgb is row-major with three bytes per pixel. With side 2, pixel (1, 0) starts at byte 6.
  const auto at = static_cast<std::size_t>((row * image.side + col) * 3);
  return {image.rgb[at], image.rgb[at + 1], image.rgb[at + 2]};
}

TEST(HeatmapHex, TwoLowercaseDigitsPerChannelInOrder) {
  // Each channel takes two digits, zero-padded, so 9 becomes 09 and 16 becomes 10.
  EXPECT_EQ(summary::hex({0, 0, 0}), "#000000");
  EXPECT_EQ(summary::hex({255, 16, 9}), "#ff1009");
  EXPECT_EQ(summary::hex({68, 1, 84}), "#440154");
}

struct ColourCase {
  const char* reason;
  ColourScale scale;
  double value;
  Rgb expected;
};

// Expected channels by hand: stop + fraction * (next stop - stop), then the
// nearest integer, ties upward.
const std::vector<ColourCase>& colour_cases() {
  // Both overflow rows have high - low = 2^1024, which is infinite as a double. They check that 0
  // still lands on the middle stop and that 2^1022, at fraction (2^1022 + 2^1023) / 2^1024 = 0.75,
  // lands on stop3. With low == high, every finite value takes the top stop.
  static const std::vector<ColourCase> table{
      {"low: first stop", {0, 4}, 0, stop0},
      {"second stop", {0, 4}, 1, stop1},
      {"third stop", {0, 4}, 2, stop2},
      {"fourth stop", {0, 4}, 3, stop3},
      {"high: last stop", {0, 4}, 4, stop4},
      {"stops over a negative low", {-2, 2}, -1, stop1},
      {"midway 0-1: 63.5, 41.5, 111.5 tie upward", {0, 4}, 0.5, {64, 42, 112}},
      {"midway 2-3: 63.5, 173, 119", {0, 4}, 2.5, {64, 173, 119}},
      {"midway 3-4: 173.5, 216, 67.5", {0, 4}, 3.5, {174, 216, 68}},
      {"quarter 1-2: 52.5, 97.75, 139.25", {0, 4}, 1.25, {53, 98, 139}},
      {"three quarters 1-2: 39.5, 129.25, 139.75", {0, 4}, 1.75, {40, 129, 140}},
      {"below low clamps to the first stop", {0, 4}, -7, stop0},
      {"above high clamps to the last stop", {0, 4}, 1e300, stop4},
      {"low == high: top colour at the value", {3, 3}, 3, stop4},
      {"low == high: top colour below it", {3, 3}, -5, stop4},
      {"low == high: top colour above it", {3, 3}, 8, stop4},
      {"bounds whose difference overflows: 0 midway", {-0x1p1023, 0x1p1023}, 0, stop2},
      {"bounds whose difference overflows: 3/4 of the way", {-0x1p1023, 0x1p1023}, 0x1p1022, stop3},
      {"NaN", {0, 4}, nan, summary::nan_colour},
      {"NaN with low == high", {3, 3}, nan, summary::nan_colour},
      {"+Inf is not clamped", {0, 4}, inf, summary::inf_colour},
      {"-Inf is not clamped", {0, 4}, -inf, summary::inf_colour},
  };
  return table;
}

TEST(HeatmapColour, StopsRoundingClampingAndNonFinite) {
  for (const ColourCase& c : colour_cases()) {
    // The colours are compared as hex strings, so a failure prints readable values.
    EXPECT_EQ(summary::hex(c.scale.colour_of(c.value)), summary::hex(c.expected))
        << c.reason << " (value " << c.value << " on [" << c.scale.low << ", " << c.scale.high << "])";
  }
}

// The index's scale stops at 1 whatever lies above; a change's is symmetric
// about 0. Non-finite entries never set a bound.
TEST(HeatmapScale, IndexStopsAtOneAndChangeIsSymmetric) {
  struct Case {
    const char* reason;
    bool change;
    std::vector<double> packed;
    double low;
    double high;
  };
  // The index scale's low is its smallest finite entry if that is below 1, otherwise 0, and its
  // high is always 1. The change scale spans plus and minus its largest finite magnitude. For
  // example, {0.1, -0.4, nan, 0.3} gives [-0.4, 0.4], and all zeros fall back to [-1, 1].
  const std::vector<Case> table{
      {"index: smallest finite entry to 1, entries above 1 ignored", false, {nan, 1, -inf, 0.25, inf, 5, nan}, 0.25, 1},
      {"index: nothing below 1 gives 0 to 1", false, {1, 1.5, 1}, 0, 1},
      {"index: none finite gives 0 to 1", false, {nan, inf, -inf}, 0, 1},
      {"index: a negative index sets the bottom", false, {1, -0.5, 1}, -0.5, 1},
      {"index: no entries gives 0 to 1", false, {}, 0, 1},
      {"change: negative largest", true, {0.1, -0.4, nan, 0.3}, -0.4, 0.4},
      {"change: positive largest, infinities skipped", true, {inf, 0.5, -0.2, -inf}, -0.5, 0.5},
      {"change: all zero gives -1 to 1", true, {0, 0, 0}, -1, 1},
  };
  for (const Case& c : table) {
    const ColourScale scale = c.change ? summary::change_scale(c.packed) : summary::index_scale(c.packed);
    EXPECT_EQ(scale.low, c.low) << c.reason;
    EXPECT_EQ(scale.high, c.high) << c.reason;
    // marks_above is set for index scales only. It matches the next test, where index values above
    // 1 take above_colour while a change above its top takes its last stop.
    EXPECT_EQ(scale.marks_above, !c.change) << c.reason;
  }
}

// Above 1 the index takes its own colour, never the top stop; exactly 1 (the
// diagonal) is the top stop; a change's middle is its near-white stop.
TEST(HeatmapScale, OneIsTheTopAndAboveHasItsOwnColour) {
  // The entries {1, 0.5, 1} give the scale [0.5, 1], so 0.5 falls on the first stop.
  const ColourScale index = summary::index_scale(std::vector<double>{1.0, 0.5, 1.0});
  EXPECT_EQ(index.colour_of(1.0), summary::scale_stops.back());
  // nextafter(1.0, 2.0) is the smallest double above 1, so the boundary is strict.
  EXPECT_EQ(index.colour_of(std::nextafter(1.0, 2.0)), summary::above_colour);
  EXPECT_EQ(index.colour_of(1e300), summary::above_colour);
  EXPECT_EQ(index.colour_of(0.5), summary::scale_stops.front());
  EXPECT_EQ(index.colour_of(inf), summary::inf_colour);
  // above_colour must differ from every stop, or a cell above 1 could not be told from one on the
  // scale.
  for (const summary::Rgb stop : summary::scale_stops) EXPECT_NE(stop, summary::above_colour);
  const ColourScale change = summary::change_scale(std::vector<double>{-0.2, 0.1});
  // change_scale of {-0.2, 0.1} gives [-0.2, 0.2]. Its midpoint 0 takes change_stops[2], and -0.2
  // takes the first stop.
  EXPECT_EQ(change.colour_of(0.0), summary::change_stops[2]);
  EXPECT_EQ(change.colour_of(-0.2), summary::change_stops.front());
  EXPECT_EQ(change.colour_of(0.3), summary::change_stops.back()) << "no colour of its own above a change's scale";
}

// n = 4 at one pixel per cell: entries 0 .. 9 in storage order, all colours
// distinct on [0, 9], rows and columns in the order 2, 0, 3, 1.
TEST(HeatmapImage, OnePixelPerCellFollowsTheOrder) {
  // Ten entries fill the packed triangle of order 4 (4 * 5 / 2).
  std::vector<double> packed(10);
  for (std::size_t k = 0; k < packed.size(); ++k) packed[k] = static_cast<double>(k);
  const ColourScale scale{0, 9};
  for (std::size_t k = 0; k < packed.size(); ++k) {
    for (std::size_t l = 0; l < k; ++l) {
      // With all colours distinct, a pixel drawn from the wrong cell cannot pass by chance.
      ASSERT_NE(scale.colour_of(packed[k]), scale.colour_of(packed[l])) << "the fixture needs distinct colours";
    }
  }
  const std::vector<std::int32_t> order{2, 0, 3, 1};
  // max_side equals n, so one pixel stands for one cell.
  const summary::HeatmapImage image = summary::heatmap_image(4, packed, order, scale, 4);
  ASSERT_EQ(image.side, 4);
  EXPECT_EQ(image.bin, 1);
  ASSERT_EQ(image.rgb.size(), 48u);
  for (std::int32_t r = 0; r < 4; ++r) {
    for (std::int32_t c = 0; c < 4; ++c) {
      // Pixel (r, c) shows molecules order[r] and order[c]. Packed storage holds only i <= j, so
      // the pair is sorted and made 1-based. For example, r = 0 and c = 1 give molecules 2 and 0,
      // so i = 1 and j = 3.
      const std::int32_t i = std::min(order[static_cast<std::size_t>(r)], order[static_cast<std::size_t>(c)]) + 1;
      const std::int32_t j = std::max(order[static_cast<std::size_t>(r)], order[static_cast<std::size_t>(c)]) + 1;
      const double entry = packed[static_cast<std::size_t>(numerics::packed_entry(i, j) - 1)];
      EXPECT_EQ(summary::hex(pixel(image, r, c)), summary::hex(scale.colour_of(entry))) << "pixel " << r << ", " << c;
    }
  }
}

// n = 5 with max_side 2: bins of 3, two pixels a side, the second bin 2 cells
// wide. The values are given by place in the order {3, 0, 4, 1, 2}; the three
// blocks have means 1 (9 cells), 2 (6 cells) and 3 (4 cells), the stops of the
// scale [0, 4]; a division by 9 cells in the smaller bins would give 4/3.
struct BinCase {
  const char* reason;
  ColourScale scale;
  // Each change names two places in the order and sets both halves of that cell, so a change in
  // the bin across shows in both pixels (0, 1) and (1, 0).
  std::vector<std::vector<double>> changes;  // {place, place, value}
  Rgb first;                                 // pixel (0, 0)
  Rgb across;                                // pixels (0, 1) and (1, 0)
  Rgb last;                                  // pixel (1, 1)
};

const std::vector<BinCase>& bin_cases() {
  // The fifth row shows that NaN outranks Inf in one bin. In the sixth, changes (3, 3), (3, 4) and
  // (4, 4) set all four cells of the last bin to 2^1023: their sum overflows, yet the pixel must
  // show the top stop. Means 1 and 2 sit at the middle stop of the huge scale.
  static const std::vector<BinCase> table{
      {"means of the finite cells", {0, 4}, {}, stop1, stop2, stop3},
      {"a NaN in the bin across", {0, 4}, {{0, 3, nan}}, stop1, summary::nan_colour, stop3},
      {"+Inf in the first bin", {0, 4}, {{1, 1, inf}}, summary::inf_colour, stop2, stop3},
      {"-Inf in the last, smaller bin", {0, 4}, {{3, 4, -inf}}, stop1, stop2, summary::inf_colour},
      {"NaN and Inf in one bin: NaN", {0, 4}, {{0, 4, inf}, {2, 3, nan}}, stop1, summary::nan_colour, stop3},
      {"a sum that overflows: the mean is still the largest value",
       {-0x1p1023, 0x1p1023},
       {{3, 3, 0x1p1023}, {3, 4, 0x1p1023}, {4, 4, 0x1p1023}},
       stop2,
       stop2,
       stop4},
  };
  return table;
}

TEST(HeatmapImage, BinsTakeTheMeanOrTheirNonFiniteColour) {
  const std::vector<std::int32_t> order{3, 0, 4, 1, 2};
  // by_place is symmetric, so writing every (p, q) through at() still leaves m symmetric. Place p
  // stands for molecule order[p].
  const double by_place[5][5] = {
      {0, 1, 2, 0, 4}, {1, 1, 1, 2, 2}, {2, 1, 0, 3, 1}, {0, 2, 3, 4, 2}, {4, 2, 1, 2, 4},
  };
  for (const BinCase& c : bin_cases()) {
    Symmetric m(5);
    for (std::int32_t p = 0; p < 5; ++p) {
      for (std::int32_t q = 0; q < 5; ++q)
        m.at(order[static_cast<std::size_t>(p)], order[static_cast<std::size_t>(q)]) = by_place[p][q];
    }
    for (const std::vector<double>& change : c.changes) {
      m.set(order[static_cast<std::size_t>(change[0])], order[static_cast<std::size_t>(change[1])], change[2]);
    }
    // These sizes, and the table in AgreesWithCellByCellMeans, agree with bin = ceil(n / max_side)
    // and side = ceil(n / bin). For example, 5 and 2 give bin 3 and side 2, and 37 and 8 give bin
    // 5 and side 8.
    const summary::HeatmapImage image = summary::heatmap_image(5, m.packed(), order, c.scale, 2);
    ASSERT_EQ(image.side, 2) << c.reason;
    EXPECT_EQ(image.bin, 3) << c.reason;
    ASSERT_EQ(image.rgb.size(), 12u) << c.reason;
    EXPECT_EQ(summary::hex(pixel(image, 0, 0)), summary::hex(c.first)) << c.reason;
    EXPECT_EQ(summary::hex(pixel(image, 0, 1)), summary::hex(c.across)) << c.reason;
    EXPECT_EQ(summary::hex(pixel(image, 1, 0)), summary::hex(c.across)) << c.reason;
    EXPECT_EQ(summary::hex(pixel(image, 1, 1)), summary::hex(c.last)) << c.reason;
  }
}

TEST(HeatmapImage, OrderOneIsOnePixel) {
  const ColourScale scale{0, 1};
  // Even a max_side of 2048 must not enlarge a single cell, and 0.5 on [0, 1] is the middle of the
  // five stops.
  for (const std::int32_t max_side : {1, 2048}) {
    const std::vector<double> packed{0.5};
    const summary::HeatmapImage image =
        summary::heatmap_image(1, packed, std::vector<std::int32_t>{0}, scale, max_side);
    ASSERT_EQ(image.side, 1);
    EXPECT_EQ(image.bin, 1);
    ASSERT_EQ(image.rgb.size(), 3u);
    EXPECT_EQ(summary::hex(pixel(image, 0, 0)), summary::hex(stop2));
  }
}

// Random permutations and small integer entries (sums exact in any order),
// a few non-finite, against the mean of each pixel's cells taken one by one.
TEST(HeatmapImage, AgreesWithCellByCellMeans) {
  struct Case {
    std::int32_t n;
    std::int32_t max_side;
    std::int32_t bin;
    std::int32_t side;
  };
  const std::vector<Case> table{{23, 23, 1, 23}, {37, 8, 5, 8}, {64, 16, 4, 16}, {41, 3, 14, 3}, {30, 1, 30, 1}};
  // A fixed seed makes every run draw the same matrices and orders.
  std::mt19937 engine(20240611u);
  for (const Case& c : table) {
    Symmetric m(c.n);
    for (std::int32_t j = 0; j < c.n; ++j) {
      for (std::int32_t i = 0; i <= j; ++i) {
        // Draws run from 0 to 399. 0 gives NaN and 1 gives -Inf, each about once in 400 draws. Any
        // other draw gives draw % 9, from 0 to 8, which fits the scale [0, 8].
        const auto draw = static_cast<std::uint32_t>(engine() % 400u);
        m.set(i, j, draw == 0 ? nan : draw == 1 ? -inf : static_cast<double>(draw % 9u));
      }
    }
    std::vector<std::int32_t> order(static_cast<std::size_t>(c.n));
    for (std::int32_t k = 0; k < c.n; ++k) order[static_cast<std::size_t>(k)] = k;
    // A Fisher–Yates shuffle of 0 .. n-1, so order is a permutation.
    for (std::size_t k = order.size() - 1; k > 0; --k) std::swap(order[k], order[engine() % (k + 1)]);
    const ColourScale scale{0, 8};

    const summary::HeatmapImage image = summary::heatmap_image(c.n, m.packed(), order, scale, c.max_side);
    ASSERT_EQ(image.side, c.side) << "n " << c.n;
    ASSERT_EQ(image.bin, c.bin) << "n " << c.n;
    ASSERT_EQ(image.rgb.size(), static_cast<std::size_t>(c.side * c.side * 3)) << "n " << c.n;
    for (std::int32_t r = 0; r < c.side; ++r) {
      for (std::int32_t s = 0; s < c.side; ++s) {
        double sum = 0;
        std::int32_t count = 0;
        bool has_nan = false;
        bool has_inf = false;
        // A bin covers places r * bin up to but not including (r + 1) * bin, cut at n. For
        // example, with n = 37 and bin 5, the last bin holds only places 35 and 36.
        for (std::int32_t k = r * c.bin; k < std::min(c.n, (r + 1) * c.bin); ++k) {
          for (std::int32_t l = s * c.bin; l < std::min(c.n, (s + 1) * c.bin); ++l) {
            const double v = m.at(order[static_cast<std::size_t>(k)], order[static_cast<std::size_t>(l)]);
            // v != v holds only for NaN. Only -Inf is ever drawn, so no +Inf branch is needed.
            if (v != v) {
              has_nan = true;
            } else if (v == -inf) {
              has_inf = true;
            } else {
              sum += v;
              ++count;
            }
          }
        }
        // When neither flag is set, every cell of the bin was finite and the bin has at least one
        // cell, so count is never 0 here.
        const Rgb expected = has_nan   ? summary::nan_colour
                             : has_inf ? summary::inf_colour
                                       : scale.colour_of(sum / count);
        EXPECT_EQ(summary::hex(pixel(image, r, s)), summary::hex(expected))
            << "n " << c.n << " max_side " << c.max_side << " pixel " << r << ", " << s;
      }
    }
  }
}

TEST(HeatmapImage, ArgumentsThatDoNotFitGiveTheEmptyImage) {
  const std::vector<double> three{1, 2, 3};
  struct Case {
    const char* reason;
    std::int32_t n;
    std::vector<double> packed;
    std::vector<std::int32_t> order;
    std::int32_t max_side;
  };
  // A valid call needs packed to hold the whole triangle (3 entries for n = 2) and order to be a
  // permutation of 0 .. n-1 of length n. Each row breaks one of these, or makes n or max_side
  // zero.
  const std::vector<Case> table{
      {"n = 0", 0, {}, {}, 4},
      {"max_side = 0", 2, three, {0, 1}, 0},
      {"packed too short", 2, {1, 2}, {0, 1}, 4},
      {"order too short", 2, three, {0}, 4},
      {"order repeats a molecule", 2, three, {1, 1}, 4},
      {"order names a molecule beyond n", 2, three, {0, 2}, 4},
      {"order names a negative molecule", 2, three, {-1, 0}, 4},
  };
  for (const Case& c : table) {
    const summary::HeatmapImage image = summary::heatmap_image(c.n, c.packed, c.order, ColourScale{}, c.max_side);
    EXPECT_EQ(image.side, 0) << c.reason;
    EXPECT_TRUE(image.rgb.empty()) << c.reason;
  }
}

TEST(HeatmapBase64, RfcVectorsAndTheLastTwoLetters) {
  struct Case {
    std::string bytes;
    std::string text;
  };
  // RFC 4648, section 10, then 0xFB 0xFF: 111110 111111 1111(00) = 62 63 60.
  const std::vector<Case> table{
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {"\xFB\xFF", "+/8="},
  };
  for (const Case& c : table) {
    // Each char converts to its byte value, so "\xFB" becomes 251.
    const std::vector<std::uint8_t> bytes(c.bytes.begin(), c.bytes.end());
    EXPECT_EQ(summary::base64(bytes), c.text) << '"' << c.bytes << '"';
  }
}

// Base64 back to bytes; the text is trusted to be well formed.
std::vector<std::uint8_t> from_base64(const std::string& text) {
  const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::vector<std::uint8_t> bytes;
  std::uint32_t bits = 0;
  int held = 0;
  for (const char letter : text) {
    // Padding ends the data, so no letter after the first '=' is read.
    if (letter == '=') break;
    // Each letter adds 6 bits at the bottom. Older bits shift off the 32-bit word, which does no
    // harm because at most 13 held bits are ever read.
    bits = bits << 6 | static_cast<std::uint32_t>(alphabet.find(letter));
    held += 6;
    if (held >= 8) {
      held -= 8;
      // The top 8 of the held bits make the byte. For example, "Zg" gives 25, then 25 * 64 + 32 =
      // 1632 with 12 bits held; after taking 8, 4 remain, and 1632 >> 4 = 102 is 'f'.
      bytes.push_back(static_cast<std::uint8_t>(bits >> held));
    }
  }
  return bytes;
}

// The pixels decoded from the data URI, with their width and height.
struct Decoded {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgb;
};

Decoded decode(const std::string& uri) {
  const std::string prefix = "data:image/png;base64,";
  EXPECT_EQ(uri.compare(0, prefix.size(), prefix), 0);
  const std::vector<std::uint8_t> png = from_base64(uri.substr(prefix.size()));
  Decoded out;
  int channels = 0;
  stbi_uc* pixels =
      stbi_load_from_memory(png.data(), static_cast<int>(png.size()), &out.width, &out.height, &channels, 3);
  EXPECT_NE(pixels, nullptr) << stbi_failure_reason();
  if (pixels == nullptr) return out;
  EXPECT_EQ(channels, 3);
  // The product is widened before it is multiplied, and each pixel holds 3 bytes.
  out.rgb.assign(pixels, pixels + static_cast<std::ptrdiff_t>(out.width) * out.height * 3);
  stbi_image_free(pixels);
  return out;
}

TEST(HeatmapPng, DecodesToThePixelsAndRepeatsItsBytes) {
  summary::HeatmapImage tiny;
  tiny.side = 3;
  // Three by three pixels take 27 bytes.
  tiny.rgb = {0, 1,   2,   255, 254, 253, 10,  200, 30, 7,  7,  7,  0, 0,
              0, 255, 255, 255, 1,   128, 129, 90,  91, 92, 13, 14, 15};
  // A heatmap of some size: many rows of repeated colours, so the compressed
  // stream holds back-references as well as literals.
  std::mt19937 engine(7u);
  Symmetric m(200);
  for (std::int32_t j = 0; j < 200; ++j) {
    for (std::int32_t i = 0; i <= j; ++i) m.set(i, j, static_cast<double>(engine() % 50u));
  }
  std::vector<std::int32_t> order(200);
  // 77 and 200 share no factor, so k * 77 mod 200 visits every molecule once.
  for (std::int32_t k = 0; k < 200; ++k) order[static_cast<std::size_t>(k)] = (k * 77) % 200;
  // 200 molecules at max_side 100 give bins of 2 and a side of 100.
  const summary::HeatmapImage large = summary::heatmap_image(200, m.packed(), order, ColourScale{0, 49}, 100);
  ASSERT_EQ(large.side, 100);

  const summary::HeatmapImage* const images[] = {&tiny, &large};
  for (const summary::HeatmapImage* image : images) {
    const std::string uri = summary::png_data_uri(*image);
    const Decoded decoded = decode(uri);
    EXPECT_EQ(decoded.width, image->side);
    EXPECT_EQ(decoded.height, image->side);
    EXPECT_EQ(decoded.rgb, image->rgb);
    // A second call must give the same text, so the URI depends only on the pixels.
    EXPECT_EQ(summary::png_data_uri(*image), uri);
  }
}

TEST(HeatmapPng, NoPictureGivesNoUri) {
  EXPECT_EQ(summary::png_data_uri(summary::HeatmapImage{}), "");
  summary::HeatmapImage short_pixels;
  short_pixels.side = 2;
  // 11 bytes are one short of 2 * 2 * 3 = 12, so the picture is incomplete and no URI is made.
  short_pixels.rgb.assign(11, 0);
  EXPECT_EQ(summary::png_data_uri(short_pixels), "");
}

}  // namespace
