// jadiag against the plain element-by-element reference on similarity-like matrices: time and sweeps per call.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "numerics/jadiag.hpp"
#include "numerics/jadiag_hooks.hpp"
#include "numerics/packed.hpp"
#include "support/jadiag_reference.hpp"

namespace {

// Like a quantum similarity matrix: molecules as random points in a box with
// sizes w; r(i,j) = w_i w_j / (1 + |x_i - x_j|^2), a positive definite
// kernel, so the diagonal is w_i^2 and the off-diagonal entries are smaller and
// decay with distance. A fixed linear congruential stream keeps the matrices
// the same on every platform.
std::vector<double> similarity_like(std::int32_t n) {
  std::uint64_t state = 0x2545f4914f6cdd1du + static_cast<std::uint64_t>(n);
  auto uniform = [&state] {
    state = state * 6364136223846793005u + 1442695040888963407u;
    return static_cast<double>(state >> 11) * 0x1p-53;
  };
  const auto un = static_cast<std::size_t>(n);
  std::vector<double> x(3 * un);
  for (double& v : x) v = 6.0 * uniform();
  std::vector<double> w(un);
  for (double& v : w) v = 1.0 + 4.0 * uniform();
  std::vector<double> r(static_cast<std::size_t>(numerics::triangle_size(n)));
  for (std::int64_t j = 1; j <= n; ++j) {
    const auto uj = static_cast<std::size_t>(j - 1);
    for (std::int64_t i = 1; i <= j; ++i) {
      const auto ui = static_cast<std::size_t>(i - 1);
      double d2 = 0.0;
      for (std::size_t k = 0; k < 3; ++k) {
        const double d = x[3 * ui + k] - x[3 * uj + k];
        d2 += d * d;
      }
      r[static_cast<std::size_t>(numerics::packed_entry(i, j) - 1)] = w[ui] * w[uj] / (1.0 + d2);
    }
  }
  return r;
}

enum class Routine { fast, fast_baseline, fast_threads, reference };

void run(benchmark::State& state, Routine routine) {
  const auto n = static_cast<std::int32_t>(state.range(0));
  // The reference at order 2000 takes minutes.
  if (routine == Routine::reference && n > 1000 && std::getenv("QSM_BENCH_SLOW") == nullptr) {
    state.SkipWithError("reference above order 1000: set QSM_BENCH_SLOW=1");
    return;
  }
  const std::vector<double> r = similarity_like(n);
  std::vector<double> e(static_cast<std::size_t>(n));
  std::int32_t sweeps = 0;
  numerics::use_baseline_path_for_tests(routine == Routine::fast_baseline);
  numerics::set_threads_for_tests(routine == Routine::fast_threads ? 3 : 1);
  for (auto _ : state) {
    if (routine == Routine::reference) {
      sweeps = testsupport::jadiag_reference(n, r, e);
    } else {
      sweeps = numerics::jadiag_sweeps(n, static_cast<std::int32_t>(r.size()), r, e);
    }
    benchmark::DoNotOptimize(e.data());
    benchmark::ClobberMemory();
  }
  numerics::use_baseline_path_for_tests(false);
  numerics::set_threads_for_tests(0);
  state.counters["sweeps"] = sweeps;
  state.counters["min_eigenvalue"] = e.front();
  state.counters["max_eigenvalue"] = e.back();
}

void jadiag_fast(benchmark::State& state) { run(state, Routine::fast); }
void jadiag_fast_baseline(benchmark::State& state) { run(state, Routine::fast_baseline); }
void jadiag_fast_threads(benchmark::State& state) { run(state, Routine::fast_threads); }
void jadiag_reference(benchmark::State& state) { run(state, Routine::reference); }

BENCHMARK(jadiag_fast)->Arg(151)->Arg(300)->Unit(benchmark::kMillisecond);
BENCHMARK(jadiag_fast)->Arg(1000)->Arg(2000)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(jadiag_fast_baseline)->Arg(151)->Arg(300)->Unit(benchmark::kMillisecond);
BENCHMARK(jadiag_fast_baseline)->Arg(1000)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(jadiag_fast_threads)->Arg(300)->Unit(benchmark::kMillisecond);
BENCHMARK(jadiag_fast_threads)->Arg(1000)->Arg(2000)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(jadiag_reference)->Arg(151)->Arg(300)->Unit(benchmark::kMillisecond);
BENCHMARK(jadiag_reference)->Arg(1000)->Arg(2000)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
