// The two leading eigenpairs of a packed symmetric matrix: dense for small orders, Lanczos for large ones.
#include "summary/principal.hpp"

#include <Spectra/SymEigsSolver.h>
#include <Spectra/Util/CompInfo.h>
#include <Spectra/Util/SelectionRule.h>
#include <Eigen/Core>
#include <Eigen/Eigenvalues>
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace summary {
namespace {

// Orders up to this use the dense solver; above it Lanczos is faster (measured
// on similarity-like matrices) and needs no n x n copy.
constexpr std::int32_t dense_limit = 400;

// One Lanczos attempt: the Krylov subspace's dimension, the restarts allowed
// and the tolerance on each Ritz pair's residual relative to its value.
struct LanczosPlan {
  Eigen::Index ncv;
  Eigen::Index max_restarts;
  double tol;
};

// The first attempt is the one that normally succeeds; the second, wider one
// is for eigenvalues clustered closely enough to stall the first.
constexpr LanczosPlan lanczos_plans[] = {{20, 300, 1e-13}, {60, 1000, 1e-13}};

// y = s A x for the packed upper triangle A, stored column by column. Each
// entry is multiplied by the power of two s, which is exact, so that no
// product overflows however large the entries are. One pass over the
// triangle, in a fixed order, so the same x gives the same bits.
class PackedProduct {
 public:
  using Scalar = double;

  PackedProduct(std::int32_t n, std::span<const double> packed, double s) : n_(n), packed_(packed), s_(s) {}

  Eigen::Index rows() const { return n_; }
  Eigen::Index cols() const { return n_; }

  void perform_op(const double* x, double* y) const {
    const double* column = packed_.data();
    for (std::int32_t j = 0; j < n_; ++j) {
      const auto uj = static_cast<std::size_t>(j);
      const double xj = x[uj];
      // Four partial sums of column . x, entries i = q (mod 4) in sum q,
      // combined as (s0 + s1) + (s2 + s3) and then the tail in order: a fixed
      // order that the compiler may vectorise without reassociating.
      double sum[4] = {0.0, 0.0, 0.0, 0.0};
      std::size_t i = 0;
      // y[i] for i < j was started by column i; y[j] is started here and
      // completed by the later columns.
      for (; i + 4 <= uj; i += 4) {
        for (std::size_t q = 0; q < 4; ++q) {
          const double a = column[i + q] * s_;
          const double ax = a * x[i + q];
          sum[q] += ax;
          const double axj = a * xj;
          y[i + q] += axj;
        }
      }
      const double sum01 = sum[0] + sum[1];
      const double sum23 = sum[2] + sum[3];
      double dot = sum01 + sum23;
      for (; i < uj; ++i) {
        const double a = column[i] * s_;
        const double ax = a * x[i];
        dot += ax;
        const double axj = a * xj;
        y[i] += axj;
      }
      const double d = column[uj] * s_;
      const double dx = d * xj;
      y[uj] = dot + dx;
      column += uj + 1;
    }
  }

 private:
  std::int32_t n_;
  std::span<const double> packed_;
  double s_;
};

// The power of two s that brings the largest magnitude m into [0.5, 1), as
// far as the exponent range allows (m > 0).
double scale_for(double m) {
  double s = 1.0;
  while (m * s >= 1.0) s *= 0.5;
  while (m * s < 0.5 && s < 0x1p1000) s *= 2.0;
  return s;
}

// A fixed start vector with entries in [-0.5, 0.5) from SplitMix64, so the
// Lanczos iteration, and with it every bit of its result, repeats exactly.
std::vector<double> start_vector(std::int32_t n, std::uint64_t seed) {
  std::vector<double> v(static_cast<std::size_t>(n));
  std::uint64_t state = seed;
  for (double& x : v) {
    state += 0x9E3779B97F4A7C15u;
    std::uint64_t z = state;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
    z ^= z >> 31;
    x = static_cast<double>(z >> 11) * 0x1p-53 - 0.5;
  }
  return v;
}

// Each vector's sign: its entry of largest magnitude, the first on a tie,
// positive. Adding +0 turns every -0 into +0, so the bits do not depend on
// which solver left a zero with which sign.
void fix_signs(PrincipalAxes& axes) {
  for (std::vector<double>& v : axes.vectors) {
    std::size_t k = 0;
    for (std::size_t i = 1; i < v.size(); ++i) {
      if (std::fabs(v[i]) > std::fabs(v[k])) k = i;
    }
    const bool flip = !v.empty() && v[k] < 0.0;
    for (double& x : v) x = (flip ? -x : x) + 0.0;
  }
}

// The dense solver on a full copy. Eigen's solver scales the matrix itself and
// returns the eigenvalues in ascending order.
PrincipalAxes dense_pairs(std::int32_t n, std::span<const double> packed) {
  Eigen::MatrixXd a(n, n);
  std::size_t k = 0;
  for (Eigen::Index j = 0; j < n; ++j) {
    for (Eigen::Index i = 0; i <= j; ++i) {
      a(i, j) = packed[k];
      a(j, i) = packed[k];
      ++k;
    }
  }
  const Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> solver(a, Eigen::ComputeEigenvectors);
  PrincipalAxes axes;
  for (int r = 0; r < 2; ++r) {
    const Eigen::Index column = n - 1 - r;
    axes.values[r] = solver.eigenvalues()(column);
    axes.vectors[r].assign(solver.eigenvectors().col(column).data(), solver.eigenvectors().col(column).data() + n);
  }
  return axes;
}

// Lanczos on s A (s from scale_for); false when it did not converge. Needs
// n >= 3 (two wanted pairs and a larger subspace) and A != 0.
bool lanczos_pairs(std::int32_t n, std::span<const double> packed, double s, PrincipalAxes& axes) {
  PackedProduct op(n, packed, s);
  // Spectra takes A v0 as its first basis vector and divides by its norm
  // unchecked: a start vector in the null space of A would make every number
  // NaN. Another fixed seed is tried then.
  std::vector<double> v0;
  std::vector<double> av0(static_cast<std::size_t>(n));
  for (std::uint64_t seed = 1;; ++seed) {
    v0 = start_vector(n, seed);
    op.perform_op(v0.data(), av0.data());
    if (std::any_of(av0.begin(), av0.end(), [](double x) { return std::fabs(x) > 0x1p-400; })) break;
    if (seed == 8) return false;
  }
  for (const LanczosPlan& plan : lanczos_plans) {
    // Spectra throws unless nev < ncv <= n.
    const Eigen::Index ncv = std::min<Eigen::Index>(plan.ncv, n);
    Spectra::SymEigsSolver<PackedProduct> solver(op, 2, ncv);
    solver.init(v0.data());
    solver.compute(Spectra::SortRule::LargestAlge, plan.max_restarts, plan.tol, Spectra::SortRule::LargestAlge);
    if (solver.info() != Spectra::CompInfo::Successful) continue;
    const Eigen::VectorXd values = solver.eigenvalues();
    const Eigen::MatrixXd vectors = solver.eigenvectors();
    if (!std::isfinite(values(0)) || !std::isfinite(values(1))) continue;
    for (int r = 0; r < 2; ++r) {
      axes.values[r] = values(r) / s;
      axes.vectors[r].assign(vectors.col(r).data(), vectors.col(r).data() + n);
    }
    return true;
  }
  return false;
}

}  // namespace

PrincipalAxes leading_eigenpairs(std::int32_t n, std::span<const double> packed) {
  PrincipalAxes axes;
  if (n < 1 || packed.size() != static_cast<std::size_t>(n) * static_cast<std::size_t>(n + 1) / 2) return axes;
  if (n == 1) {
    axes.values[0] = packed[0];
    axes.vectors[0] = {1.0};
    axes.vectors[1] = {0.0};
    return axes;
  }
  if (n > dense_limit) {
    double m = 0.0;
    for (const double x : packed) m = std::max(m, std::fabs(x));
    // The zero matrix: every vector is an eigenvector; the first two unit vectors are taken.
    if (m == 0.0) {
      axes.vectors[0].assign(static_cast<std::size_t>(n), 0.0);
      axes.vectors[1].assign(static_cast<std::size_t>(n), 0.0);
      axes.vectors[0][0] = 1.0;
      axes.vectors[1][1] = 1.0;
      return axes;
    }
    if (lanczos_pairs(n, packed, scale_for(m), axes)) {
      fix_signs(axes);
      return axes;
    }
  }
  // Also the last resort when Lanczos has not converged, whatever the order.
  axes = dense_pairs(n, packed);
  fix_signs(axes);
  return axes;
}

double map_coordinate(const PrincipalAxes& axes, int a, std::size_t i) {
  const double value = axes.values[a];
  return std::sqrt(value > 0.0 ? value : 0.0) * axes.vectors[a][i];
}

}  // namespace summary
