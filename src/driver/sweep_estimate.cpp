// The time left of a diagonalisation: the off-diagonal sum's decay carried on to the convergence limit, each sweep
// costed by how far the sum has fallen.
//
// The estimate works on L = log10 of the sum. The cyclic Jacobi method
// converges linearly at first, each sweep taking off about the same number of
// decades, and then quadratically. Both phases fit one rule: the decrement of
// L in excess of the slowest decrement so far doubles from one sweep to the
// next (a linear phase keeps the excess near 0, a quadratic one doubles it).
// A phase that looks linear at the start still speeds up within a few sweeps,
// so each predicted decrement is also at least 10% above the one before it.
//
// A sweep rotates only the pairs whose element is not negligible beside the
// diagonal, so once the sum has fallen far, a sweep takes much less than a
// whole one. Its share of a whole sweep's time, measured on similarity-like
// matrices of orders 300 to 4096, is about 10^((l + 5) / 5) for a sweep that
// starts l decades below the first sum (l < -5): half at 6.5 decades, a
// fifth at 8.5, a twentieth at 11.5.
//
// log10 and pow need not give the same bits everywhere: the estimate is shown
// on a terminal only, rounded to seconds or minutes, and changes nothing else.
#include "driver/sweep_estimate.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "numerics/jadiag.hpp"

namespace driver {
namespace {

constexpr double least_speed_up = 1.1;
constexpr double whole_sweep_decades = -5.0;  // l from which a sweep takes its whole time
constexpr double share_decades = 5.0;         // l below that, for each tenth of the time

// A sweep's share of a whole sweep's time, starting l decades below the first sum.
double time_share(double l) { return std::min(1.0, std::pow(10.0, (l - whole_sweep_decades) / share_decades)); }

}  // namespace

std::optional<double> seconds_left(std::span<const SweepStart> starts) {
  const std::size_t k = starts.size();
  if (k < starts_for_estimate) return std::nullopt;
  std::vector<double> l(k);
  for (std::size_t j = 0; j < k; ++j) {
    if (!std::isfinite(starts[j].off_sum) || !std::isfinite(starts[j].seconds)) return std::nullopt;
    l[j] = std::log10(starts[j].off_sum);
  }
  const double first = l[0];
  // The time of a whole sweep, from the last sweep that ended.
  const double last_share = time_share(l[k - 2] - first);
  if (!(last_share > 0.0)) return std::nullopt;
  const double whole = (starts[k - 1].seconds - starts[k - 2].seconds) / last_share;

  // Decrements from the second sweep's on.
  double slowest = l[1] - l[2];
  for (std::size_t j = 3; j < k; ++j) slowest = std::min(slowest, l[j - 1] - l[j]);
  double decrement = l[k - 2] - l[k - 1];
  double now = l[k - 1];
  // The sweep just begun runs whatever its sum.
  double left = whole * time_share(now - first);
  const double limit = std::log10(numerics::convergence_limit);
  for (auto sweep = static_cast<std::int32_t>(k); now > limit && sweep < numerics::sweep_limit; ++sweep) {
    decrement = std::max(2.0 * decrement - slowest, least_speed_up * decrement);
    now -= decrement;
    left += whole * time_share(now - first);
  }
  return left;
}

}  // namespace driver
