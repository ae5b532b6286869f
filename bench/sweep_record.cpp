// The sweeps of a run's eigenvalue step, timed: for a similarity-like matrix of order N, the input matrix and the
// refined one as a run computes them, each sweep's start (seconds since the call began) and off-diagonal sum.
//
//   qsm_sweep_record N [input|refined|both]
//   qsm_sweep_record --error FILE...
//
// One line per sweep: "MATRIX SWEEP SECONDS OFF_SUM", then "MATRIX end SECONDS" when the call returned. The
// numbers are written shortest round-trip, so a record read back holds the very sums jadiag saw.
//
// With --error, the progress line's estimate of the time left (driver::seconds_left) at each sweep of the
// recorded runs against the true time left: one line per sweep ("sweep K estimate E true T"), then over all
// the runs given, from the first sweep with an estimate on, the median and the worst relative error of the
// time left, and the worst error as a share of the whole diagonalisation's time; then the median and the worst
// relative error of the estimates made while more than 5% of the whole time was left (the last sweeps take a
// fraction of a second, and a small error there is a large share of what is left).
#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "driver/sweep_estimate.hpp"
#include "numerics/ejrrefine.hpp"
#include "numerics/jadiag.hpp"
#include "similarity_matrix.hpp"

namespace {

std::string shortest(double v) {
  char text[64];
  return std::string(text, std::to_chars(text, text + sizeof text, v).ptr);
}

void record(const char* name, std::int32_t n, const std::vector<double>& r) {
  std::vector<double> e(static_cast<std::size_t>(n));
  std::string lines;
  const auto start = std::chrono::steady_clock::now();
  const auto seconds = [&start] {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };
  numerics::jadiag(n, static_cast<std::int32_t>(r.size()), r, e, [&](std::int32_t sweep, double off_sum) {
    lines +=
        std::string(name) + ' ' + std::to_string(sweep) + ' ' + shortest(seconds()) + ' ' + shortest(off_sum) + '\n';
  });
  lines += std::string(name) + " end " + shortest(seconds()) + '\n';
  std::fputs(lines.c_str(), stdout);
  std::fflush(stdout);
}

double number(const std::string& text) {
  double v = std::nan("");
  std::from_chars(text.data(), text.data() + text.size(), v);
  return v;
}

struct Recorded {
  std::vector<driver::SweepStart> starts;
  double end = 0.0;
};

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t h = v.size() / 2;
  return v.size() % 2 == 1 ? v[h] : (v[h - 1] + v[h]) / 2.0;
}

int error(int files, char** paths) {
  std::vector<double> relative;
  std::vector<double> relative_early;  // while more than 5% of the whole time was left
  double worst_share = 0.0;
  for (int f = 0; f < files; ++f) {
    std::ifstream in(paths[f]);
    if (!in) {
      std::fprintf(stderr, "cannot read %s\n", paths[f]);
      return 1;
    }
    std::map<std::string, Recorded> runs;
    std::vector<std::string> order;
    std::string line;
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      std::string name;
      std::string sweep;
      std::string time;
      fields >> name >> sweep >> time;
      const double seconds = number(time);
      if (!runs.contains(name)) order.push_back(name);
      Recorded& run = runs[name];
      if (sweep == "end") {
        run.end = seconds;
      } else {
        std::string sum;
        fields >> sum;
        run.starts.push_back({seconds, number(sum)});
      }
    }
    for (const std::string& name : order) {
      const Recorded& run = runs[name];
      std::printf("%s %s\n", paths[f], name.c_str());
      for (std::size_t k = 1; k <= run.starts.size(); ++k) {
        const auto estimate = driver::seconds_left(std::span(run.starts).first(k));
        const double truth = run.end - run.starts[k - 1].seconds;
        if (!estimate) continue;
        std::printf("  sweep %zu estimate %.3f true %.3f\n", k, *estimate, truth);
        relative.push_back(std::fabs(*estimate - truth) / truth);
        if (truth > 0.05 * run.end) relative_early.push_back(relative.back());
        worst_share = std::max(worst_share, std::fabs(*estimate - truth) / run.end);
      }
    }
  }
  if (relative.empty()) return 1;
  std::printf(
      "relative error of the time left: median %.3f, worst %.3f (%zu estimates); worst error %.3f of the "
      "whole time\n",
      median(relative), *std::max_element(relative.begin(), relative.end()), relative.size(), worst_share);
  if (!relative_early.empty()) {
    std::printf("while more than 5%% of the whole time was left: median %.3f, worst %.3f (%zu estimates)\n",
                median(relative_early), *std::max_element(relative_early.begin(), relative_early.end()),
                relative_early.size());
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 2 && std::strcmp(argv[1], "--error") == 0) return error(argc - 2, argv + 2);
  const std::int64_t n = argc > 1 ? std::atoll(argv[1]) : 0;
  const char* which = argc > 2 ? argv[2] : "both";
  if (n < 2 || n > 8192 ||
      (std::strcmp(which, "input") != 0 && std::strcmp(which, "refined") != 0 && std::strcmp(which, "both") != 0)) {
    std::fprintf(stderr, "usage: qsm_sweep_record N [input|refined|both]   (N from 2 to 8192)\n");
    return 2;
  }
  const std::vector<double> z = bench::similarity_like(n);
  std::vector<double> r(z.size());
  const auto order = static_cast<std::int32_t>(n);
  numerics::ejrrefine(order, z, r);
  if (std::strcmp(which, "input") != 0) record("refined", order, r);
  if (std::strcmp(which, "refined") != 0) record("input", order, z);
  return 0;
}
