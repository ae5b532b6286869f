// The map section: the molecules at their classical principal coordinates, from the double-centred index matrix.
#include <algorithm>
#include <cmath>
#include <span>
#include <string>
#include <vector>

#include "numerics/spectrum_counts.hpp"
#include "summary/axes.hpp"
#include "summary/figure.hpp"
#include "summary/principal.hpp"
#include "summary/sections.hpp"

namespace summary {
namespace {

// The SVG and its square frame, in pixels: room at the left for the tick
// values and the title of axis 2, below for those of axis 1.
constexpr double frame_left = 72.0;
constexpr double frame_top = 10.0;
constexpr double frame_side = 560.0;
constexpr double map_width = frame_left + frame_side + 10.0;
constexpr double map_height = frame_top + frame_side + 52.0;
// The points fill this share of the frame's half side about their centre.
constexpr double fill = 1.0 / 1.05;
// Intervals between ticks the step aims at on each axis.
constexpr int tick_intervals = 6;
// A label's size at the page's 11 px font.
constexpr double char_width = 6.2;
constexpr double line_height = 11.0;
constexpr double label_gap = 5.0;

// Where the map puts coordinates: one scale for both axes, centred on the
// points, so that distances on the map are distances in the plane.
struct MapLayout {
  double centre[2] = {0.0, 0.0};
  double reach = 1.0;  // half the larger extent of the points, in coordinates
  double scale() const { return frame_side / 2.0 * fill / reach; }
  // Divided by reach first: reach may be so small that the scale overflows.
  double px(double v) const {
    return frame_left + frame_side / 2.0 + (v - centre[0]) / reach * (frame_side / 2.0 * fill);
  }
  double py(double v) const {
    return frame_top + frame_side / 2.0 - (v - centre[1]) / reach * (frame_side / 2.0 * fill);
  }
  // The coordinates at the frame's edges.
  double low(int a) const { return centre[a] - reach / fill; }
  double high(int a) const { return centre[a] + reach / fill; }
};

MapLayout layout_of(const std::vector<double>& x, const std::vector<double>& y) {
  MapLayout layout;
  const auto [x_low, x_high] = std::minmax_element(x.begin(), x.end());
  const auto [y_low, y_high] = std::minmax_element(y.begin(), y.end());
  layout.centre[0] = *x_low / 2 + *x_high / 2;
  layout.centre[1] = *y_low / 2 + *y_high / 2;
  layout.reach = std::max(*x_high / 2 - *x_low / 2, *y_high / 2 - *y_low / 2);
  if (!(layout.reach > 0.0)) layout.reach = std::max({std::fabs(*x_low), std::fabs(*y_low), 1.0});
  return layout;
}

// A label's box in the SVG.
struct Box {
  double left, top, right, bottom;
  bool meets(const Box& other) const {
    return left < other.right && other.left < right && top < other.bottom && other.top < bottom;
  }
};

// Each name beside its point: right, left, above or below, the first place
// that meets no label placed before and no other point and stays inside the
// frame; a name with no free place is left out (its point still names it when
// the pointer rests on it).
void labels(Page& page, std::span<const std::string> names, const std::vector<double>& x, const std::vector<double>& y,
            const MapLayout& at) {
  std::vector<Box> placed;
  std::vector<Box> points;
  for (std::size_t i = 0; i < names.size(); ++i)
    points.push_back({at.px(x[i]) - 3, at.py(y[i]) - 3, at.px(x[i]) + 3, at.py(y[i]) + 3});
  page << "<g class=\"labels\">\n";
  for (std::size_t i = 0; i < names.size(); ++i) {
    const double width = char_width * static_cast<double>(shown_length(names[i], axis_name_length));
    const double cx = at.px(x[i]);
    const double cy = at.py(y[i]);
    const Box candidates[] = {{cx + label_gap, cy - line_height / 2, cx + label_gap + width, cy + line_height / 2},
                              {cx - label_gap - width, cy - line_height / 2, cx - label_gap, cy + line_height / 2},
                              {cx - width / 2, cy - label_gap - line_height, cx + width / 2, cy - label_gap},
                              {cx - width / 2, cy + label_gap, cx + width / 2, cy + label_gap + line_height}};
    for (const Box& box : candidates) {
      const auto meets = [&](const Box& other) { return box.meets(other); };
      bool free = box.left >= frame_left && box.top >= frame_top && box.right <= frame_left + frame_side &&
                  box.bottom <= frame_top + frame_side && std::none_of(placed.begin(), placed.end(), meets);
      for (std::size_t k = 0; free && k < points.size(); ++k) free = k == i || !box.meets(points[k]);
      if (!free) continue;
      placed.push_back(box);
      page << "<text x=\"" << coordinate(box.left) << "\" y=\"" << coordinate(box.bottom - 2) << "\">"
           << isolated(names[i], axis_name_length) << "</text>\n";
      break;
    }
  }
  page << "</g>\n";
}

// Tick values on both axes at one step (the axes share their scale), with the
// grid lines through them and the zero lines darker.
void ticks(Page& page, const MapLayout& at) {
  const double step = tick_step(at.high(0) - at.low(0), tick_intervals);
  const double right = frame_left + frame_side;
  const double bottom = frame_top + frame_side;
  page << "<g class=\"ticks\" data-step=\"" << exact(step) << "\">\n";
  for (int a = 0; a < 2; ++a) {
    const double first = std::ceil(at.low(a) / step);
    const double last = std::floor(at.high(a) / step);
    for (double k = first; k <= last; ++k) {
      const double v = k * step;
      const char* kind = k == 0.0 ? "axis" : "grid";
      const std::string value = readable(v, 3);
      if (a == 0) {
        const std::string x = coordinate(at.px(v));
        page << "<g class=\"tick x\" data-value=\"" << exact(v) << "\"><line class=\"" << kind << "\" x1=\"" << x
             << "\" x2=\"" << x << "\" y1=\"" << coordinate(frame_top) << "\" y2=\"" << coordinate(bottom + 4)
             << "\"/><text class=\"xtitle\" x=\"" << x << "\" y=\"" << coordinate(bottom + 16) << "\">" << value
             << "</text></g>\n";
      } else {
        const std::string y = coordinate(at.py(v));
        page << "<g class=\"tick y\" data-value=\"" << exact(v) << "\"><line class=\"" << kind << "\" x1=\""
             << coordinate(frame_left - 4) << "\" x2=\"" << coordinate(right) << "\" y1=\"" << y << "\" y2=\"" << y
             << "\"/><text class=\"ylabel\" x=\"" << coordinate(frame_left - 6) << "\" y=\"" << y << "\">" << value
             << "</text></g>\n";
      }
    }
  }
  page << "</g>\n";
}

// What B's spectrum says: the positive eigenvalues' sum (the spread the map
// shares out) and its negative ones, which no arrangement of points shows.
struct Spread {
  bool known = false;
  double positive_sum = 0.0;
  std::size_t negative = 0;
  double negative_sum = 0.0;
};

Spread spread_of(const std::vector<double>& spectrum) {
  Spread spread;
  if (spectrum.empty()) return spread;
  const numerics::SpectrumCounts counts = numerics::spectrum_counts(spectrum);
  spread.known = true;
  spread.negative = counts.negative;
  for (const double e : spectrum) {
    if (e > counts.tolerance) spread.positive_sum += e;
    if (e < -counts.tolerance) spread.negative_sum += e;
  }
  return spread;
}

std::string share(double value, const Spread& spread) {
  if (!spread.known || !(spread.positive_sum > 0.0) || !(value > 0.0)) return "";
  return readable(100.0 * (value / spread.positive_sum), 3) + "% of the positive eigenvalues, ";
}

void words(Page& page, const PrincipalAxes& axes, const Spread& spread, std::int32_t n) {
  page << "<p>Each point is a molecule at its classical principal coordinates: the distances sqrt(2 - 2 C(i,j)) of "
          "the clustering above, laid out in a plane. They are the two leading eigenvectors of the double-centred "
          "index matrix B = J C J (J = I - 11'/N), each scaled by the square root of its eigenvalue (0 for one "
          "that is not positive); the coordinates sum to zero on each axis, and one scale serves both axes. "
          "Molecules close together on the map are similar; how much of the whole spread the plane shows is the "
          "share of the axes.";
  if (!spread.known) {
    page << " The whole spectrum of B, and with it the shares, is computed up to " << std::to_string(spectrum_limit)
         << " molecules; this run has " << std::to_string(n) << ".";
  } else {
    const double shown = std::max(axes.values[0], 0.0) + std::max(axes.values[1], 0.0);
    if (spread.positive_sum > 0.0) {
      page << " The two axes show " << readable(100.0 * (shown / spread.positive_sum), 3)
           << "% of the sum of B's positive eigenvalues (" << readable(spread.positive_sum) << ").";
    }
    if (spread.negative == 0) {
      page << " B has no negative eigenvalue: the distances are those of points in a space of some dimension.";
    } else {
      page << " B has " << std::to_string(spread.negative)
           << (spread.negative == 1 ? " negative eigenvalue" : " negative eigenvalues") << " (their sum "
           << readable(spread.negative_sum)
           << "): no arrangement of points in any dimension has exactly these distances, and the map, drawn from the "
              "positive ones, leaves that part out.";
    }
  }
  page << "</p>\n";
}

}  // namespace

void map_section(Page& page, const driver::RunSummary& run) {
  page << "<section id=\"map\">\n<h2>Map of the molecules</h2>\n";
  std::int64_t not_finite = 0;
  for (const double v : run.c) not_finite += std::isfinite(v) ? 0 : 1;
  if (not_finite > 0) {
    page << "<p>No map: the index matrix holds " << std::to_string(not_finite)
         << (not_finite == 1 ? " entry" : " entries")
         << " that are not finite (Inf or NaN), and its eigenvectors are not defined.</p>\n</section>\n";
    return;
  }
  const PrincipalCoordinates principal = principal_coordinates(run.n, run.c);
  const PrincipalAxes& axes = principal.axes;
  if (axes.vectors[0].empty()) {
    page << "<p>No map: the eigenvectors of the centred index matrix did not converge.</p>\n</section>\n";
    return;
  }
  const auto n = static_cast<std::size_t>(run.n);
  std::vector<double> x(n);
  std::vector<double> y(n);
  for (std::size_t i = 0; i < n; ++i) {
    x[i] = map_coordinate(axes, 0, i);
    y[i] = map_coordinate(axes, 1, i);
  }
  const MapLayout at = layout_of(x, y);
  const Spread spread = spread_of(principal.spectrum);
  words(page, axes, spread, run.n);

  Figure figure;
  Page& svg = figure.page();
  svg << "<svg class=\"map\" xmlns=\"http://www.w3.org/2000/svg\" width=\"" << coordinate(map_width) << "\" height=\""
      << coordinate(map_height) << "\" viewBox=\"0 0 " << coordinate(map_width) << " " << coordinate(map_height)
      << "\" role=\"img\" aria-label=\"Map of the molecules at their principal coordinates\" data-scale=\""
      << exact(at.scale()) << "\" data-values=\"" << exact(axes.values[0]) << " " << exact(axes.values[1])
      << "\" data-negative=\"" << (spread.known ? std::to_string(spread.negative) : std::string("unknown")) << "\">\n"
      << figure_style;
  ticks(svg, at);
  svg << "<rect class=\"frame\" x=\"" << coordinate(frame_left) << "\" y=\"" << coordinate(frame_top) << "\" width=\""
      << coordinate(frame_side) << "\" height=\"" << coordinate(frame_side) << "\" fill=\"none\"/>\n";
  svg << "<text class=\"xtitle\" x=\"" << coordinate(frame_left + frame_side / 2) << "\" y=\""
      << coordinate(map_height - 8) << "\">axis 1: " << share(axes.values[0], spread) << "eigenvalue "
      << readable(axes.values[0]) << "</text>\n"
      << "<text class=\"xtitle\" transform=\"translate(14," << coordinate(frame_top + frame_side / 2)
      << ") rotate(-90)\">axis 2: " << share(axes.values[1], spread) << "eigenvalue " << readable(axes.values[1])
      << "</text>\n<g class=\"points\">\n";
  const char* radius = run.n > 1000 ? "2" : "3.5";
  for (std::size_t i = 0; i < n; ++i) {
    svg << "<circle cx=\"" << coordinate(at.px(x[i])) << "\" cy=\"" << coordinate(at.py(y[i])) << "\" r=\"" << radius
        << "\" data-x=\"" << exact(x[i]) << "\" data-y=\"" << exact(y[i]) << "\"><title>"
        << isolated(run.names[i], shown_name_length) << "</title></circle>\n";
  }
  svg << "</g>\n";
  if (run.n <= named_order_limit) labels(svg, run.names, x, y, at);
  svg << "</svg>\n";
  show_figure(page, figure, "map");
  page << "</section>\n";
}

}  // namespace summary
