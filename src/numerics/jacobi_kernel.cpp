// The pair visits' dispatch: the vector path and the number of threads, and the settings tests change.
#include "numerics/jacobi_kernel.hpp"

#include <cstddef>
#include <memory>
#include <vector>

#include "numerics/jadiag_hooks.hpp"
#include "numerics/kernel_blocking.hpp"
#include "numerics/kernel_lanes.hpp"
#include "numerics/kernel_team.hpp"
#include "platform/processors.hpp"

namespace numerics::kernel {

std::vector<AngleInputs>* angle_record = nullptr;

namespace {

// Beyond eight threads the pipeline of a group fills and drains for longer
// than the extra threads save.
constexpr int default_threads = 8;

// Windows of columns per thread in one group: more shorten the wavefront's
// start and end and keep a window's columns in a processor's own cache at
// large orders; fewer mean fewer hand-overs.
constexpr std::int64_t default_windows_per_thread = 8;

void run_window_baseline(void* job, std::int64_t part) { window_pass<2>(*static_cast<Group*>(job), part); }

void visit_pairs_baseline(Group& g, const Scratch& scratch) { visit_pairs_on<2>(g, scratch, run_window_baseline); }

#if QSM_WIDE_PATH
// AVX2 and AVX-512 only, never FMA: a fused multiply-add would round once
// where the algorithm rounds twice (contraction is off for the whole build,
// and no FMA builtin is used): Invariant 2.
// Tuned for processors that load unaligned 32-byte vectors whole: the generic
// tuning would split every such load and store in two.
#define QSM_AVX2 __attribute__((target("avx2,tune=haswell")))
#define QSM_AVX512 __attribute__((target("avx512f,tune=icelake-server")))

QSM_AVX2 void run_window_avx2(void* job, std::int64_t part) { window_pass<4>(*static_cast<Group*>(job), part); }

QSM_AVX2 void visit_pairs_avx2(Group& g, const Scratch& scratch) { visit_pairs_on<4>(g, scratch, run_window_avx2); }

QSM_AVX512 void run_window_avx512(void* job, std::int64_t part) { window_pass<8>(*static_cast<Group*>(job), part); }

QSM_AVX512 void visit_pairs_avx512(Group& g, const Scratch& scratch) {
  visit_pairs_on<8>(g, scratch, run_window_avx512);
}

bool path_supported(VectorPath path) {
  __builtin_cpu_init();
  switch (path) {
    case VectorPath::automatic:
    case VectorPath::baseline: return true;
    case VectorPath::avx2: return __builtin_cpu_supports("avx2") != 0;
    case VectorPath::avx512: return __builtin_cpu_supports("avx512f") != 0;
  }
  return false;
}
#else
bool path_supported(VectorPath path) { return path == VectorPath::automatic || path == VectorPath::baseline; }
#endif

VectorPath& path_forced() {
  static VectorPath path = VectorPath::automatic;
  return path;
}

int& threads_forced() {
  static int threads = 0;
  return threads;
}

int& window_forced() {
  static int blocks = 0;
  return blocks;
}

int& group_forced() {
  static int rows = 0;
  return rows;
}

#if QSM_WIDE_PATH
// The widest path this processor runs.
VectorPath best_path() {
  if (path_supported(VectorPath::avx512)) return VectorPath::avx512;
  if (path_supported(VectorPath::avx2)) return VectorPath::avx2;
  return VectorPath::baseline;
}
#endif

}  // namespace

int free_processors() {
  const int usable = platform::usable_processors();
  const int busy = platform::busy_processors();
  return usable - busy > 1 ? usable - busy : 1;
}

int pair_processors() { return threads_forced() > 0 ? 2 * threads_forced() : free_processors(); }

int planned_threads(std::int64_t n, int processors) {
  // Below order 256 a pivot row's share of a thread is a few microseconds,
  // too little for the hand-over between threads to pay.
  int threads = 1;
  if (threads_forced() > 0) {
    threads = threads_forced();
  } else if (n >= 256) {
    // The processors other work keeps busy are left to it: a wavefront
    // waits for its slowest thread, and a thread that shares a processor
    // holds up all the others.
    if (processors < 1) processors = free_processors();
    threads = processors < default_threads ? processors : default_threads;
  }
  if (threads > max_threads) threads = max_threads;
  return threads < 1 ? 1 : threads;
}

TeamPtr make_helpers(int& threads) {
  if (threads <= 1) {
    threads = 1;
    return TeamPtr();
  }
  TeamPtr team(new Team(threads - 1));
  threads = team->helpers() + 1;
  if (threads == 1) team.reset();
  return team;
}

namespace {

std::int64_t group_rows(int threads) {
  return group_forced() > 0 ? group_forced() : threads > 1 ? default_team_group : default_group;
}

}  // namespace

std::size_t workspace_bytes(std::int64_t n, int threads) {
  const auto rows = static_cast<std::size_t>(group_rows(threads));
  return sizeof(Group) + rows * static_cast<std::size_t>(n + acc_padding) * sizeof(double) +
         rows * static_cast<std::size_t>(done_slots(n)) * sizeof(Rows);
}

class Workspace {
 public:
  Workspace(std::int64_t n, int threads) : group_(std::make_unique<Group>()) {
    scratch_.group = group_rows(threads);
    scratch_.window = window_forced() > 0 ? window_forced() : 4;
    scratch_.acc_stride = n + acc_padding;
    scratch_.done_stride = done_slots(n);
    accs_.resize(static_cast<std::size_t>(scratch_.group * scratch_.acc_stride));
    done_.resize(static_cast<std::size_t>(scratch_.group * scratch_.done_stride));
    scratch_.accs = accs_.data();
    scratch_.done = done_.data();
    group_->threads = threads;
    group_->window = scratch_.window * block;
    group_->windows_per_thread = window_forced() > 0 ? window_forced() : default_windows_per_thread;
  }

  const Scratch& scratch() const { return scratch_; }
  Group& group() { return *group_; }
  void use_threads(int threads) { group_->threads = threads; }

 private:
  Scratch scratch_;
  std::vector<double> accs_;
  std::vector<Rows> done_;
  std::unique_ptr<Group> group_;
};

void WorkspaceDeleter::operator()(Workspace* work) const { delete work; }

WorkspacePtr make_workspace(std::int64_t n, int threads) { return WorkspacePtr(new Workspace(n, threads)); }

void use_threads(Workspace& work, int threads) { work.use_threads(threads); }

void visit_pairs(Square& w, std::int32_t sweeps, double threshold) {
  Group& g = w.work->group();
  const Scratch& scratch = w.work->scratch();
  g.w = &w;
  g.sweeps = sweeps;
  g.threshold = threshold;
#if QSM_WIDE_PATH
  static const VectorPath best = best_path();
  const VectorPath path = path_forced() == VectorPath::automatic ? best : path_forced();
  if (path == VectorPath::avx512) {
    visit_pairs_avx512(g, scratch);
    return;
  }
  if (path == VectorPath::avx2) {
    visit_pairs_avx2(g, scratch);
    return;
  }
#endif
  visit_pairs_baseline(g, scratch);
}

}  // namespace numerics::kernel

namespace numerics {

bool use_vector_path_for_tests(VectorPath path) {
  if (!kernel::path_supported(path)) return false;
  kernel::path_forced() = path;
  return true;
}

void set_threads_for_tests(int threads) { kernel::threads_forced() = threads; }

void record_angles_for_tests(std::vector<AngleInputs>* into) { kernel::angle_record = into; }

void set_window_for_tests(int blocks) { kernel::window_forced() = blocks; }

void set_pivot_group_for_tests(int rows) {
  kernel::group_forced() = rows < 0                                     ? 0
                           : rows > static_cast<int>(kernel::max_group) ? static_cast<int>(kernel::max_group)
                                                                        : rows;
}

}  // namespace numerics
