// The pair visits of one Jacobi sweep on square storage: the part of jadiag that costs O(N^3).
#pragma once

#include <cstdint>
#include <memory>

namespace numerics::kernel {

// Helper threads for the pair visits of one jadiag call.
class Team;
struct TeamDeleter {
  void operator()(Team* team) const;
};
using TeamPtr = std::unique_ptr<Team, TeamDeleter>;

// The helper threads for order n (none below order 256, or when only one
// processor is usable); threads is set to the number of threads that will
// work, the caller's included. When the system refuses to start a thread,
// the work is shared among fewer.
TeamPtr make_team(std::int64_t n, int& threads);

// The pair visits' own working space for order n and that many threads: the
// accumulators and lists of rotations of one group of pivot rows, and the
// group's state. Obtained once for any number of sweeps and calls.
class Workspace;
struct WorkspaceDeleter {
  void operator()(Workspace* work) const;
};
using WorkspacePtr = std::unique_ptr<Workspace, WorkspaceDeleter>;
WorkspacePtr make_workspace(std::int64_t n, int threads);

// One call's working state, 0-based. Element (i, j), i < j, of the working
// copy is a[i + j * lda] (column-major, upper triangle); the diagonal a[i + i *
// lda] is not used here. e is the running diagonal, z the change each diagonal
// entry has accumulated in the sweep. acc is set by the pair visits to a
// pivot row's accumulator (room for n + 8 values), where they keep the
// elements (j, p) of the pivot row p while p is visited.
// lda is at least n + 8, so a group of up to 8 rows starting at any row below
// n lies within its column.
struct Square {
  std::int64_t n = 0;
  std::int64_t lda = 0;
  double* a = nullptr;
  double* e = nullptr;
  double* z = nullptr;
  double* acc = nullptr;
  Team* team = nullptr;  // none: the calling thread does everything
  int threads = 1;
  Workspace* work = nullptr;  // from make_workspace(n, threads)
};

// Visits the pairs (p, q), p < q, row by row, each with the negligibility test
// (sweeps above 4), the threshold test and the rotation, exactly as the
// element-by-element algorithm does: every element receives the same
// operations in the same order, so the results are the same to the last bit.
void visit_pairs(Square& w, std::int32_t sweeps, double threshold);

}  // namespace numerics::kernel
