// The rotation arithmetic of a pair visit: the tests, the angle and the update of one element pair.
#pragma once

#include <cmath>
#include <cstdint>

#include "numerics/fp.hpp"
#include "numerics/kernel_lanes.hpp"

namespace numerics::kernel {

constexpr double magnification = 100.0;
constexpr std::int32_t skip_sweeps_above = 4;  // the negligibility test runs once the counter is above this
constexpr double skip_tolerance = 1e-10;

// The update of one element pair by a rotation: x = (j, p), y = (j, q), both
// read before either is written. T is double or a vector of doubles; the
// operations and their order are those of the algorithm, in every lane
// (Invariant 2).
template <class T>
QSM_INLINE void rotate_pair(T& x, T& y, const T& s, const T& tau) {
  const T tau_x = tau * x;
  const T y_tau_x = y + tau_x;
  const T s_y = s * y_tau_x;
  const T tau_y = tau * y;
  const T x_tau_y = x - tau_y;
  const T s_x = s * x_tau_y;
  x = x - s_y;
  y = y + s_x;
}

// (|e| + g) - |e| < 1e-10 with the sum rounded to double before the
// difference; a NaN makes the test false.
QSM_INLINE bool negligible(double e_abs, double g) {
  const double sum = e_abs + g;
  const double grown = sum - e_abs;
  return grown < skip_tolerance;
}

// Sine and tau of the rotation that zeroes element (p, q) = a, with g = 100|a|
// and h = E(q) - E(p); u = t * a is the change of the diagonal.
struct Angle {
  double s;
  double tau;
  double u;
};

QSM_INLINE Angle angle(double a, double g, double h) {
  // Tangent of the rotation angle; the first branch takes t = a/h when a is
  // negligible beside h (|h| + g rounds back to |h|).
  const double h_abs = std::fabs(h);
  const double h_abs_g = h_abs + g;
  double t = 0.0;
  if (h_abs_g == h_abs) {
    t = a / h;
  } else {
    const double half_h = h * 0.5;
    const double theta = half_h / a;
    const double theta_sq = theta * theta;
    const double theta_sq_1 = theta_sq + 1.0;
    const double root = std::sqrt(theta_sq_1);
    const double denom = std::fabs(theta) + root;
    t = 1.0 / denom;
    if (theta < 0.0) t = -t;
  }
  const double t_sq = t * t;
  const double t_sq_1 = t_sq + 1.0;
  const double c = 1.0 / std::sqrt(t_sq_1);
  const double s = c * t;
  const double c_1 = c + 1.0;
  const double tau = s / c_1;
  const double u = t * a;
  return Angle{s, tau, u};
}

}  // namespace numerics::kernel
