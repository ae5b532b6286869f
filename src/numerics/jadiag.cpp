// The cyclic Jacobi eigenvalue routine: working copy, sweeps, sort.
#include "numerics/jadiag.hpp"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "diagnostics/runend.hpp"
#include "numerics/fp.hpp"
#include "numerics/jacobi_kernel.hpp"
#include "numerics/packed.hpp"

namespace numerics {
namespace {

constexpr double initial_off_sum = 1.0;  // makes the first sweep run unconditionally
constexpr double convergence_limit = 1e-8;
constexpr std::int32_t sweep_limit = 100;
constexpr std::int32_t threshold_sweeps_below = 4;  // T > 0 while the counter is below this
constexpr double threshold_factor = 0.2;
// lda >= n + 8 (room for the kernel's row groups) and an odd multiple of 8
// doubles, so that the rows of neighbouring columns fall into different cache
// sets even when n is a power of two.
std::int64_t leading_dimension(std::int64_t n) {
  std::int64_t lda = (n + 8 + 7) / 8 * 8;
  if (lda % 16 == 0) lda += 8;
  return lda;
}

// One call's working state: the square working copy (upper triangle, column
// by column, 64-byte aligned columns start), z, and e, the caller's eigenvalue
// list, as the running diagonal. The pair visits bring their own pivot row
// accumulators.
// Memory: 8 lda n bytes, about 134 MB at n = 4096.
class Jacobi {
 public:
  Jacobi(std::int64_t n, std::span<const double> r, std::span<double> e)
      : lda_(leading_dimension(n)),
        store_(static_cast<std::size_t>(lda_ * n + 8)),
        z_(static_cast<std::size_t>(n), 0.0) {
    double* base = store_.data();
    const auto misalignment = reinterpret_cast<std::uintptr_t>(base) % 64;
    if (misalignment != 0) base += (64 - misalignment) / sizeof(double);
    w_.n = n;
    w_.lda = lda_;
    w_.a = base;
    w_.e = e.data();
    w_.z = z_.data();
    if (n > 1) {
      team_ = kernel::make_team(n, w_.threads);
      w_.team = team_.get();
    }
    // Column j of the triangle, diagonal included, is contiguous in both layouts.
    for (std::int64_t j = 0; j < n; ++j) {
      const auto from = static_cast<std::size_t>(triangle_size(j));
      std::memcpy(w_.a + j * lda_, r.data() + from, static_cast<std::size_t>(j + 1) * sizeof(double));
    }
    for (std::int64_t i = 0; i < n; ++i) w_.e[i] = diag(i);
  }

  // Runs the sweeps.
  JadiagResult iterate(const SweepObserver& on_sweep) {
    JadiagResult result;
    std::int32_t& sweeps = result.sweeps;
    double off_sum = initial_off_sum;
    // A NaN sum ends the iteration: the comparison is false.
    while (off_sum > convergence_limit && sweeps < sweep_limit) {
      ++sweeps;
      off_sum = measure_off_sum();
      if (on_sweep) on_sweep(sweeps, off_sum);
      double threshold = 0.0;
      if (sweeps < threshold_sweeps_below) {
        const double scaled = off_sum * threshold_factor;
        threshold = scaled / static_cast<double>(w_.n * w_.n);
      }
      kernel::visit_pairs(w_, sweeps, threshold);
      close_sweep();
    }
    result.sweep_limit_reached = sweeps >= sweep_limit;
    return result;
  }

 private:
  double& diag(std::int64_t i) { return w_.a[i + i * lda_]; }

  // One running sum in the order of the packed triangle (q = 2..N, p = 1..q-1),
  // diagonal skipped: the order fixes the bits.
  double measure_off_sum() const {
    double sum = 0.0;
    for (std::int64_t q = 1; q < w_.n; ++q) {
      const double* column = w_.a + q * lda_;
      for (std::int64_t p = 0; p < q; ++p) sum += std::fabs(column[p]);
    }
    return sum;
  }

  void close_sweep() {
    for (std::int64_t i = 0; i < w_.n; ++i) {
      const double d = w_.z[i] + diag(i);
      diag(i) = d;
      w_.e[i] = d;
      w_.z[i] = 0.0;
    }
  }

  std::int64_t lda_;
  std::vector<double> store_;
  std::vector<double> z_;
  kernel::Square w_;
  kernel::TeamPtr team_;
};

}  // namespace

void exchange_sort(std::span<double> e) {
  for (std::size_t i = 0; i < e.size(); ++i) {
    for (std::size_t j = i + 1; j < e.size(); ++j) {
      if (e[j] < e[i]) std::swap(e[i], e[j]);
    }
  }
}

// m is not needed: the whole triangle of r is used (entries beyond it never
// are), which for m below n(n+1)/2 is the matrix as the refinement computed it.
JadiagResult jadiag(std::int32_t n, std::int32_t /*m*/, std::span<const double> r, std::span<double> e,
                    const SweepObserver& on_sweep) {
  if (n < 1) {
    diagnostics::raise_status(8);
    diagnostics::runstop(" Bad dimension in JADIAG");
  }
  JadiagResult result;
  Jacobi work(n, r, e);
  if (n > 1) {
    result = work.iterate(on_sweep);
    exchange_sort(e.first(static_cast<std::size_t>(n)));
  }
  return result;
}

}  // namespace numerics
