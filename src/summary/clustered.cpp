// The clustered heatmaps: the index matrix and the refinement's change of it drawn in one leaf order, each from
// its layout.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "driver/best_few.hpp"
#include "numerics/packed.hpp"
#include "summary/dendrogram.hpp"
#include "summary/figure.hpp"
#include "summary/heatmap.hpp"
#include "summary/heatmap_layout.hpp"
#include "summary/pairs.hpp"
#include "summary/sections.hpp"

namespace summary {
namespace {

using namespace heatmap_geometry;

// What one heatmap shows: the packed values behind its colours, their scale,
// its legend and each cell's tooltip.
struct HeatmapContent {
  const char* label;  // the SVG's aria-label
  // The matrix is packed, so a cell is read with numerics::packed_element(values, i, j) for
  // molecule indices, and the same span is handed to heatmap_image when the heatmap is drawn as a
  // picture.
  std::span<const double> values;
  ColourScale scale;
  std::vector<std::pair<double, std::string>> bar_labels;          // (place from the bottom in [0, 1], text)
  std::vector<std::pair<Rgb, std::string>> swatches;               // values outside the scale
  std::function<std::string(std::int32_t, std::int32_t)> tooltip;  // of molecules i, j (0-based)
};

// Weights the channels with the Rec. 709 luma coefficients; named_cells writes a cell's value in
// the default dark text when this is true and adds class "light" otherwise.
bool dark_text_on(Rgb fill) {
  const double luminance = 0.2126 * fill.r + 0.7152 * fill.g + 0.0722 * fill.b;
  return luminance >= dark_text_luminance;
}

// The gradient runs from y1=1 to y2=0, so the first stop sits at the bottom of the bar. Its id
// follows marks_above, which gives the index scale and the change scale different ids.
void colour_bar(Page& page, const HeatmapContent& content, const HeatmapLayout& at) {
  const std::string id = content.scale.marks_above ? "index-scale" : "change-scale";
  page << "<defs><linearGradient id=\"" << id << "\" x1=\"0\" y1=\"1\" x2=\"0\" y2=\"0\">";
  const std::span<const Rgb> stops = content.scale.stops;
  for (std::size_t k = 0; k < stops.size(); ++k) {
    // Stops are spread evenly: with five stops the offsets are 0, 0.25, 0.5, 0.75 and 1.
    page << "<stop offset=\"" << exact(static_cast<double>(k) / static_cast<double>(stops.size() - 1))
         << "\" stop-color=\"" << hex(stops[k]) << "\"/>";
  }
  page << "</linearGradient></defs>\n<g class=\"colour-scale\" data-low=\"" << exact(content.scale.low)
       << "\" data-high=\"" << exact(content.scale.high) << "\"";
  // Only a scale that marks values above it records their colour on the group.
  if (content.scale.marks_above) page << " data-above=\"" << hex(above_colour) << "\"";
  page << "><rect x=\"" << coordinate(at.bar_x) << "\" y=\"" << coordinate(at.bar_y) << "\" width=\""
       << coordinate(bar_width) << "\" height=\"" << coordinate(bar_height) << "\" fill=\"url(#" << id
       << ")\" stroke=\"#333\"/>\n";
  const auto label = [&](double y, const std::string& text) {
    page << "<line x1=\"" << coordinate(at.bar_x + bar_width) << "\" x2=\"" << coordinate(at.bar_x + bar_width + 4)
         << "\" y1=\"" << coordinate(y) << "\" y2=\"" << coordinate(y) << "\" stroke=\"#333\"/><text x=\""
         << coordinate(at.bar_x + bar_width + 6) << "\" y=\"" << coordinate(y + 4) << "\">" << text << "</text>\n";
  };
  // A label's place counts up from the bottom, so place 1 lands on bar_y (the top edge) and place
  // 0 on bar_y + bar_height.
  for (const auto& [place, text] : content.bar_labels) label(at.bar_y + bar_height * (1.0 - place), text);
  // Swatches stack below the bar, each swatch_pitch lower than the one before.
  double swatch = at.bar_y + bar_height + swatch_top_gap;
  for (const auto& [colour, text] : content.swatches) {
    page << "<rect class=\"swatch\" x=\"" << coordinate(at.bar_x) << "\" y=\"" << coordinate(swatch) << "\" width=\""
         << coordinate(bar_width) << "\" height=\"" << coordinate(swatch_height) << "\" fill=\"" << hex(colour)
         << "\" stroke=\"#333\"/><text x=\"" << coordinate(at.bar_x + bar_width + 6) << "\" y=\""
         << coordinate(swatch + swatch_height / 2 + 4) << "\">" << text << "</text>\n";
    swatch += swatch_pitch;
  }
  page << "</g>\n";
}

// Row r and column col are positions in the leaf order, and tree.leaves maps them to the molecules
// i and j whose value and tooltip the cell shows. It closes the "cells" group that draw_heatmap
// opened.
void named_cells(Page& page, const driver::RunSummary& run, const Dendrogram& tree, const HeatmapContent& content,
                 const HeatmapLayout& at) {
  const std::int32_t n = run.n;
  // The value texts are gathered apart and written after every rect, in their own group with
  // pointer events off, so they are drawn over the cells and the cells' tooltips still answer
  // under them.
  std::string written;  // the values' texts, drawn over all the cells
  for (std::int32_t r = 0; r < n; ++r) {
    const auto i = tree.leaves[static_cast<std::size_t>(r)];
    for (std::int32_t col = 0; col < n; ++col) {
      const auto j = tree.leaves[static_cast<std::size_t>(col)];
      const double value = numerics::packed_element(content.values, i, j);
      const Rgb fill = content.scale.colour_of(value);
      const double x = at.matrix_left + col * at.pitch;
      const double y = at.matrix_top + r * at.pitch;
      page << "<rect x=\"" << coordinate(x) << "\" y=\"" << coordinate(y) << "\" width=\"" << std::to_string(at.pitch)
           << "\" height=\"" << std::to_string(at.pitch) << "\" fill=\"" << hex(fill) << "\"><title>"
           << content.tooltip(i, j) << "</title></rect>\n";
      if (at.written) {
        written += "<text x=\"" + coordinate(x + at.pitch / 2.0) + "\" y=\"" + coordinate(y + at.pitch / 2.0) + "\"" +
                   (dark_text_on(fill) ? "" : " class=\"light\"") + ">" + fixed(value, written_decimals) + "</text>\n";
      }
    }
  }
  page << "</g>\n";
  if (at.written) {
    page << "<g class=\"values\" font-size=\"" << coordinate(at.value_font) << "\" pointer-events=\"none\">\n"
         << written << "</g>\n";
  }
  page << "<g class=\"names\" font-size=\"" << coordinate(at.name_font) << "\">\n";
  for (std::int32_t r = 0; r < n; ++r) {
    const std::string name =
        isolated(run.names[static_cast<std::size_t>(tree.leaves[static_cast<std::size_t>(r)])], axis_name_length);
    // Shifting the baseline by 0.35 of the font size sets the text roughly centred on its row.
    const double along = at.matrix_top + (r + 0.5) * at.pitch + at.name_font * 0.35;
    page << "<text x=\"" << coordinate(at.matrix_left + at.side + names_gap) << "\" y=\"" << coordinate(along) << "\">"
         << name << "</text>\n";
    // The same name is written again, turned 90 degrees, below its column, with the same 0.35
    // shift now along x.
    const double column = at.matrix_left + (r + 0.5) * at.pitch - at.name_font * 0.35;
    const double below = at.matrix_top + at.side + names_gap;
    page << "<text transform=\"translate(" << coordinate(column) << "," << coordinate(below) << ") rotate(90)\">"
         << name << "</text>\n";
  }
  page << "</g>\n";
}

// Writes the rest of the "cells" group's opening tag, which draw_heatmap leaves unclosed, then the
// picture, then the closing tag.
void picture_cells(Page& page, const HeatmapImage& image, const std::string& uri, const HeatmapLayout& at) {
  // Without the picture (the encoder failed) the frame stays empty and says so.
  page << " data-bin=\"" << std::to_string(image.bin) << "\" data-pixels=\"" << std::to_string(image.side) << "\">\n";
  if (uri.empty()) {
    page << "<rect x=\"" << coordinate(at.matrix_left) << "\" y=\"" << coordinate(at.matrix_top) << "\" width=\""
         << coordinate(at.side) << "\" height=\"" << coordinate(at.side)
         << "\" fill=\"none\" stroke=\"#333\"/><text x=\"" << coordinate(at.matrix_left + 10) << "\" y=\""
         << coordinate(at.matrix_top + 20) << "\">The picture could not be encoded.</text>\n";
  } else {
    page << "<image" << (at.enlarged ? " class=\"enlarged\"" : "") << " x=\"" << coordinate(at.matrix_left) << "\" y=\""
         << coordinate(at.matrix_top) << "\" width=\"" << exact(at.side) << "\" height=\"" << exact(at.side)
         << "\" preserveAspectRatio=\"none\" href=\"" << uri << "\"/>\n";
  }
  page << "</g>\n";
}

// One heatmap: the dendrogram, the cells (or the picture), the colour bar;
// then the links that save it as `name`.svg (and its picture as `name`.png).
void draw_heatmap(Page& page, const driver::RunSummary& run, const Dendrogram& tree, const HeatmapContent& content,
                  const HeatmapLayout& at, const HeatmapImage& image, std::string_view name) {
  // A PNG is encoded only for a picture layout; an empty uri then tells picture_cells and
  // show_figure that there is no picture.
  const std::string uri = at.named ? std::string() : png_data_uri(image);
  Figure figure;
  Page& svg = figure.page();
  svg << "<svg class=\"heatmap\" xmlns=\"http://www.w3.org/2000/svg\" width=\"" << coordinate(at.width)
      << "\" height=\"" << coordinate(at.height) << "\" viewBox=\"0 0 " << coordinate(at.width) << " "
      << coordinate(at.height) << "\" role=\"img\" aria-label=\"" << content.label << "\">\n"
      << figure_style;
  // The tree sits left of the matrix, with its first leaf at the centre of the first row, so each
  // leaf lines up with its row.
  draw_dendrogram(
      svg, tree, run.n,
      TreePlace{at.matrix_left - tree_gap, dendrogram_width, at.matrix_top + at.row_pitch / 2, at.row_pitch});
  svg << "<g class=\"cells\" data-order=\"";
  // The order is written as 1-based molecule numbers, one for each leaf.
  for (std::size_t r = 0; r < tree.leaves.size(); ++r) {
    svg << (r == 0 ? "" : " ") << std::to_string(tree.leaves[r] + 1);
  }
  svg << "\"";
  // The named branch closes the group's tag here, while picture_cells adds attributes to it first.
  if (at.named) {
    svg << ">\n";
    named_cells(svg, run, tree, content, at);
  } else {
    picture_cells(svg, image, uri, at);
  }
  colour_bar(svg, content, at);
  svg << "</svg>\n";
  show_figure(page, figure, name, uri);
}

// The layout of the run's heatmaps and, when they are pictures, the picture
// of the values in the leaf order.
struct Drawing {
  HeatmapLayout layout;
  HeatmapImage image;
};

// Named cells are chosen whenever named_pitch finds a pitch above zero for this n and the longest
// shown name; otherwise the values are rendered into an image of at most max_side pixels a side.
// In the named case the image keeps its default value.
Drawing drawing_of(const driver::RunSummary& run, const Dendrogram& tree, const HeatmapContent& content,
                   std::int32_t max_side) {
  std::size_t longest_name = 0;
  for (const std::string& name : run.names) longest_name = std::max(longest_name, shown_length(name, axis_name_length));
  Drawing drawing;
  const std::int32_t pitch = named_pitch(run.n, longest_name);
  if (pitch > 0) {
    drawing.layout = named_layout(run.n, pitch, longest_name);
  } else {
    drawing.image = heatmap_image(run.n, content.values, tree.leaves, content.scale, max_side);
    drawing.layout = picture_layout(run.n, drawing.image.side);
  }
  return drawing;
}

void picture_words(Page& page, const Drawing& drawing) {
  // Named heatmaps need no words about pixels.
  if (drawing.layout.named) return;
  page << "<p>";
  if (drawing.image.bin > 1) {
    page << "The matrix has more rows than the picture has pixels: each pixel shows the mean of a block of "
         << std::to_string(drawing.image.bin) << " x " << std::to_string(drawing.image.bin)
         << " cells (a block holding NaN shows as NaN, else one holding an infinity as Inf). ";
  } else {
    page << "One pixel for each cell; the molecules are too many to name on the axes. ";
  }
  // A picture of 2000 pixels shown on a side of 1000 gives a shrink of 2, written as "1/2".
  const double shrink = drawing.layout.picture_side / drawing.layout.side;
  if (shrink > 1.0) {
    page << "The picture, " << std::to_string(drawing.layout.picture_side) << " pixels a side, is shown at 1/"
         << readable(shrink, 3) << " of its size; zoom the page in by that factor to see each of its pixels.";
  }
  page << "</p>\n";
}

// Counts only pairs i < j, skipping the diagonal and values that are not finite; with n = 3 it
// visits (0,1), (0,2) and (1,2).
std::int64_t count_above_one(std::int32_t n, std::span<const double> c) {
  std::int64_t above = 0;
  for (std::int64_t j = 1; j < n; ++j) {
    for (std::int64_t i = 0; i < j; ++i) {
      const double v = numerics::packed_element(c, i, j);
      above += std::isfinite(v) && v > 1.0 ? 1 : 0;
    }
  }
  return above;
}

// Builds the index heatmap's content and layout, writes the section's text from the same figures,
// then draws the heatmap.
void index_section(Page& page, const driver::RunSummary& run, const Clustering& clustering) {
  const ColourScale scale = index_scale(run.c);
  const std::int64_t above = count_above_one(run.n, run.c);
  bool has_nan = false;
  bool has_inf = false;
  // The scan covers every packed entry, the diagonal included, so a non-finite value anywhere adds
  // its swatch.
  for (const double v : run.c) {
    has_nan = has_nan || std::isnan(v);
    has_inf = has_inf || std::isinf(v);
  }
  HeatmapContent content{"Clustered heatmap of the similarity index matrix", run.c, scale, {}, {}, nullptr};
  content.bar_labels = {
      {1.0, "1 (a molecule with itself)"}, {0.5, readable(scale.low / 2 + 0.5, 4)}, {0.0, readable(scale.low, 4)}};
  if (above > 0) {
    content.swatches.emplace_back(above_colour,
                                  "above 1: " + std::to_string(above) + (above == 1 ? " pair" : " pairs"));
  }
  if (has_inf) content.swatches.emplace_back(inf_colour, "Inf (either sign)");
  if (has_nan) content.swatches.emplace_back(nan_colour, "NaN");
  // The lambda holds run by reference; it is called only while the heatmap is drawn inside this
  // function, when run is still alive.
  content.tooltip = [&](std::int32_t i, std::int32_t j) {
    return isolated(run.names[static_cast<std::size_t>(i)], shown_name_length) + " / " +
           isolated(run.names[static_cast<std::size_t>(j)], shown_name_length) + ": " +
           exact(numerics::packed_element(run.c, i, j));
  };
  const Drawing drawing = drawing_of(run, clustering.tree, content, heatmap_max_side);

  // The diagonal is included, so any entry below 1 makes the text speak of the smallest index.
  const bool below_one = std::any_of(run.c.begin(), run.c.end(), [](double v) { return v < 1.0; });
  page << "<section id=\"heatmap\">\n<h2>Similarity index matrix, clustered</h2>\n"
          "<p>Each cell is the index C(i,j) of two molecules on the colour scale at the right, which runs from "
       << (below_one ? "the smallest index, " : "") << readable(scale.low, 4)
       << " up to 1, the index of a molecule with itself: the diagonal is the top colour, yellow, and the closer a "
          "cell comes to it, the more alike the two molecules. ";
  if (above > 0) {
    page << "The index of two distinct molecules cannot exceed 1; the " << std::to_string(above)
         << (above == 1 ? " pair whose index the refinement has put above 1 is"
                        : " pairs whose index the refinement "
                          "has put above 1 are")
         << " red, a colour of its own outside the scale, so that no such pair passes for a very similar one. ";
  } else {
    page << "No index is above 1. ";
  }
  page << "Rows and columns follow the leaves of the dendrogram at the left: an average-linkage clustering (UPGMA) "
          "with the distance sqrt(2 - 2 C(i,j)), the distance between the two molecules' unit-normalised density "
          "functions";
  // With a largest index of 1.2, a pair at 1.1 gets sqrt(2.4 - 2.2), about 0.447, and the pair at
  // 1.2 gets 0, where measuring from 1 would give both 0.
  if (clustering.top > 1.0) {
    page << ", here measured from the largest index, " << readable(clustering.top) << ", instead of from 1: sqrt(2 x "
         << readable(clustering.top)
         << " - 2 C(i,j)), so that the pairs above 1 keep their order instead of all joining at distance 0";
  }
  page << ". Groups of molecules alike among themselves, where there are any, show as bright squares along the "
          "diagonal, joined low in the dendrogram.";
  // cluster counts these pairs and gives each the largest finite distance.
  if (clustering.not_finite_pairs > 0) {
    page << " " << std::to_string(clustering.not_finite_pairs)
         << (clustering.not_finite_pairs == 1 ? " pair has" : " pairs have")
         << " an index that is not finite; the clustering gives such a pair the largest distance among the "
            "others.";
  }
  page << "</p>\n";
  picture_words(page, drawing);
  draw_heatmap(page, run, clustering.tree, content, drawing.layout, drawing.image, "heatmap");
  page << "</section>\n";
}

// Pairs in the table of the pairs the refinement moved most.
constexpr std::size_t moved_pairs = 10;

// The change of every pair i < j with a finite change is handed to driver::keep_best by its
// absolute size, capped at moved_pairs, with larger sizes ranked first. The rows then show the
// input's index, the refined one and the signed change, in the order of headings.
void moved_table(Page& page, const driver::RunSummary& run, std::span<const double> change) {
  struct Moved {
    double size;
    std::int64_t i;
    std::int64_t j;
  };
  std::vector<Moved> most;
  for (std::int64_t j = 1; j < run.n; ++j) {
    for (std::int64_t i = 0; i < j; ++i) {
      const double d = numerics::packed_element(change, i, j);
      // A NaN or infinite change would outrank every finite one by size, so such pairs are left
      // out of the table.
      if (!std::isfinite(d)) continue;
      driver::keep_best(most, Moved{std::fabs(d), i, j}, moved_pairs,
                        [](const Moved& a, const Moved& b) { return a.size > b.size; });
    }
  }
  std::vector<PairRow> rows;
  for (const Moved& moved : most) {
    rows.push_back(
        {moved.i,
         moved.j,
         {numerics::packed_element(run.input_c, moved.i, moved.j), numerics::packed_element(run.c, moved.i, moved.j),
          numerics::packed_element(change, moved.i, moved.j)}});
  }
  static constexpr std::string_view headings[] = {"Input's index", "Refined index", "Change"};
  pair_table(page, run.names, "The pairs the refinement moved most", headings, rows);
}

// Builds the change heatmap and the table of the most moved pairs. It uses the clustering of the
// refined index, so the cells follow the index heatmap's leaf order.
void change_section(Page& page, const driver::RunSummary& run, const Clustering& clustering) {
  page << "<section id=\"change\">\n<h2>What the refinement changed</h2>\n";
  // With fewer than two molecules the section holds only its heading and this sentence.
  if (run.n < 2) {
    page << "<p>One molecule: there are no pairs.</p>\n</section>\n";
    return;
  }
  std::vector<double> change(run.c.size());
  // Subtracts entry by entry, so run.c and run.input_c must share one packed layout and one size.
  for (std::size_t k = 0; k < change.size(); ++k) change[k] = run.c[k] - run.input_c[k];
  const ColourScale scale = change_scale(change);
  HeatmapContent content{"Change of the similarity index by the refinement", change, scale, {}, {}, nullptr};
  // The bar's top and bottom are scale.high and scale.low, with 0 at the middle.
  content.bar_labels = {{1.0, "+" + readable(scale.high, 4) + " (raised)"},
                        {0.5, "0 (unchanged)"},
                        {0.0, readable(scale.low, 4) + " (lowered)"}};
  bool has_nan = false;
  bool has_inf = false;
  for (const double v : change) {
    has_nan = has_nan || std::isnan(v);
    has_inf = has_inf || std::isinf(v);
  }
  if (has_inf) content.swatches.emplace_back(inf_colour, "Inf (either sign)");
  if (has_nan) content.swatches.emplace_back(nan_colour, "NaN");
  content.tooltip = [&](std::int32_t i, std::int32_t j) {
    return isolated(run.names[static_cast<std::size_t>(i)], shown_name_length) + " / " +
           isolated(run.names[static_cast<std::size_t>(j)], shown_name_length) + ": " +
           exact(numerics::packed_element(run.input_c, i, j)) + " to " + exact(numerics::packed_element(run.c, i, j));
  };
  // change_max_side, not heatmap_max_side, bounds this picture.
  const Drawing drawing = drawing_of(run, clustering.tree, content, change_max_side);
  page << "<p>Each cell is the refined index less the input's, C(i,j) - C<sub>input</sub>(i,j), where "
          "C<sub>input</sub> is the index matrix of the input Z with the same normalisation, Z(i,j) / sqrt(Z(i,i) "
          "Z(j,j)); rows and columns in the leaf order of the heatmap above. The scale is symmetric about 0 and "
          "reaches the largest change, "
       << readable(scale.high, 4)
       << ": red cells are pairs the refinement made more similar, blue ones less, near white ones it left "
          "about as they were. Each cell's tooltip gives both indices.</p>\n";
  picture_words(page, drawing);
  draw_heatmap(page, run, clustering.tree, content, drawing.layout, drawing.image, "change");
  moved_table(page, run, change);
  page << "</section>\n";
}

}  // namespace

// The clustering is computed once and shared, so both heatmaps draw the same tree in the same leaf
// order; the index section comes first on the page.
void heatmap_sections(Page& page, const driver::RunSummary& run) {
  const Clustering clustering = cluster(run.n, run.c);
  index_section(page, run, clustering);
  change_section(page, run, clustering);
}

}  // namespace summary
