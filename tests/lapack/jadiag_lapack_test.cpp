// jadiag against LAPACK's dsyev on random symmetric matrices, and the eigenvalue sum against the trace.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "numerics/jadiag.hpp"
#include "numerics/packed.hpp"

extern "C" void dsyev_(const char* jobz, const char* uplo, const int* n, double* a, const int* lda, double* w,
                       double* work, const int* lwork, int* info, std::size_t jobz_len, std::size_t uplo_len);

namespace {

constexpr double eps = std::numeric_limits<double>::epsilon();

// SplitMix64: the same matrices on every platform and library.
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}
  double uniform() {  // [0, 1)
    state_ += 0x9e3779b97f4a7c15u;
    std::uint64_t z = state_;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9u;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
    z ^= z >> 31;
    return static_cast<double>(z >> 11) * 0x1p-53;
  }

 private:
  std::uint64_t state_;
};

std::size_t entry(std::int64_t i, std::int64_t j) { return static_cast<std::size_t>(numerics::packed_entry(i, j) - 1); }

// Like an overlap matrix: the Gram matrix of n positive vectors, rows scaled
// by weights, so the diagonal is positive and |r(i,j)| <= sqrt(r(i,i) r(j,j)).
std::vector<double> similarity_like(std::int32_t n, Random& rnd) {
  const auto un = static_cast<std::size_t>(n);
  std::vector<double> b(un * un);
  for (double& x : b) {
    const double v = rnd.uniform();
    x = v * v * v;
  }
  std::vector<double> w(un);
  for (double& x : w) x = 0.5 + 4.5 * rnd.uniform();
  std::vector<double> r(static_cast<std::size_t>(numerics::triangle_size(n)));
  for (std::int64_t j = 1; j <= n; ++j) {
    for (std::int64_t i = 1; i <= j; ++i) {
      double dot = 0.0;
      for (std::size_t k = 0; k < un; ++k)
        dot += b[static_cast<std::size_t>(i - 1) * un + k] * b[static_cast<std::size_t>(j - 1) * un + k];
      r[entry(i, j)] = dot * w[static_cast<std::size_t>(i - 1)] * w[static_cast<std::size_t>(j - 1)];
    }
  }
  return r;
}

// Entries uniform in [-1, 1), diagonal included.
std::vector<double> general(std::int32_t n, Random& rnd) {
  std::vector<double> r(static_cast<std::size_t>(numerics::triangle_size(n)));
  for (double& x : r) x = 2.0 * rnd.uniform() - 1.0;
  return r;
}

std::vector<double> lapack_eigenvalues(std::int32_t n, const std::vector<double>& r) {
  const auto un = static_cast<std::size_t>(n);
  std::vector<double> full(un * un, 0.0);
  for (std::int64_t j = 1; j <= n; ++j) {
    for (std::int64_t i = 1; i <= j; ++i)
      full[static_cast<std::size_t>(j - 1) * un + static_cast<std::size_t>(i - 1)] = r[entry(i, j)];
  }
  std::vector<double> w(un);
  int info = 0;
  int lwork = -1;
  double query = 0.0;
  dsyev_("N", "U", &n, full.data(), &n, w.data(), &query, &lwork, &info, 1, 1);
  lwork = static_cast<int>(query);
  std::vector<double> work(static_cast<std::size_t>(lwork));
  dsyev_("N", "U", &n, full.data(), &n, w.data(), work.data(), &lwork, &info, 1, 1);
  EXPECT_EQ(info, 0);
  return w;
}

struct Family {
  const char* name;
  std::vector<double> (*make)(std::int32_t, Random&);
};

// Both methods are backward stable, so each eigenvalue is within a modest
// multiple of n eps ||R||_2 of the exact one (Weyl). Bound used:
//   |e_jacobi(k) - e_lapack(k)| <= 4 n eps max|e|
// The sum of the eigenvalues equals the trace in exact arithmetic; each
// rotation moves u from one diagonal entry to another, so only rounding of
// the accumulators and of the two sums separates them. Bound used:
//   |sum e - sum r(i,i)| <= 4 n eps sum|e|
TEST(JadiagLapack, EigenvaluesAgreeAndSumToTheTrace) {
  const std::vector<Family> families{{"similarity-like", similarity_like}, {"general", general}};
  const std::vector<std::int32_t> orders{1, 2, 3, 4, 5, 8, 13, 21, 40, 77, 100, 151};
  double worst_eigen = 0.0;
  double worst_trace = 0.0;
  for (const Family& family : families) {
    for (const std::int32_t n : orders) {
      for (std::uint64_t seed = 1; seed <= 3; ++seed) {
        Random rnd(seed * 1000003u + static_cast<std::uint64_t>(n));
        const std::vector<double> r = family.make(n, rnd);
        std::vector<double> e(static_cast<std::size_t>(n));
        numerics::jadiag(n, static_cast<std::int32_t>(r.size()), r, e);
        const std::vector<double> w = lapack_eigenvalues(n, r);
        const std::string where =
            std::string(family.name) + " n=" + std::to_string(n) + " seed=" + std::to_string(seed);

        double max_abs = 0.0;
        for (double x : w) max_abs = std::max(max_abs, std::fabs(x));
        const double scale = static_cast<double>(n) * eps * max_abs;
        for (std::size_t k = 0; k < e.size(); ++k) {
          const double diff = std::fabs(e[k] - w[k]);
          EXPECT_LE(diff, 4.0 * scale) << where << " k=" << k << " jacobi " << e[k] << " lapack " << w[k];
          worst_eigen = std::max(worst_eigen, diff / scale);
        }

        double sum_e = 0.0;
        double sum_abs = 0.0;
        double trace = 0.0;
        for (double x : e) {
          sum_e += x;
          sum_abs += std::fabs(x);
        }
        for (std::int64_t i = 1; i <= n; ++i) trace += r[static_cast<std::size_t>(numerics::diagonal_entry(i) - 1)];
        const double trace_scale = static_cast<double>(n) * eps * sum_abs;
        EXPECT_LE(std::fabs(sum_e - trace), 4.0 * trace_scale) << where << " sum " << sum_e << " trace " << trace;
        worst_trace = std::max(worst_trace, std::fabs(sum_e - trace) / trace_scale);
      }
    }
  }
  RecordProperty("worst_eigen_over_n_eps_max", std::to_string(worst_eigen));
  RecordProperty("worst_trace_over_n_eps_sum", std::to_string(worst_trace));
  std::printf("worst |e - w| / (n eps max|w|) = %.3g; worst |sum e - trace| / (n eps sum|e|) = %.3g\n", worst_eigen,
              worst_trace);
}

}  // namespace
