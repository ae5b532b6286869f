// The pair visits of one Jacobi sweep on square storage: the part of jadiag that costs O(N^3).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "numerics/jadiag.hpp"
#include "numerics/jadiag_hooks.hpp"
#include "platform/processors.hpp"

namespace numerics::kernel {

// Helper threads for the pair visits of one jadiag call.
class Team;
struct TeamDeleter {
  void operator()(Team* team) const;
};
using TeamPtr = std::unique_ptr<Team, TeamDeleter>;

// The threads of the next sweep, at most `allowed` (and at least 1), from
// the rotations per second earlier sweeps reached on c threads, rates[c] (0:
// none on c yet): `allowed` while it has no rate; else the fewest threads
// within 3% of the best rate at or below `allowed`; but while other work
// shares the processors (`shared`), half that choice if half has no rate yet,
// so that a count is always set against half its threads, down to one.
int fastest_threads(std::span<const double> rates, int allowed, bool shared);

// The processors this process may use less those other work keeps busy at
// this moment, at least 1.
int free_processors();

// The processors other work left to a call between two readings of its
// processors (platform::read_processors): of `processors` (0: all the
// `usable` ones), one fewer for each processor's worth of other work above
// 0.3, at least 1; and that other work, in processors (a call with a share of
// the processors meets its share of it). Taken over less than `least_wall`
// seconds, or without valid readings, the readings say nothing (free 0).
struct LeftOver {
  int free = 0;
  double others = 0.0;
};
LeftOver processors_left(const platform::ProcessorReading& before, const platform::ProcessorReading& after,
                         double least_wall, int usable, int processors);

// The processors two calls that run at the same time share: the free ones,
// or where the options fix the threads of a call, that many for each.
int pair_processors(const JadiagOptions& options);

// The threads a call of order n starts, the caller's included, on
// `processors` processors (0: all it may use): one below order 256, else one
// per processor, at most 8; or the number the options fix. How many of them
// work in each sweep follows the processors free over the run.
int planned_threads(std::int64_t n, int processors, const JadiagOptions& options);

// threads - 1 helper threads beside the caller; threads is set to the number
// that started, the caller's included, and no team is kept when none did.
// When the system refuses to start a thread, the work is shared among fewer.
TeamPtr make_helpers(int& threads);

// The pair visits' own working space for order n and that many threads: the
// accumulators and lists of rotations of one group of pivot rows, and the
// group's state. Obtained once for any number of sweeps and calls.
class Workspace;
struct WorkspaceDeleter {
  void operator()(Workspace* work) const;
};
using WorkspacePtr = std::unique_ptr<Workspace, WorkspaceDeleter>;
// `processors` as for planned_threads.
WorkspacePtr make_workspace(std::int64_t n, int threads, int processors, const JadiagOptions& options);

// The bytes make_workspace(n, threads, options) obtains.
std::size_t workspace_bytes(std::int64_t n, int threads, const JadiagOptions& options);

// A workspace made for more threads than started serves fewer: its group of
// pivot rows is valid for any number. Called once the threads have started.
void use_threads(Workspace& work, int threads);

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
  Workspace* work = nullptr;  // from make_workspace(n, threads, options)
  // JadiagOptions::stop_requested, asked by the calling thread between
  // groups; none: never asked.
  const std::function<bool()>* stop = nullptr;
#if QSM_TEST_HOOKS
  std::vector<AngleInputs>* angles = nullptr;  // KernelTuning::angles
#endif
};

// Visits the pairs (p, q), p < q, row by row, each with the negligibility test
// (sweeps above 4), the threshold test and the rotation, exactly as the
// element-by-element algorithm does: every element receives the same
// operations in the same order, so the results are the same to the last bit.
// False when w.stop ended the sweep after a group: the working copy then
// holds part of a sweep, and only a new call's copy may follow.
bool visit_pairs(Square& w, std::int32_t sweeps, double threshold);

}  // namespace numerics::kernel
