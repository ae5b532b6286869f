// jadiag against the plain element-by-element reference on similarity-like matrices: time and sweeps per call.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "numerics/jadiag.hpp"
#include "numerics/jadiag_hooks.hpp"
#include "similarity_matrix.hpp"
#include "support/jadiag_reference.hpp"

namespace {

enum class Routine { fast, fast_baseline, fast_threads, reference };

void run(benchmark::State& state, Routine routine) {
  const auto n = static_cast<std::int32_t>(state.range(0));
  // The reference at order 2000 takes minutes.
  if (routine == Routine::reference && n > 1000 && std::getenv("QSM_BENCH_SLOW") == nullptr) {
    state.SkipWithError("reference above order 1000: set QSM_BENCH_SLOW=1");
    return;
  }
  const std::vector<double> r = bench::similarity_like(n);
  std::vector<double> e(static_cast<std::size_t>(n));
  std::int32_t sweeps = 0;
  // The first option is the thread count: 0 for fast_threads, which leaves the choice of threads
  // to jadiag, and 1 for the other routines, so fast and fast_baseline differ only in the vector
  // path.
  numerics::JadiagOptions options{routine == Routine::fast_threads ? 0 : 1};
  if (routine == Routine::fast_baseline) options.tuning.path = numerics::VectorPath::baseline;
  for (auto _ : state) {
    if (routine == Routine::reference) {
      // Every iteration starts again from the same r and overwrites e, so each one does the same
      // work.
      sweeps = testsupport::jadiag_reference(n, r, e);
    } else {
      // The packed length is n(n+1)/2, for example 11476 at order 151.
      sweeps = numerics::jadiag(n, static_cast<std::int32_t>(r.size()), r, e, options).sweeps;
    }
    // Without these the unused result could let the compiler drop the call.
    benchmark::DoNotOptimize(e.data());
    benchmark::ClobberMemory();
  }
  // The counters come from the last iteration only.
  state.counters["sweeps"] = sweeps;
  state.counters["min_eigenvalue"] = e.front();
  state.counters["max_eigenvalue"] = e.back();
}

void jadiag_fast(benchmark::State& state) { run(state, Routine::fast); }
void jadiag_fast_baseline(benchmark::State& state) { run(state, Routine::fast_baseline); }
void jadiag_fast_threads(benchmark::State& state) { run(state, Routine::fast_threads); }
void jadiag_reference(benchmark::State& state) { run(state, Routine::reference); }

BENCHMARK(jadiag_fast)->Arg(151)->Arg(300)->Unit(benchmark::kMillisecond);
// Orders 1000 and 2000 run a single iteration, timed in seconds.
BENCHMARK(jadiag_fast)->Arg(1000)->Arg(2000)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(jadiag_fast_baseline)->Arg(151)->Arg(300)->Unit(benchmark::kMillisecond);
BENCHMARK(jadiag_fast_baseline)->Arg(1000)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(jadiag_fast_threads)->Arg(300)->Unit(benchmark::kMillisecond);
BENCHMARK(jadiag_fast_threads)->Arg(1000)->Arg(2000)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(jadiag_reference)->Arg(151)->Arg(300)->Unit(benchmark::kMillisecond);
BENCHMARK(jadiag_reference)->Arg(1000)->Arg(2000)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
