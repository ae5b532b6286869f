// The spectrum plot: the sorted eigenvalues of the input and of the refined matrix on a symmetric log axis.
#include <algorithm>
#include <cmath>
#include <span>
#include <string>
#include <vector>

#include "numerics/spectrum_counts.hpp"
#include "summary/axes.hpp"
#include "summary/figure.hpp"
#include "summary/sections.hpp"

namespace summary {
namespace {

// Plot area inside the SVG, in pixels.
constexpr double width = 760.0;
constexpr double height = 440.0;
constexpr double left = 80.0;
constexpr double right = 740.0;
constexpr double top = 20.0;
constexpr double bottom = 380.0;

constexpr const char* input_colour = "#9fb0c2";
constexpr const char* refined_colour = "#d95f02";
constexpr const char* negative_colour = "#c00000";

// Points are drawn as markers too up to this many a series.
constexpr std::size_t marked_points = 400;

// sign(v) log10(1 + |v| / l): linear within l of zero, logarithmic beyond, so
// that the largest eigenvalues and those near zero are both readable.
struct SymmetricLog {
  double l = 1.0;
  double operator()(double v) const { return std::copysign(std::log10(1.0 + std::fabs(v) / l), v); }
};

struct Axis {
  SymmetricLog f;
  double f_low = -1.0;
  double f_high = 1.0;
  double y(double v) const { return bottom - (f(v) - f_low) / (f_high - f_low) * (bottom - top); }
};

// The linear band reaches the smallest non-zero magnitude, but never below
// 1e-8 of the largest (eight decades), rounded down to a power of ten.
Axis axis_for(std::span<const double> a, std::span<const double> b) {
  double largest = 0.0;
  double smallest = HUGE_VAL;
  double low = 0.0;
  double high = 0.0;
  for (const auto series : {a, b}) {
    for (const double v : series) {
      if (!std::isfinite(v)) continue;
      largest = std::max(largest, std::fabs(v));
      if (v != 0.0) smallest = std::min(smallest, std::fabs(v));
      low = std::min(low, v);
      high = std::max(high, v);
    }
  }
  Axis axis;
  if (largest > 0.0) {
    // 10^k for the band's exponent k, but at least the smallest power of ten
    // that is a double: a band of 0 would make every coordinate NaN.
    const double band = std::max(smallest, largest * 1e-8);
    axis.f.l = power_of_ten(std::max(decimal_exponent(band), smallest_power_of_ten));
  }
  axis.f_low = axis.f(low);
  axis.f_high = axis.f(high);
  if (axis.f_high - axis.f_low <= 0.0) {
    axis.f_low -= 1.0;
    axis.f_high += 1.0;
  }
  const double pad = 0.04 * (axis.f_high - axis.f_low);
  axis.f_low -= pad;
  axis.f_high += pad;
  return axis;
}

double x_of(std::size_t rank, std::size_t n) {
  if (n <= 1) return (left + right) / 2.0;
  return left + static_cast<double>(rank) / static_cast<double>(n - 1) * (right - left);
}

void ticks(Page& page, const Axis& axis) {
  std::vector<double> values{0.0};
  const int first = std::max(decimal_exponent(axis.f.l), smallest_power_of_ten);
  for (int k = first; k <= first + 320; ++k) {
    const double v = power_of_ten(k);
    if (!std::isfinite(v)) break;
    const bool up = axis.f(v) <= axis.f_high;
    const bool down = axis.f(-v) >= axis.f_low;
    if (!up && !down) break;
    if (up) values.push_back(v);
    if (down) values.push_back(-v);
  }
  // Zero first, then the larger magnitudes: near zero the decades crowd
  // together, and a tick whose label would touch a kept one is left out.
  std::stable_sort(values.begin() + 1, values.end(), [](double a, double b) { return std::fabs(a) > std::fabs(b); });
  std::vector<double> kept;
  for (const double v : values) {
    const bool crowded =
        std::any_of(kept.begin(), kept.end(), [&](double k) { return std::fabs(axis.y(k) - axis.y(v)) < 13.0; });
    if (!crowded) kept.push_back(v);
  }
  for (const double v : kept) {
    const std::string y = coordinate(axis.y(v));
    page << "<g class=\"tick\" data-value=\"" << exact(v) << "\"><line x1=\"" << coordinate(left - 5) << "\" x2=\""
         << coordinate(right) << "\" y1=\"" << y << "\" y2=\"" << y << "\" class=\"" << (v == 0.0 ? "zero" : "grid")
         << "\"/><text x=\"" << coordinate(left - 8) << "\" y=\"" << y << "\" class=\"ylabel\">" << readable(v, 3)
         << "</text></g>\n";
  }
}

// One series: the finite eigenvalues as a line over their ranks, markers
// while they are few, and the negative ones ringed.
// The input's line is drawn wider and first, so that where the refinement
// left the eigenvalues as they were both lines stay visible.
void series(Page& page, std::span<const double> e, double tolerance, const Axis& axis, const char* name,
            const char* colour, const char* line_width) {
  page << "<g class=\"series " << name << "\">\n<polyline fill=\"none\" stroke=\"" << colour << "\" stroke-width=\""
       << line_width << "\" points=\"";
  for (std::size_t k = 0; k < e.size(); ++k) {
    if (!std::isfinite(e[k])) continue;
    page << coordinate(x_of(k, e.size())) << "," << coordinate(axis.y(e[k])) << " ";
  }
  page << "\"/>\n";
  for (std::size_t k = 0; k < e.size(); ++k) {
    if (!std::isfinite(e[k])) continue;
    const bool negative = e[k] < -tolerance;
    if (!negative && e.size() > marked_points) continue;
    page << "<circle cx=\"" << coordinate(x_of(k, e.size())) << "\" cy=\"" << coordinate(axis.y(e[k]))
         << "\" r=\"2.5\" fill=\"" << colour << "\"";
    if (negative) page << " stroke=\"" << negative_colour << "\" stroke-width=\"1.5\" class=\"negative\"";
    page << "><title>" << name << " eigenvalue " << std::to_string(k + 1) << ": " << exact(e[k])
         << "</title></circle>\n";
  }
  page << "</g>\n";
}

std::string legend_text(const char* what, const numerics::SpectrumCounts& counts, bool drawn) {
  if (!drawn) return std::string(what) + ": no eigenvalues (not drawn)";
  std::string text = std::string(what) + ": " + std::to_string(counts.negative) + " negative";
  if (counts.not_finite > 0) text += ", " + std::to_string(counts.not_finite) + " not finite (not drawn)";
  return text;
}

// Why a matrix's values are not drawn, in a sentence; empty when they are
// its eigenvalues.
std::string not_drawn(const char* what, const numerics::JadiagResult& result) {
  if (result.diagonal_only()) {
    return std::string(" The ") + what +
           " has no eigenvalues here: its off-diagonal sum is NaN, which ends the iteration in its first sweep "
           "before any pair is rotated, so the values it gives back are the diagonal entries; they are not drawn.";
  }
  if (result.ended_on_nan_sum) {
    return std::string(" The ") + what + " has no eigenvalues here: its off-diagonal sum became NaN, which ended " +
           "the iteration in sweep " + std::to_string(result.sweeps) + "; the values it gives back are not drawn.";
  }
  return "";
}

}  // namespace

void spectrum_section(Page& page, const driver::RunSummary& run) {
  // Values that the iteration left when it stopped on a NaN sum are no
  // eigenvalues, and a line through them would pass them off as such.
  const bool input_drawn = !run.input_jadiag.ended_on_nan_sum;
  const bool refined_drawn = !run.jadiag.ended_on_nan_sum;
  const std::span<const double> input = input_drawn ? run.input_eigenvalues : std::span<const double>();
  const std::span<const double> refined = refined_drawn ? run.eigenvalues : std::span<const double>();
  const Axis axis = axis_for(input, refined);
  const numerics::SpectrumCounts before = numerics::spectrum_counts(input);
  const numerics::SpectrumCounts after = numerics::spectrum_counts(refined);
  const std::string why_not_drawn =
      not_drawn("input matrix", run.input_jadiag) + not_drawn("refined matrix", run.jadiag);
  page << "<section id=\"spectrum\">\n<h2>Eigenvalues before and after the refinement</h2>\n";
  if (!input_drawn && !refined_drawn) {
    page << "<p>Nothing to draw." << escaped(why_not_drawn) << "</p>\n</section>\n";
    return;
  }
  page << "<p>Each line runs through the eigenvalues of one matrix in ascending order, the smallest on the left. "
          "A matrix of similarities between molecules is positive definite: all its eigenvalues lie above the "
          "zero line. Ringed points are negative eigenvalues. The vertical axis is linear within "
       << readable(axis.f.l, 3)
       << " of zero and logarithmic beyond, so that the largest eigenvalues and those near zero are both "
          "readable."
       << escaped(why_not_drawn) << "</p>\n";
  Figure figure;
  Page& svg = figure.page();
  svg << "<svg class=\"plot\" xmlns=\"http://www.w3.org/2000/svg\" width=\"" << coordinate(width) << "\" height=\""
      << coordinate(height) << "\" viewBox=\"0 0 " << coordinate(width) << " " << coordinate(height)
      << "\" role=\"img\" aria-label=\"Eigenvalues of the input and the refined matrix\" data-linear-band=\""
      << exact(axis.f.l) << "\">\n"
      << figure_style;
  ticks(svg, axis);
  svg << "<line class=\"frame\" x1=\"" << coordinate(left) << "\" x2=\"" << coordinate(left) << "\" y1=\""
      << coordinate(top) << "\" y2=\"" << coordinate(bottom) << "\"/>\n";
  if (input_drawn) series(svg, input, before.tolerance, axis, "input", input_colour, "4");
  if (refined_drawn) series(svg, refined, after.tolerance, axis, "refined", refined_colour, "1.5");
  svg << "<text x=\"" << coordinate((left + right) / 2) << "\" y=\"" << coordinate(bottom + 24)
      << "\" class=\"xtitle\">rank, smallest to largest (1 to " << std::to_string(run.n) << ")</text>\n";
  const double legend_y = bottom + 44;
  const auto legend = [&](double x, const char* colour, const std::string& text, const char* name) {
    svg << "<g class=\"legend " << name << "\"><line x1=\"" << coordinate(x) << "\" x2=\"" << coordinate(x + 24)
        << "\" y1=\"" << coordinate(legend_y) << "\" y2=\"" << coordinate(legend_y) << "\" stroke=\"" << colour
        << "\" stroke-width=\"3\"/><text x=\"" << coordinate(x + 30) << "\" y=\"" << coordinate(legend_y + 4) << "\">"
        << escaped(text) << "</text></g>\n";
  };
  legend(left, input_colour, legend_text("Input matrix", before, input_drawn), "input");
  legend((left + right) / 2, refined_colour, legend_text("Refined matrix", after, refined_drawn), "refined");
  svg << "</svg>\n";
  show_figure(page, figure, "spectrum");
  page << "</section>\n";
}

}  // namespace summary
