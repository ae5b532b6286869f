// Settings of jadiag's kernel that only tests and benchmarks change: vector path, grouping, the angles' record.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

namespace numerics {

// The vector instructions jadiag's kernel uses: automatic (the widest this
// processor runs), SSE2 (every x86-64 processor), AVX2 or AVX-512.
enum class VectorPath { automatic, baseline, avx2, avx512 };

// Whether this processor and build run the given path.
bool vector_path_available(VectorPath path);

// What the angle of rotation (p, q) is computed from: the element a = (p,
// q), g = 100 |a|, and the running diagonal entries E(p) and E(q) at that
// moment.
struct AngleInputs {
  std::int64_t p;
  double a;
  double g;
  double e_p;
  double e_q;
};

#if QSM_TEST_HOOKS
// Where the pair visits' time goes, in nanoseconds summed over the calls that
// add to it and over their threads, so that the work a thread count spreads
// can be set against the work of one thread.
struct KernelTimes {
  // Inside work items (one pivot row over one window of columns, or a slice
  // of the rows below a group), waits excepted.
  std::atomic<std::int64_t> work{0};
  // Of work, inside the slices of the rows below a group.
  std::atomic<std::int64_t> below{0};
  // Inside work items, waiting for the pivot row to leave the window before.
  std::atomic<std::int64_t> wait{0};
  // The pair visits from start to end, on the calling thread, times the
  // threads that worked on them: the time the threads had.
  std::atomic<std::int64_t> thread_time{0};
  std::atomic<std::int64_t> items{0};
  // The most threads a call worked with.
  std::atomic<int> threads{0};
};

// The kernel's layout of the work, in builds with tests or benchmarks only.
// Results are the same for every setting.
struct KernelTuning {
  // A path this processor does not run (vector_path_available) is taken as
  // automatic.
  VectorPath path = VectorPath::automatic;
  // Pivot rows taken together in one pass over the columns (0: the default,
  // 16 on one thread, 32 with helper threads; at most 64).
  int group = 0;
  // On one thread, the width of the windows of columns in blocks of
  // kernel::block columns (0: the default, 4).
  int window_blocks = 0;
  // With helper threads, the windows of columns per thread in a group (0:
  // the default, 1).
  int windows_per_thread = 0;
  // Where the inputs of every rotation's angle are appended as jadiag
  // computes them (pivot rows interleave as the kernel visits them; within
  // one pivot row they come in the order of q); one thread only. For
  // benchmarks of the angle arithmetic alone.
  std::vector<AngleInputs>* angles = nullptr;
  // Where the pair visits add their times; none: not timed.
  KernelTimes* times = nullptr;
};
#endif

}  // namespace numerics
