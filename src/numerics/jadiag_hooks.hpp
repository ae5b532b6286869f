// Settings of jadiag that tests and benchmarks change: vector path, threads, grouping.
#pragma once

#include <cstdint>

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
// columns (default 16, 32 with helper threads, at most 64), and the windows of columns it works
// through: on one thread their width in blocks of kernel::block columns
// (default 4 blocks), with helper threads the windows per thread (default
// 4); 0: the default. Results are the same for every setting.
void set_pivot_group_for_tests(int rows);
void set_window_for_tests(int blocks);

}  // namespace numerics
