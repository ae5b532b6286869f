// What a test build may change in a run: injected file faults, a lower largest order, the progress line's limits.
//
// The core asks these functions; two sources define them. shipped.cpp, linked
// into the program, the Python module and every other target, answers with
// the fixed values and has no setters, so nothing can change them there.
// testing.cpp, linked only into targets that set the property QSM_TEST_HOOKS,
// keeps each setting per thread: a test on one thread never changes a run on
// another.
#pragma once

#include <cstdint>

#include "platform/files.hpp"

namespace platform {

// True when this call of the file layer is to fail; errno is then set as the
// system would set it. Always false outside test builds.
bool injected_fault(FileCall call);

// Test builds only. Each system call the file layer makes counts as one call
// of its kind; an open counts every attempt and the status query of the opened
// file, and its emptying as a truncate. Counting starts at the injection: the
// nth call (1 = the next one) of the kind, and the repeat - 1 calls of the
// kind after it, fail with the system error code without reaching the system
// (a close still releases its handle). FileCall::any counts calls of every
// kind. One injection is armed at a time on a thread; a new one replaces it.
void inject_file_fault(FileCall call, int nth, int code, int repeat = 1);
void clear_file_fault();

}  // namespace platform

namespace driver {

// The largest order a run accepts (driver::max_order outside test builds).
// The eigenvalue step costs O(N^3), so a fuzzer that must run thousands of
// whole runs a second keeps N small; the diagnostic then names the lower limit.
std::int32_t order_limit();

// Test builds only: the largest order, clamped to 1 .. max_order.
void set_order_limit_for_tests(std::int32_t limit);

// When the eigenvalue step's progress line shows: from the first sweep for
// orders from `order` on, and for smaller orders once a sweep starts after
// `seconds`.
struct ProgressLimits {
  std::int32_t order = 1000;
  double seconds = 2.0;
};
ProgressLimits progress_limits();

// Test builds only.
void set_progress_limits_for_tests(std::int32_t order, double seconds);

}  // namespace driver
