// The EJR refinement and its two triangle sums.
#include "numerics/ejrrefine.hpp"

#include <cmath>
#include <limits>

#include "numerics/fp.hpp"
#include "numerics/packed.hpp"

namespace numerics {
namespace {

// x rounded to the nearest single-precision value, ties to even, as IEEE
// conversion does. Magnitudes from the midpoint between FLT_MAX and 2^128 upward
// round to infinity; the language leaves such a conversion undefined, so they
// are handled before it.
double round_to_single(double x) {
  constexpr double overflow_threshold = 0x1.ffffffp127;  // FLT_MAX + half its ulp
  if (std::fabs(x) >= overflow_threshold) {
    return x < 0.0 ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
  }
  return static_cast<double>(static_cast<float>(x));
}

}  // namespace

TriangleSums ejrrefine(std::int32_t n, std::span<const double> z, std::span<double> r) {
  TriangleSums sums;
  for (std::int64_t k = 1; k <= n; ++k) {
    const std::size_t kk = static_cast<std::size_t>(diagonal_entry(k) - 1);
    r[kk] = z[kk];
  }
  // Storage order, column j then row i: only the sums depend on it.
  for (std::int64_t j = 2; j <= n; ++j) {
    const double a = z[static_cast<std::size_t>(diagonal_entry(j) - 1)];
    for (std::int64_t i = 1; i < j; ++i) {
      const double d = z[static_cast<std::size_t>(diagonal_entry(i) - 1)];
      const std::size_t ij = static_cast<std::size_t>(packed_entry(i, j) - 1);
      const double b = z[ij];

      const double a_minus_d = a - d;
      const double h = std::fabs(a_minus_d) * 0.5;
      const double d_plus_a = d + a;
      const double m = d_plus_a * 0.5;
      sums.input += b;

      // q = (m*h - b*b) / h, each product rounded before the difference.
      const double mh = m * h;
      const double bb = b * b;
      const double q = (mh - bb) / h;

      // A NaN q must take the copy branch: the test is "q > 0", false for NaN.
      if (q > 0.0) {
        const double t = b / h;
        const double tb = t * b;
        const double m_tb = m - tb;
        const double t2 = t + t;
        const double num = m_tb * t2;
        const double tt = t * t;
        const double den = tt + 1.0;
        const double x = num / den;
        // The correction carries single precision only; the sum is double.
        r[ij] = round_to_single(x) + b;
        ++sums.rotated;
      } else {
        r[ij] = b;
      }
      sums.ejr += r[ij];
    }
  }
  sums.input = sums.input + sums.input;
  sums.ejr = sums.ejr + sums.ejr;
  return sums;
}

}  // namespace numerics
