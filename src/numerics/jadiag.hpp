// Eigenvalues of a packed symmetric matrix by the cyclic Jacobi method with thresholds.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>

#include "numerics/jadiag_hooks.hpp"

namespace numerics {

// What one diagonalisation did.
struct JadiagResult {
  std::int32_t sweeps = 0;           // the sweep counter; 0 when no sweep ran
  bool sweep_limit_reached = false;  // ended by the limit of sweeps, not by convergence
  // Ended because the off-diagonal sum that the last sweep started from was
  // NaN (the comparison with the convergence limit is then false).
  bool ended_on_nan_sum = false;
  // The order was below 1: nothing was computed and e is as it was. The
  // caller ends the run (" Bad dimension in JADIAG", status 8).
  bool bad_dimension = false;
  // Ended early because the caller's stop_requested said so; e is then
  // unspecified.
  bool stopped = false;

  // The iteration stopped in its first sweep on a NaN sum. The threshold of
  // that sweep is NaN too, so no pair was rotated: e holds the diagonal
  // entries of r, put in order by the final sort, not eigenvalues.
  bool diagonal_only() const { return ended_on_nan_sum && sweeps == 1; }
};

// How one diagonalisation shares out its work, fixed when its storage is
// obtained. The results are the same bits for every setting.
struct JadiagOptions {
  JadiagOptions() = default;
  explicit JadiagOptions(int thread_count) : threads(thread_count) {}

  // 0: as many threads as the processors free make worth it, from order 256
  // on; 1: the calling thread alone; more: that many.
  int threads = 0;
  // Asked by the calling thread as each sweep starts and after each group of
  // pivot rows (a few dozen rows: well under a second at the largest order);
  // true ends the call there (JadiagResult::stopped). Asking changes nothing
  // in a call that is not stopped.
  std::function<bool()> stop_requested;
#if QSM_TEST_HOOKS
  KernelTuning tuning;
#endif
};

// From this many sweeps on, a run warns that convergence was slow.
inline constexpr std::int32_t slow_sweeps = 90;

// The sweeps go on while the off-diagonal sum a sweep starts from is above
// convergence_limit, to sweep_limit sweeps at most: the sweep that finds the
// sum at or below the limit is the last (it still visits every pair).
inline constexpr double convergence_limit = 1e-8;
inline constexpr std::int32_t sweep_limit = 100;

// Called as each sweep starts, with its number and the off-diagonal sum it
// starts from; for a progress display. It must not change the routine's data.
using SweepObserver = std::function<void(std::int32_t sweep, double off_sum)>;

// The working storage of jadiag for one order: the square working copy
// (about 8 N (N + 16) bytes: 134 MB at order 4096, 537 MB at 8192), the
// pivot rows' accumulators and the helper threads. Obtained ahead of the
// call, it tells the caller before anything is written that the routine
// will not run short of memory (std::bad_alloc here, never later); it serves
// any number of calls of its order.
class JadiagStorage {
 public:
  explicit JadiagStorage(std::int32_t n, const JadiagOptions& options = {});  // order below 1: nothing
  JadiagStorage(const JadiagStorage&) = delete;
  JadiagStorage& operator=(const JadiagStorage&) = delete;
  ~JadiagStorage();

  std::int32_t order() const { return n_; }

  // Gives the memory back; the storage then holds nothing.
  void release();

  struct Parts;

 private:
  friend struct JadiagAccess;
  friend class JadiagPair;
  JadiagStorage() = default;
  // Gives back what the storage holds, then obtains storage of order n with
  // its threads, for the processors free at that moment.
  void obtain(std::int32_t n);
  // The same in two steps: the memory, planned for `processors` processors
  // (0: those free), then the threads. When the memory cannot be had,
  // std::bad_alloc, or with may_fail, false and the storage holds nothing.
  bool reserve(std::int32_t n, int processors, bool may_fail);
  void start_threads();

  std::int32_t n_ = 0;
  JadiagOptions options_;
  std::unique_ptr<Parts> parts_;
};

// All eigenvalues of the order-n matrix r, ascending, into e(1..n) (e[i-1]).
// r is never changed. m is the number of entries the caller supplies; the
// routine works on the whole triangle r[0 .. n(n+1)/2 - 1] whatever m says, so r
// must hold at least that many. n < 1 is reported in the result
// (bad_dimension). Writes nothing: the caller shows progress and warnings and
// ends the run.
JadiagResult jadiag(std::int32_t n, std::int32_t m, std::span<const double> r, std::span<double> e,
                    const SweepObserver& on_sweep = nullptr);
JadiagResult jadiag(std::int32_t n, std::int32_t m, std::span<const double> r, std::span<double> e,
                    const JadiagOptions& options, const SweepObserver& on_sweep = nullptr);

// The same in storage obtained ahead, with its options; storage of another
// order (or released) is replaced by storage of order n first.
JadiagResult jadiag(std::int32_t n, std::int32_t m, std::span<const double> r, std::span<double> e,
                    JadiagStorage& storage, const SweepObserver& on_sweep = nullptr);

// Working storage for two diagonalisations of one order that run at the same
// time, each on its share of the free processors, so that both take about as
// long as one would alone on all of them when its threads cannot use them
// fully. The results are bit for bit those of two jadiag calls one after the
// other. The second call runs beside the first only when two processors or
// more are free and its working copy can be had as well: a process short of
// memory for two copies runs the calls one after the other in one, and a
// process short of memory for one gets std::bad_alloc here, never later.
class JadiagPair {
 public:
  explicit JadiagPair(std::int32_t n, const JadiagOptions& options = {});  // order below 1: nothing
  JadiagPair(const JadiagPair&) = delete;
  JadiagPair& operator=(const JadiagPair&) = delete;
  ~JadiagPair();

  bool side_by_side() const;

  // One diagonalisation: r in, its eigenvalues into e, as jadiag takes them.
  struct Call {
    std::span<const double> r;
    std::span<double> e;
    SweepObserver on_sweep = nullptr;
  };

  // Runs both calls of order n (the order the storage was obtained for),
  // the first by the calling thread, so that its observer is called there;
  // the second's observer is called from another thread while they run
  // side by side. n below 1 is reported in both results, as jadiag does.
  std::array<JadiagResult, 2> run(std::int32_t n, const Call& first, const Call& second);

  // Gives the memory and the threads back.
  void release();

 private:
  struct Side;  // the thread that runs the second call
  JadiagStorage first_;
  JadiagStorage second_;
  std::unique_ptr<Side> side_;
};

// The final ordering of jadiag: for i, for j > i, exchange when e[j] < e[i].
// Not stable; equal values (+0 and -0 among them) and NaNs are never exchanged.
void exchange_sort(std::span<double> e);

}  // namespace numerics
