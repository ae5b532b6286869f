// The cyclic Jacobi eigenvalue routine: working copy, sweeps, sort.
#include "numerics/jadiag.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <thread>
#include <utility>
#include <vector>

#include "numerics/fp.hpp"
#include "numerics/jacobi_kernel.hpp"
#include "numerics/kernel_team.hpp"
#include "numerics/packed.hpp"

namespace numerics {
namespace {

constexpr double initial_off_sum = 1.0;             // makes the first sweep run unconditionally
constexpr std::int32_t threshold_sweeps_below = 4;  // T > 0 while the counter is below this
constexpr double threshold_factor = 0.2;
// lda >= n + 8 (room for the kernel's row groups) and an odd multiple of 8
// doubles, so that the rows of neighbouring columns fall into different cache
// sets even when n is a power of two.
std::int64_t leading_dimension(std::int64_t n) {
  std::int64_t lda = (n + 8 + 7) / 8 * 8;
  if (lda % 16 == 0) lda += 8;
  return lda;
}

}  // namespace

// The working copy (square, upper triangle, column by column, each column's
// start 64-byte aligned), z, the pair visits' space and the helper threads.
// The threads are started apart, after the memory: a thread the system
// refuses costs speed, never the run, and a thread that has ended keeps
// address space of the allocator's, so memory that may not be had is tried
// before any thread starts.
struct JadiagStorage::Parts {
  Parts(std::int64_t n, int processors, const JadiagOptions& options)
      : lda(leading_dimension(n)), store(copy_size(n)), z(static_cast<std::size_t>(n)) {
    a = store.data();
    const auto misalignment = reinterpret_cast<std::uintptr_t>(a) % 64;
    if (misalignment != 0) a += (64 - misalignment) / sizeof(double);
    threads = n > 1 ? kernel::planned_threads(n, processors, options) : 1;
    work = kernel::make_workspace(n, threads, processors, options);
    stop_requested = options.stop_requested;
#if QSM_TEST_HOOKS
    angles = options.tuning.angles;
#endif
  }

  void start_threads() {
    team = kernel::make_helpers(threads);
    kernel::use_threads(*work, threads);
  }

  static std::size_t copy_size(std::int64_t n) { return static_cast<std::size_t>(leading_dimension(n) * n + 8); }

  // What Parts(n, ...) obtains besides its threads, with room for the
  // bookkeeping of the allocator.
  static std::size_t bytes(std::int64_t n, const JadiagOptions& options) {
    constexpr std::size_t bookkeeping = std::size_t{1} << 20;
    return (copy_size(n) + static_cast<std::size_t>(n)) * sizeof(double) +
           kernel::workspace_bytes(n, kernel::planned_threads(n, 2, options), options) + bookkeeping;
  }

  std::int64_t lda;
  std::vector<double> store;
  double* a = nullptr;
  std::vector<double> z;
  int threads = 1;
  kernel::WorkspacePtr work;
  kernel::TeamPtr team;
  std::function<bool()> stop_requested;
#if QSM_TEST_HOOKS
  std::vector<AngleInputs>* angles = nullptr;
#endif
};

JadiagStorage::JadiagStorage(std::int32_t n, const JadiagOptions& options) : options_(options) {
  if (n > 0) obtain(n);
}

void JadiagStorage::obtain(std::int32_t n) {
  reserve(n, 0, false);
  start_threads();
}

bool JadiagStorage::reserve(std::int32_t n, int processors, bool may_fail) {
  release();
  if (may_fail) {
    // Room for all of it at once, tried without a failure and given back:
    // the parts then take the same room.
    const std::unique_ptr<char[]> room(new (std::nothrow) char[Parts::bytes(n, options_)]);
    if (!room) return false;
  }
  parts_ = std::make_unique<Parts>(n, processors, options_);
  n_ = n;
  return true;
}

void JadiagStorage::start_threads() { parts_->start_threads(); }

JadiagStorage::~JadiagStorage() = default;

void JadiagStorage::release() {
  parts_.reset();
  n_ = 0;
}

struct JadiagAccess {
  // The storage's parts for order n, obtained anew when it holds another order.
  static JadiagStorage::Parts& parts(JadiagStorage& storage, std::int32_t n) {
    if (storage.n_ != n) storage.obtain(n);
    return *storage.parts_;
  }
};

namespace {

// One call's working state in its storage: the square working copy, z, and
// e, the caller's eigenvalue list, as the running diagonal.
class Jacobi {
 public:
  Jacobi(JadiagStorage::Parts& parts, std::int64_t n, std::span<const double> r, std::span<double> e)
      : lda_(parts.lda) {
    w_.n = n;
    w_.lda = lda_;
    w_.a = parts.a;
    w_.e = e.data();
    w_.z = parts.z.data();
    w_.team = parts.team.get();
    w_.threads = parts.threads;
    w_.work = parts.work.get();
    if (parts.stop_requested) w_.stop = &parts.stop_requested;
#if QSM_TEST_HOOKS
    w_.angles = parts.angles;
#endif
    std::fill(parts.z.begin(), parts.z.end(), 0.0);
    // Column j of the triangle, diagonal included, is contiguous in both layouts.
    for (std::int64_t j = 0; j < n; ++j) {
      const auto from = static_cast<std::size_t>(triangle_size(j));
      std::memcpy(w_.a + j * lda_, r.data() + from, static_cast<std::size_t>(j + 1) * sizeof(double));
    }
    for (std::int64_t i = 0; i < n; ++i) w_.e[i] = diag(i);
  }
  // Runs the sweeps.
  JadiagResult iterate(const SweepObserver& on_sweep) {
    JadiagResult result;
    std::int32_t& sweeps = result.sweeps;
    double off_sum = initial_off_sum;
    // A NaN sum ends the iteration: the comparison is false.
    while (off_sum > convergence_limit && sweeps < sweep_limit) {
      if (w_.stop != nullptr && (*w_.stop)()) {
        result.stopped = true;
        return result;
      }
      ++sweeps;
      off_sum = measure_off_sum();
      if (on_sweep) on_sweep(sweeps, off_sum);
      double threshold = 0.0;
      if (sweeps < threshold_sweeps_below) {
        const double scaled = off_sum * threshold_factor;
        threshold = scaled / static_cast<double>(w_.n * w_.n);
      }
      if (!kernel::visit_pairs(w_, sweeps, threshold)) {
        result.stopped = true;
        return result;
      }
      close_sweep();
    }
    result.sweep_limit_reached = sweeps >= sweep_limit;
    result.ended_on_nan_sum = std::isnan(off_sum);
    return result;
  }

 private:
  double& diag(std::int64_t i) { return w_.a[i + i * lda_]; }

  // One running sum in the order of the packed triangle (q = 2..N, p = 1..q-1),
  // diagonal skipped: the order fixes the bits.
  double measure_off_sum() const {
    double sum = 0.0;
    for (std::int64_t q = 1; q < w_.n; ++q) {
      const double* column = w_.a + q * lda_;
      for (std::int64_t p = 0; p < q; ++p) sum += std::fabs(column[p]);
    }
    return sum;
  }

  void close_sweep() {
    for (std::int64_t i = 0; i < w_.n; ++i) {
      const double d = w_.z[i] + diag(i);
      diag(i) = d;
      w_.e[i] = d;
      w_.z[i] = 0.0;
    }
  }

  std::int64_t lda_;
  kernel::Square w_;
};

}  // namespace

void exchange_sort(std::span<double> e) {
  for (std::size_t i = 0; i < e.size(); ++i) {
    for (std::size_t j = i + 1; j < e.size(); ++j) {
      if (e[j] < e[i]) std::swap(e[i], e[j]);
    }
  }
}

// m is not needed: the whole triangle of r is used (entries beyond it never
// are), which for m below n(n+1)/2 is the matrix as the refinement computed it.
JadiagResult jadiag(std::int32_t n, std::int32_t m, std::span<const double> r, std::span<double> e,
                    const SweepObserver& on_sweep) {
  return jadiag(n, m, r, e, JadiagOptions{}, on_sweep);
}

JadiagResult jadiag(std::int32_t n, std::int32_t m, std::span<const double> r, std::span<double> e,
                    const JadiagOptions& options, const SweepObserver& on_sweep) {
  JadiagStorage storage(n, options);
  return jadiag(n, m, r, e, storage, on_sweep);
}

JadiagResult jadiag(std::int32_t n, std::int32_t /*m*/, std::span<const double> r, std::span<double> e,
                    JadiagStorage& storage, const SweepObserver& on_sweep) {
  JadiagResult result;
  if (n < 1) {
    result.bad_dimension = true;
    return result;
  }
  Jacobi work(JadiagAccess::parts(storage, n), n, r, e);
  if (n > 1) {
    result = work.iterate(on_sweep);
    if (!result.stopped) exchange_sort(e.first(static_cast<std::size_t>(n)));
  }
  return result;
}

struct JadiagPair::Side {
  kernel::TeamPtr team;  // one helper thread
};

namespace {

// The two calls of a pair as one job of two parts for the side thread's
// team. Each part claims one call: the calling thread the first call while it
// is free, the side thread the second, so that the first call always runs on
// the calling thread. Neither call can throw: their storage is of their order.
struct PairJob {
  std::int32_t n = 0;
  std::array<JadiagStorage*, 2> storage{};
  std::array<const JadiagPair::Call*, 2> call{};
  std::array<JadiagResult, 2> result{};
  std::thread::id caller;
  std::array<std::atomic<bool>, 2> taken{};
};

void run_pair_part(void* job_data, std::int64_t /*part*/) {
  PairJob& job = *static_cast<PairJob*>(job_data);
  const std::size_t mine = std::this_thread::get_id() == job.caller ? 0 : 1;
  for (const std::size_t k : {mine, 1 - mine}) {
    if (job.taken[k].exchange(true)) continue;
    const JadiagPair::Call& call = *job.call[k];
    job.result[k] = jadiag(job.n, 0, call.r, call.e, *job.storage[k], call.on_sweep);
    return;
  }
}

}  // namespace

JadiagPair::JadiagPair(std::int32_t n, const JadiagOptions& options) {
  first_.options_ = options;
  second_.options_ = options;
  if (n < 1) return;
  // The free processors are counted once, before any thread of the pair
  // starts and counts as busy itself.
  const int processors = kernel::pair_processors(options);
  if (processors >= 2 && second_.reserve(n, processors / 2, true)) {
    if (first_.reserve(n, processors - processors / 2, true)) {
      first_.start_threads();
      second_.start_threads();
      int threads = 2;
      kernel::TeamPtr team = kernel::make_helpers(threads);
      if (team) {
        side_ = std::make_unique<Side>();
        side_->team = std::move(team);
        return;
      }
      // No thread for the second call: both run in the first's storage.
      second_.release();
      return;
    }
    second_.release();
  }
  first_.obtain(n);
}

JadiagPair::~JadiagPair() = default;

bool JadiagPair::side_by_side() const { return side_ != nullptr; }

std::array<JadiagResult, 2> JadiagPair::run(std::int32_t n, const Call& first, const Call& second) {
  if (!side_by_side() || n != first_.order()) {
    std::array<JadiagResult, 2> results;
    results[0] = jadiag(n, 0, first.r, first.e, first_, first.on_sweep);
    results[1] = jadiag(n, 0, second.r, second.e, first_, second.on_sweep);
    return results;
  }
  PairJob job;
  job.n = n;
  job.storage = {&first_, &second_};
  job.call = {&first, &second};
  job.caller = std::this_thread::get_id();
  side_->team->publish(&run_pair_part, &job, 2, 2);
  side_->team->finish();
  return job.result;
}

void JadiagPair::release() {
  first_.release();
  second_.release();
  side_.reset();
}

}  // namespace numerics
