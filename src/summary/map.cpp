// The map section: the molecules at their principal coordinates on the index matrix's two leading eigenvectors.
#include <algorithm>
#include <cmath>
#include <span>
#include <string>
#include <vector>

#include "summary/principal.hpp"
#include "summary/sections.hpp"

namespace summary {
namespace {

constexpr double size = 640.0;
constexpr double inset = 50.0;  // room for the axis titles

// A label's box in the SVG, from its text's length at the page's 11 px font.
struct Box {
  double left, top, right, bottom;
  bool meets(const Box& other) const {
    return left < other.right && other.left < right && top < other.bottom && other.top < bottom;
  }
};

// Each name beside its point: right, left, above or below, the first place
// that meets no label placed before and no other point; a name with no free
// place is left out (its point still names it when the pointer rests on it).
template <typename X, typename Y>
void labels(Page& page, std::span<const std::string> names, const std::vector<double>& x, const std::vector<double>& y,
            X px, Y py) {
  constexpr double char_width = 6.2;
  constexpr double line = 11.0;
  constexpr double gap = 5.0;
  std::vector<Box> placed;
  std::vector<Box> points;
  for (std::size_t i = 0; i < names.size(); ++i)
    points.push_back({px(x[i]) - 3, py(y[i]) - 3, px(x[i]) + 3, py(y[i]) + 3});
  page << "<g class=\"labels\">\n";
  for (std::size_t i = 0; i < names.size(); ++i) {
    const double width = char_width * static_cast<double>(shown_length(names[i], axis_name_length));
    const double cx = px(x[i]);
    const double cy = py(y[i]);
    const Box candidates[] = {{cx + gap, cy - line / 2, cx + gap + width, cy + line / 2},
                              {cx - gap - width, cy - line / 2, cx - gap, cy + line / 2},
                              {cx - width / 2, cy - gap - line, cx + width / 2, cy - gap},
                              {cx - width / 2, cy + gap, cx + width / 2, cy + gap + line}};
    for (const Box& box : candidates) {
      const auto meets = [&](const Box& other) { return box.meets(other); };
      bool free = box.left >= 0 && box.top >= 0 && box.right <= size && box.bottom <= size &&
                  std::none_of(placed.begin(), placed.end(), meets);
      for (std::size_t k = 0; free && k < points.size(); ++k) free = k == i || !box.meets(points[k]);
      if (!free) continue;
      placed.push_back(box);
      page << "<text x=\"" << coordinate(box.left) << "\" y=\"" << coordinate(box.bottom - 2) << "\">"
           << escaped(names[i], axis_name_length) << "</text>\n";
      break;
    }
  }
  page << "</g>\n";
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
  const PrincipalAxes axes = leading_eigenpairs(run.n, run.c);
  if (axes.vectors[0].empty()) {
    page << "<p>No map: the eigenvectors of the index matrix did not converge.</p>\n</section>\n";
    return;
  }
  const auto n = static_cast<std::size_t>(run.n);
  std::vector<double> x(n);
  std::vector<double> y(n);
  double low[2] = {HUGE_VAL, HUGE_VAL};
  double high[2] = {-HUGE_VAL, -HUGE_VAL};
  for (std::size_t i = 0; i < n; ++i) {
    x[i] = map_coordinate(axes, 0, i);
    y[i] = map_coordinate(axes, 1, i);
    low[0] = std::min(low[0], x[i]);
    high[0] = std::max(high[0], x[i]);
    low[1] = std::min(low[1], y[i]);
    high[1] = std::max(high[1], y[i]);
  }
  // One scale for both axes, centred on the points: distances on the map are
  // distances in the plane of the two axes.
  double reach = std::max(high[0] - low[0], high[1] - low[1]) / 2;
  if (!(reach > 0.0)) reach = std::max({std::fabs(low[0]), std::fabs(low[1]), 1.0});
  const double centre[2] = {(low[0] + high[0]) / 2, (low[1] + high[1]) / 2};
  const double scale = (size / 2 - inset) / (reach * 1.05);
  const auto px = [&](double v) { return size / 2 + (v - centre[0]) * scale; };
  const auto py = [&](double v) { return size / 2 - (v - centre[1]) * scale; };
  const auto visible = [&](double at) { return at >= inset / 2 && at <= size - inset / 2; };

  page << "<p>Each point is a molecule, placed by its principal coordinates: the two eigenvectors of the index "
          "matrix with the largest eigenvalues, each scaled by the square root of its eigenvalue (0 for a negative "
          "one). Molecules close together on the map have similar rows of the index matrix. The eigenvalues are "
       << readable(axes.values[0]) << " and " << readable(axes.values[1]) << ".</p>\n"
       << "<svg class=\"map\" xmlns=\"http://www.w3.org/2000/svg\" width=\"" << coordinate(size) << "\" height=\""
       << coordinate(size) << "\" viewBox=\"0 0 " << coordinate(size) << " " << coordinate(size)
       << "\" role=\"img\" aria-label=\"Map of the molecules on the two leading eigenvectors\" data-scale=\""
       << exact(scale) << "\">\n"
       << "<rect class=\"frame\" x=\"" << coordinate(inset / 2) << "\" y=\"" << coordinate(inset / 2) << "\" width=\""
       << coordinate(size - inset) << "\" height=\"" << coordinate(size - inset) << "\" fill=\"none\"/>\n";
  // The zero lines of the two axes, where they cross the frame.
  if (visible(py(0.0))) {
    page << "<line class=\"axis\" x1=\"" << coordinate(inset / 2) << "\" x2=\"" << coordinate(size - inset / 2)
         << "\" y1=\"" << coordinate(py(0.0)) << "\" y2=\"" << coordinate(py(0.0)) << "\"/>\n";
  }
  if (visible(px(0.0))) {
    page << "<line class=\"axis\" x1=\"" << coordinate(px(0.0)) << "\" x2=\"" << coordinate(px(0.0)) << "\" y1=\""
         << coordinate(inset / 2) << "\" y2=\"" << coordinate(size - inset / 2) << "\"/>\n";
  }
  page << "<text class=\"xtitle\" x=\"" << coordinate(size / 2) << "\" y=\"" << coordinate(size - 8)
       << "\">axis 1 (eigenvalue " << readable(axes.values[0]) << ")</text>\n"
       << "<text class=\"xtitle\" transform=\"translate(16," << coordinate(size / 2)
       << ") rotate(-90)\">axis 2 (eigenvalue " << readable(axes.values[1]) << ")</text>\n<g class=\"points\">\n";
  const char* radius = run.n > 1000 ? "2" : "3.5";
  for (std::size_t i = 0; i < n; ++i) {
    const std::string name = escaped(run.names[i], shown_name_length);
    page << "<circle cx=\"" << coordinate(px(x[i])) << "\" cy=\"" << coordinate(py(y[i])) << "\" r=\"" << radius
         << "\" data-x=\"" << exact(x[i]) << "\" data-y=\"" << exact(y[i]) << "\"><title>" << name
         << "</title></circle>\n";
  }
  page << "</g>\n";
  if (run.n <= named_order_limit) labels(page, run.names, x, y, px, py);
  page << "</svg>\n</section>\n";
}

}  // namespace summary
