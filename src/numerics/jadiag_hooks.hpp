// Settings of jadiag that tests and benchmarks change: vector path, threads, grouping.
#pragma once

#include <cstdint>
#include <vector>

namespace numerics {

// The vector instructions jadiag's kernel uses: automatic (the widest this
// processor runs), SSE2 (every x86-64 processor), AVX2 or AVX-512.
enum class VectorPath { automatic, baseline, avx2, avx512 };

// Makes jadiag take the given path from now on. Returns false, changing
// nothing, when this processor or build cannot run it.
bool use_vector_path_for_tests(VectorPath path);

// The number of threads jadiag works with; 1: the calling thread alone; 0
// (the default): one per usable processor, at most 8, from order 256 on.
// Results are the same for every number.
void set_threads_for_tests(int threads);

// The number of pivot rows jadiag takes together in one pass over the
// columns (default 16, 32 with helper threads, at most 64), and the windows
// of columns it works through: on one thread their width in blocks of
// kernel::block columns (default 4 blocks), with helper threads the windows
// per thread (default 8); 0: the default. Results are the same for every
// setting.
void set_pivot_group_for_tests(int rows);
void set_window_for_tests(int blocks);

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

// Appends the inputs of every rotation's angle to *into as jadiag computes
// them (pivot rows interleave as the kernel visits them; within one pivot row
// they come in the order of q); nullptr stops. For benchmarks of the angle
// arithmetic alone; one thread only (set_threads_for_tests(1)).
void record_angles_for_tests(std::vector<AngleInputs>* into);

}  // namespace numerics
