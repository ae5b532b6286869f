// The rank decision's counts of an eigenvalue list.
#include "numerics/spectrum_counts.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace numerics {

SpectrumCounts spectrum_counts(std::span<const double> e) {
  SpectrumCounts counts;
  double largest_magnitude = 0.0;
  // Non-finite values are counted apart and left out of the largest magnitude, so one infinity
  // cannot widen the tolerance.
  for (const double x : e) {
    if (std::isfinite(x)) {
      largest_magnitude = std::max(largest_magnitude, std::fabs(x));
    } else {
      ++counts.not_finite;
    }
  }
  // For example, four values with largest finite magnitude 2.0 give 8 eps; with none finite the
  // tolerance is 0.
  counts.tolerance = static_cast<double>(e.size()) * std::numeric_limits<double>::epsilon() * largest_magnitude;
  // A NaN fails both tests and is counted in neither; minus infinity counts as negative.
  for (const double x : e) {
    if (x < -counts.tolerance) ++counts.negative;
    if (std::fabs(x) <= counts.tolerance) ++counts.zero;
  }
  return counts;
}

}  // namespace numerics
