// Settings of jadiag that tests and benchmarks change: the progress line's limits and the vector path.
#pragma once

#include <cstdint>

namespace numerics {

// The progress line at a terminal shows from the first sweep for orders from
// `order` on, and for smaller orders once a sweep starts after `seconds`. The
// defaults are 1000 and 2.0.
void set_progress_limits_for_tests(std::int32_t order, double seconds);

// True makes jadiag take the baseline (SSE2) path even where the processor
// has wider vectors. Returns whether a wider path exists on this machine.
bool use_baseline_path_for_tests(bool baseline);

// The number of threads jadiag works with; 0 or 1 (the default): the calling
// thread alone. Results are the same for every number.
void set_threads_for_tests(int threads);

}  // namespace numerics
