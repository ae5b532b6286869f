// The cyclic Jacobi eigenvalue routine: working copy, sweeps, sort, warning and progress line.
#include "numerics/jadiag.hpp"

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "diagnostics/runend.hpp"
#include "numerics/fp.hpp"
#include "numerics/jacobi_kernel.hpp"
#include "numerics/jadiag_hooks.hpp"
#include "numerics/packed.hpp"
#include "platform/console.hpp"
#include "textio/sink.hpp"
#include "textio/writevalues.hpp"

namespace numerics {
namespace {

constexpr double initial_off_sum = 1.0;  // makes the first sweep run unconditionally
constexpr double convergence_limit = 1e-8;
constexpr std::int32_t sweep_limit = 100;
constexpr std::int32_t threshold_sweeps_below = 4;  // T > 0 while the counter is below this
constexpr double threshold_factor = 0.2;
constexpr std::int32_t warning_limit = 90;

struct ProgressLimits {
  std::int32_t order = 1000;  // from this order on the line shows from the first sweep
  double seconds = 2.0;       // smaller orders show it once a sweep starts this late
};

ProgressLimits& progress_limits() {
  static ProgressLimits limits;
  return limits;
}

// A line on standard error, rewritten in place at every sweep of a long
// diagonalisation, and erased before jadiag returns, so that it leaves no byte
// behind. Only at a terminal: redirected, nothing at all is written.
class Progress {
 public:
  explicit Progress(std::int64_t n)
      : terminal_(platform::stderr_is_terminal()),
        large_(n >= progress_limits().order),
        start_(std::chrono::steady_clock::now()) {}
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;
  ~Progress() {
    if (shown_ == 0) return;
    std::string erase = "\r";
    erase.append(shown_, ' ');
    erase += '\r';
    platform::write_stderr(erase);
  }

  void sweep(std::int32_t sweeps, double off_sum) {
    if (!terminal_) return;
    if (!large_) {
      const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start_;
      if (elapsed.count() < progress_limits().seconds) return;
    }
    char sum[32];
    const char* sum_end = std::to_chars(sum, sum + sizeof sum, off_sum, std::chars_format::scientific, 3).ptr;
    std::string line = "\r sweep " + std::to_string(sweeps) + "  off-diagonal sum ";
    for (const char* c = sum; c < sum_end; ++c) line += *c == 'e' ? 'E' : *c;
    const std::size_t width = line.size() - 1;
    // Blanks over what a longer line before it left on the screen.
    if (width < shown_) line.append(shown_ - width, ' ');
    if (width > shown_) shown_ = width;
    platform::write_stderr(line);
  }

 private:
  bool terminal_;
  bool large_;
  std::chrono::steady_clock::time_point start_;
  std::size_t shown_ = 0;  // widest line shown so far
};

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

  // Runs the sweeps; returns the sweep counter.
  std::int32_t iterate(Progress& progress) {
    std::int32_t sweeps = 0;
    double off_sum = initial_off_sum;
    // A NaN sum ends the iteration: the comparison is false.
    while (off_sum > convergence_limit && sweeps < sweep_limit) {
      ++sweeps;
      off_sum = measure_off_sum();
      progress.sweep(sweeps, off_sum);
      double threshold = 0.0;
      if (sweeps < threshold_sweeps_below) {
        const double scaled = off_sum * threshold_factor;
        threshold = scaled / static_cast<double>(w_.n * w_.n);
      }
      kernel::visit_pairs(w_, sweeps, threshold);
      close_sweep();
    }
    return sweeps;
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

// The slow-convergence warning: two records, the second ending with the counter.
void write_sweep_warning(std::int32_t sweeps) {
  textio::writevalues first(textio::standard_output());
  first.text("***----Jacobi Diagonalization Warning----***");
  first.end();
  textio::writevalues second(textio::standard_output());
  second.text("***----Procedure Sweep Number is large---***=");
  second.integer(sweeps);
  second.end();
}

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
std::int32_t jadiag_sweeps(std::int32_t n, std::int32_t /*m*/, std::span<const double> r, std::span<double> e) {
  if (n < 1) {
    diagnostics::raise_status(8);
    diagnostics::runstop(" Bad dimension in JADIAG");
  }
  std::int32_t sweeps = 0;
  {
    // The working storage and the progress line live only in this block:
    // released and erased before the warning.
    Jacobi work(n, r, e);
    if (n > 1) {
      Progress progress(n);
      sweeps = work.iterate(progress);
      exchange_sort(e.first(static_cast<std::size_t>(n)));
    }
  }
  if (n >= 2 && sweeps >= warning_limit) write_sweep_warning(sweeps);
  return sweeps;
}

void set_progress_limits_for_tests(std::int32_t order, double seconds) {
  progress_limits() = ProgressLimits{order, seconds};
}

void jadiag(std::int32_t n, std::int32_t m, std::span<const double> r, std::span<double> e) {
  jadiag_sweeps(n, m, r, e);
}

}  // namespace numerics
