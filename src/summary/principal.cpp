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
#include <stdexcept>
#include <vector>

namespace summary {
namespace {

// Orders up to this use the dense solver: at most some 60 ms (order 400,
// measured on similarity matrices), little next to the run's own complete
// diagonalisation. Above it the dense solver grows as n^3 (0.3 s at 600, 1 s
// at 1000) and needs an n x n copy, while Lanczos takes under 0.1 s at 1000.
constexpr std::int32_t dense_limit = 400;

// The largest order whose dense solve (a copy of 8 n^2 bytes, some seconds)
// may stand in for a Lanczos run that did not converge.
constexpr std::int32_t dense_fallback_limit = 2048;

// One Lanczos attempt: the Krylov subspace's dimension, the restarts allowed
// and the tolerance on each Ritz pair's residual relative to its value.
struct LanczosPlan {
  Eigen::Index ncv;
  Eigen::Index max_restarts;
  double tol;
};

// The first attempt is the one that normally succeeds (20 to 200 products
// measured on similarity matrices up to order 4096); the second, wider one is
// for eigenvalues clustered closely enough to stall the first.
constexpr LanczosPlan lanczos_plans[] = {{20, 300, 1e-13}, {60, 1000, 1e-13}};

// The shift added to the scaled matrix, see ShiftedProduct.
constexpr double shift = 1.0;

// y = B x with B = s A + shift I, A the packed upper triangle stored column by
// column. s is a power of two bringing the largest entry's magnitude into
// [0.5, 1): exact, and no product can overflow however large the entries.
// The shift keeps the eigenvectors and the order of the eigenvalues; it is
// there for Spectra 1.0, which does not reorthogonalise the second basis
// vector against the first: for a matrix of rank one (all entries equal, say)
// A v0 is an eigenvector, the second vector is rounding noise, and the
// iteration returns nonsense as converged. With the shift, B v0 keeps a
// component along v0 far above rounding (about 1/sqrt(n) of it for the
// all-ones matrix) and the second vector is sound.
// One pass over the triangle in a fixed order, so the same x gives the same
// bits.
class ShiftedProduct {
 public:
  using Scalar = double;

  ShiftedProduct(std::int32_t n, std::span<const double> packed, double s) : n_(n), packed_(packed), s_(s) {}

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
      double s0 = 0.0;
      double s1 = 0.0;
      double s2 = 0.0;
      double s3 = 0.0;
      std::size_t i = 0;
      // y[i] for i < j was started by column i; y[j] is started here and
      // completed by the later columns.
      for (; i + 4 <= uj; i += 4) {
        const double a0 = column[i] * s_;
        const double a1 = column[i + 1] * s_;
        const double a2 = column[i + 2] * s_;
        const double a3 = column[i + 3] * s_;
        const double p0 = a0 * x[i];
        const double p1 = a1 * x[i + 1];
        const double p2 = a2 * x[i + 2];
        const double p3 = a3 * x[i + 3];
        s0 += p0;
        s1 += p1;
        s2 += p2;
        s3 += p3;
        const double q0 = a0 * xj;
        const double q1 = a1 * xj;
        const double q2 = a2 * xj;
        const double q3 = a3 * xj;
        y[i] += q0;
        y[i + 1] += q1;
        y[i + 2] += q2;
        y[i + 3] += q3;
      }
      const double s01 = s0 + s1;
      const double s23 = s2 + s3;
      double dot = s01 + s23;
      for (; i < uj; ++i) {
        const double a = column[i] * s_;
        const double ax = a * x[i];
        dot += ax;
        const double axj = a * xj;
        y[i] += axj;
      }
      const double scaled = column[uj] * s_;
      const double d = scaled + shift;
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

// Below this largest magnitude no power of two s reaches [0.5, 1) (it would
// pass 2^1023), and the dense solver, which scales by division, takes over.
constexpr double smallest_scalable = 0x1p-1000;

// The power of two s that brings the largest magnitude m into [0.5, 1)
// (m >= smallest_scalable).
double scale_for(double m) {
  double s = 1.0;
  while (m * s >= 1.0) s *= 0.5;
  while (m * s < 0.5) s *= 2.0;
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

// Each vector's sign: its entry of largest magnitude positive. Magnitudes
// within a relative tie_tolerance of the largest count as tied and the first
// of them decides: the entries of (1, -1)/sqrt(2) come out of a solver a bit
// apart, and rounding must not choose the sign. Adding +0 turns every -0 into
// +0, so the bits do not depend on which solver left a zero with which sign.
constexpr double tie_tolerance = 1e-9;

void fix_signs(PrincipalAxes& axes) {
  for (std::vector<double>& v : axes.vectors) {
    double largest = 0.0;
    for (const double x : v) largest = std::max(largest, std::fabs(x));
    const double tied = largest - tie_tolerance * largest;
    const auto first = std::find_if(v.begin(), v.end(), [tied](double x) { return std::fabs(x) >= tied; });
    const bool flip = first != v.end() && *first < 0.0;
    for (double& x : v) x = (flip ? -x : x) + 0.0;
  }
}

// The packed matrix in full, for the dense solver, which scales the matrix
// itself and returns the eigenvalues in ascending order.
Eigen::MatrixXd full_copy(std::int32_t n, std::span<const double> packed) {
  Eigen::MatrixXd a(n, n);
  std::size_t k = 0;
  for (Eigen::Index j = 0; j < n; ++j) {
    for (Eigen::Index i = 0; i <= j; ++i) {
      a(i, j) = packed[k];
      a(j, i) = packed[k];
      ++k;
    }
  }
  return a;
}

PrincipalAxes dense_pairs(std::int32_t n, std::span<const double> packed) {
  const Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> solver(full_copy(n, packed), Eigen::ComputeEigenvectors);
  PrincipalAxes axes;
  for (int r = 0; r < 2; ++r) {
    const Eigen::Index column = n - 1 - r;
    axes.values[r] = solver.eigenvalues()(column);
    axes.vectors[r].assign(solver.eigenvectors().col(column).data(), solver.eigenvectors().col(column).data() + n);
  }
  return axes;
}

// Whether Spectra's pairs of B are eigenpairs to working accuracy: unit,
// orthogonal, with small residuals. Spectra 1.0 can report convergence for
// nonsense (see ShiftedProduct); this is the check that nothing of the kind
// reaches the page. Loose bounds: sound pairs are some 1e-13 off.
bool are_eigenpairs(const ShiftedProduct& op, const Eigen::VectorXd& values, const Eigen::MatrixXd& vectors) {
  if (!std::isfinite(values(0)) || !std::isfinite(values(1))) return false;
  if (!(std::fabs(vectors.col(0).dot(vectors.col(1))) <= 1e-8)) return false;
  Eigen::VectorXd bv(vectors.rows());
  for (Eigen::Index r = 0; r < 2; ++r) {
    if (!(std::fabs(vectors.col(r).norm() - 1.0) <= 1e-8)) return false;
    op.perform_op(vectors.col(r).data(), bv.data());
    const double residual = (bv - values(r) * vectors.col(r)).norm();
    if (!(residual <= 1e-8 * std::max(std::fabs(values(r)), 1.0))) return false;
  }
  return true;
}

// One Lanczos attempt. Spectra reports a breakdown (its tridiagonal solver
// failing on values that are no longer finite, a start that it cannot use) by
// an exception; it is turned into "not converged" here, at the library's edge,
// as the command line does with CLI11's, so that no other code sees it. Storage
// that cannot be obtained (std::bad_alloc) still ends the run.
bool lanczos_converged(Spectra::SymEigsSolver<ShiftedProduct>& solver, const std::vector<double>& v0,
                       const LanczosPlan& plan) {
  try {
    solver.init(v0.data());
    solver.compute(Spectra::SortRule::LargestAlge, plan.max_restarts, plan.tol, Spectra::SortRule::LargestAlge);
  } catch (const std::logic_error&) {
    return false;
  } catch (const std::runtime_error&) {
    return false;
  }
  return solver.info() == Spectra::CompInfo::Successful;
}

// Lanczos on B = s A + shift I (s from scale_for); false when it did not
// converge to verified pairs. Needs n >= 3 (two wanted pairs and a larger
// subspace).
bool lanczos_pairs(std::int32_t n, std::span<const double> packed, double s, PrincipalAxes& axes) {
  ShiftedProduct op(n, packed, s);
  // Spectra takes B v0 as its first basis vector and divides by its norm
  // unchecked: B v0 = 0 would make every number NaN.
  const std::vector<double> v0 = start_vector(n, 1);
  std::vector<double> bv0(static_cast<std::size_t>(n));
  op.perform_op(v0.data(), bv0.data());
  if (std::all_of(bv0.begin(), bv0.end(), [](double x) { return x == 0.0; })) return false;
  for (const LanczosPlan& plan : lanczos_plans) {
    // Spectra throws unless nev < ncv <= n.
    const Eigen::Index ncv = std::min<Eigen::Index>(plan.ncv, n);
    Spectra::SymEigsSolver<ShiftedProduct> solver(op, 2, ncv);
    if (!lanczos_converged(solver, v0, plan)) continue;
    const Eigen::VectorXd values = solver.eigenvalues();
    const Eigen::MatrixXd vectors = solver.eigenvectors();
    if (!are_eigenpairs(op, values, vectors)) continue;
    for (int r = 0; r < 2; ++r) {
      const double unshifted = values(r) - shift;
      axes.values[r] = unshifted / s;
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
  const auto un = static_cast<std::size_t>(n);
  if (n == 1) {
    axes.values[0] = packed[0];
    axes.vectors[0] = {1.0};
    axes.vectors[1] = {0.0};
    return axes;
  }
  double m = 0.0;
  for (const double x : packed) m = std::max(m, std::fabs(x));
  // The zero matrix: every vector is an eigenvector; the first two unit
  // vectors are taken on either path (the scale s would not exist).
  if (m == 0.0) {
    axes.vectors[0].assign(un, 0.0);
    axes.vectors[1].assign(un, 0.0);
    axes.vectors[0][0] = 1.0;
    axes.vectors[1][1] = 1.0;
    return axes;
  }
  // The dense solver is also the last resort when Lanczos has not converged
  // to verified pairs: slow and n x n in memory, but sure. Beyond
  // dense_fallback_limit its copy and its time would exceed what the page may
  // cost, and there is no result.
  const bool lanczos = n > dense_limit && m >= smallest_scalable;
  if (!lanczos || !lanczos_pairs(n, packed, scale_for(m), axes)) {
    if (n > dense_fallback_limit) return PrincipalAxes{};
    axes = dense_pairs(n, packed);
  }
  fix_signs(axes);
  return axes;
}

std::vector<double> double_centred(std::int32_t n, std::span<const double> packed) {
  const auto un = static_cast<std::size_t>(n < 0 ? 0 : n);
  if (n < 1 || packed.size() != un * (un + 1) / 2) return {};
  // Row sums in one pass over the triangle, in storage order.
  std::vector<double> mean(un, 0.0);
  std::size_t k = 0;
  for (std::size_t j = 0; j < un; ++j) {
    for (std::size_t i = 0; i < j; ++i, ++k) {
      mean[i] += packed[k];
      mean[j] += packed[k];
    }
    mean[j] += packed[k++];
  }
  const auto count = static_cast<double>(n);
  double grand = 0.0;
  for (double& m : mean) {
    m /= count;
    grand += m;
  }
  grand /= count;
  std::vector<double> b(packed.size());
  k = 0;
  for (std::size_t j = 0; j < un; ++j) {
    for (std::size_t i = 0; i <= j; ++i, ++k) {
      const double less_row = packed[k] - mean[i];
      const double less_column = less_row - mean[j];
      b[k] = less_column + grand;
    }
  }
  return b;
}

std::vector<double> all_eigenvalues(std::int32_t n, std::span<const double> packed) {
  if (n < 1 || packed.size() != static_cast<std::size_t>(n) * static_cast<std::size_t>(n + 1) / 2) return {};
  const Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> solver(full_copy(n, packed), Eigen::EigenvaluesOnly);
  return std::vector<double>(solver.eigenvalues().data(), solver.eigenvalues().data() + n);
}

PrincipalCoordinates principal_coordinates(std::int32_t n, std::span<const double> c) {
  PrincipalCoordinates result;
  const std::vector<double> b = double_centred(n, c);
  if (b.empty()) return result;
  if (n <= spectrum_limit) result.spectrum = all_eigenvalues(n, b);
  result.axes = leading_eigenpairs(n, b);
  return result;
}

double map_coordinate(const PrincipalAxes& axes, int a, std::size_t i) {
  const double value = axes.values[a];
  return std::sqrt(value > 0.0 ? value : 0.0) * axes.vectors[a][i];
}

}  // namespace summary
