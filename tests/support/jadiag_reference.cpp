// The cyclic Jacobi eigenvalues on packed storage, one element at a time in the documented order.
#include "support/jadiag_reference.hpp"

#include <cmath>
#include <cstddef>
#include <utility>
#include <vector>

#include "numerics/fp.hpp"
#include "numerics/jadiag.hpp"
#include "numerics/packed.hpp"

namespace testsupport {
namespace {

using numerics::diagonal_entry;
using numerics::packed_entry;
using numerics::triangle_size;

constexpr double initial_off_sum = 1.0;  // makes the first sweep run unconditionally
constexpr double convergence_limit = 1e-8;
constexpr std::int32_t sweep_limit = 100;
constexpr std::int32_t threshold_sweeps_below = 4;  // T > 0 while the counter is below this
constexpr double threshold_factor = 0.2;
constexpr double magnification = 100.0;
constexpr std::int32_t skip_sweeps_above = 4;  // the negligibility test runs once the counter is above this
constexpr double skip_tolerance = 1e-10;

// (|e| + g) - |e| < 1e-10 with the sum rounded to double before the
// difference; a NaN makes the test false.
bool negligible(double e_abs, double g) {
  const double sum = e_abs + g;
  const double grown = sum - e_abs;
  return grown < skip_tolerance;
}

// One call's working state. All indices are 1-based as in the packed layout.
// a: the working copy; its off-diagonal entries are driven to zero, its
// diagonal holds the diagonal as it stood at the start of the sweep.
// z: the change each diagonal entry accumulated during the current sweep.
// e: the running diagonal, updated at every rotation.
class Jacobi {
 public:
  Jacobi(std::int64_t n, std::span<const double> r, std::span<double> e)
      : n_(n),
        a_(r.begin(), r.begin() + static_cast<std::ptrdiff_t>(triangle_size(n))),
        z_(static_cast<std::size_t>(n), 0.0),
        e_(e) {
    for (std::int64_t i = 1; i <= n_; ++i) ev(i) = a_[diag(i)];
  }

  // Runs the sweeps; returns the sweep counter.
  std::int32_t iterate() {
    std::int32_t sweeps = 0;
    double off_sum = initial_off_sum;
    // A NaN sum ends the iteration: the comparison is false.
    while (off_sum > convergence_limit && sweeps < sweep_limit) {
      ++sweeps;
      off_sum = measure_off_sum();
      double threshold = 0.0;
      if (sweeps < threshold_sweeps_below) {
        const double scaled = off_sum * threshold_factor;
        threshold = scaled / static_cast<double>(n_ * n_);
      }
      visit_pairs(sweeps, threshold);
      close_sweep();
    }
    return sweeps;
  }

 private:
  // 0-based storage position of element (i, j) in either order.
  static std::size_t at(std::int64_t i, std::int64_t j) {
    if (i > j) std::swap(i, j);
    return static_cast<std::size_t>(packed_entry(i, j) - 1);
  }
  static std::size_t diag(std::int64_t i) { return static_cast<std::size_t>(diagonal_entry(i) - 1); }
  double& ev(std::int64_t i) { return e_[static_cast<std::size_t>(i - 1)]; }
  double& zv(std::int64_t i) { return z_[static_cast<std::size_t>(i - 1)]; }

  // One running sum in storage order, diagonal skipped: the order fixes the bits.
  double measure_off_sum() const {
    double sum = 0.0;
    for (std::int64_t q = 2; q <= n_; ++q) {
      for (std::int64_t p = 1; p < q; ++p) sum += std::fabs(a_[at(p, q)]);
    }
    return sum;
  }

  void visit_pairs(std::int32_t sweeps, double threshold) {
    for (std::int64_t p = 1; p < n_; ++p) {
      for (std::int64_t q = p + 1; q <= n_; ++q) {
        const double a = a_[at(p, q)];
        const double a_abs = std::fabs(a);
        const double g = magnification * a_abs;
        if (sweeps > skip_sweeps_above && negligible(std::fabs(ev(p)), g) && negligible(std::fabs(ev(q)), g)) {
          a_[at(p, q)] = 0.0;
        } else if (a_abs > threshold) {
          rotate(p, q, a, g);
        }
      }
    }
  }

  void rotate(std::int64_t p, std::int64_t q, double a, double g) {
    // The rotation that zeroes a = a(p,q), from the formulas of the cyclic
    // Jacobi method with threshold:
    //   h = E(q) - E(p)
    //   t = a / h                                  if |h| + g == |h|
    //   t = sgn(theta) / (|theta| + sqrt(1 + theta^2)), theta = 0.5 h / a, otherwise
    //   c = 1 / sqrt(1 + t^2),  s = t c,  tau = s / (1 + c)
    // sgn(theta) is -1 only below 0 (a NaN takes +1). Each formula is
    // evaluated as written; contraction is off, so nothing is fused.
    const double h = ev(q) - ev(p);
    double t = 0.0;
    if (std::fabs(h) + g == std::fabs(h)) {
      t = a / h;  // a is negligible beside h
    } else {
      const double half_h = 0.5 * h;
      const double theta = half_h / a;
      const double theta_sq = theta * theta;
      const double one_theta_sq = 1.0 + theta_sq;
      const double denom = std::fabs(theta) + std::sqrt(one_theta_sq);
      const double sign = theta < 0.0 ? -1.0 : 1.0;
      t = sign / denom;
    }
    const double t_sq = t * t;
    const double one_t_sq = 1.0 + t_sq;
    const double c = 1.0 / std::sqrt(one_t_sq);
    const double s = t * c;
    const double one_c = 1.0 + c;
    const double tau = s / one_c;

    // The diagonal moves in e and z only; a(p,p) and a(q,q) wait for the sweep's close.
    const double u = t * a;
    zv(p) = zv(p) - u;
    zv(q) = zv(q) + u;
    ev(p) = ev(p) - u;
    ev(q) = ev(q) + u;
    a_[at(p, q)] = 0.0;

    for (std::int64_t j = 1; j <= n_; ++j) {
      if (j == p || j == q) continue;
      double& jp = a_[at(j, p)];
      double& jq = a_[at(j, q)];
      // Both read before either is written.
      const double x = jp;
      const double y = jq;
      const double tau_x = tau * x;
      const double y_tau_x = y + tau_x;
      const double s_y = s * y_tau_x;
      const double tau_y = tau * y;
      const double x_tau_y = x - tau_y;
      const double s_x = s * x_tau_y;
      jp = x - s_y;
      jq = y + s_x;
    }
  }

  void close_sweep() {
    for (std::int64_t i = 1; i <= n_; ++i) {
      const double d = zv(i) + a_[diag(i)];
      a_[diag(i)] = d;
      ev(i) = d;
      zv(i) = 0.0;
    }
  }

  std::int64_t n_;
  std::vector<double> a_;
  std::vector<double> z_;
  std::span<double> e_;
};

}  // namespace

std::int32_t jadiag_reference(std::int32_t n, std::span<const double> r, std::span<double> e) {
  std::int32_t sweeps = 0;
  Jacobi work(n, r, e);
  if (n > 1) {
    sweeps = work.iterate();
    numerics::exchange_sort(e.first(static_cast<std::size_t>(n)));
  }
  return sweeps;
}

}  // namespace testsupport
