// The pair visits' dispatch: the vector path, the number of threads and the layout of one call's work.
#include "numerics/jacobi_kernel.hpp"

#include <chrono>
#include <cstddef>
#include <memory>
#include <span>
#include <thread>
#include <vector>

#include "numerics/jadiag_hooks.hpp"
#include "numerics/kernel_lanes.hpp"
#include "numerics/kernel_pipeline.hpp"
#include "numerics/kernel_team.hpp"
#include "platform/processors.hpp"

namespace numerics::kernel {

namespace {

// Beyond eight threads the pipeline of a group fills and drains for longer
// than the extra threads save.
constexpr int default_threads = 8;

// Windows of columns per thread in one group: one, which its thread takes
// group after group (Team), so that the columns stay in that processor's
// caches and a pivot row's accumulator passes from thread to thread once per
// thread, not once per window. More windows shorten the wavefront's start
// and end, but each adds a hand-over of every pivot row of the group, and a
// window that changes threads from one group to the next brings its columns
// from another processor's caches.
constexpr std::int64_t default_windows_per_thread = 1;

void run_part_baseline(void* job, std::int64_t part) { group_part<2>(*static_cast<Group*>(job), part); }

bool visit_pairs_baseline(Group& g, const Scratch& scratch) { return visit_pairs_on<2>(g, scratch, run_part_baseline); }

#if QSM_WIDE_PATH
// AVX2 and AVX-512 only, never FMA: a fused multiply-add would round once
// where the algorithm rounds twice (contraction is off for the whole build,
// and no FMA builtin is used): Invariant 2.
// Tuned for processors that load unaligned 32-byte vectors whole: the generic
// tuning would split every such load and store in two.
#define QSM_AVX2 __attribute__((target("avx2,tune=haswell")))
#define QSM_AVX512 __attribute__((target("avx512f,tune=icelake-server")))

QSM_AVX2 void run_part_avx2(void* job, std::int64_t part) { group_part<4>(*static_cast<Group*>(job), part); }

QSM_AVX2 bool visit_pairs_avx2(Group& g, const Scratch& scratch) {
  return visit_pairs_on<4>(g, scratch, run_part_avx2);
}

QSM_AVX512 void run_part_avx512(void* job, std::int64_t part) { group_part<8>(*static_cast<Group*>(job), part); }

QSM_AVX512 bool visit_pairs_avx512(Group& g, const Scratch& scratch) {
  return visit_pairs_on<8>(g, scratch, run_part_avx512);
}

bool path_supported(VectorPath path) {
  switch (path) {
    case VectorPath::automatic:
    case VectorPath::baseline: return true;
    case VectorPath::avx2: return platform::runs_avx2();
    case VectorPath::avx512: return platform::runs_avx512();
  }
  return false;
}
#else
bool path_supported(VectorPath path) { return path == VectorPath::automatic || path == VectorPath::baseline; }
#endif

#if QSM_WIDE_PATH
// The widest path this processor runs.
VectorPath best_path() {
  if (path_supported(VectorPath::avx512)) return VectorPath::avx512;
  if (path_supported(VectorPath::avx2)) return VectorPath::avx2;
  return VectorPath::baseline;
}
#endif

}  // namespace

int fastest_threads(std::span<const double> rates, int allowed, bool shared) {
  const int top = static_cast<int>(rates.size()) - 1;
  if (allowed > top) allowed = top;
  if (allowed <= 1) return allowed < 1 ? 1 : allowed;
  const auto rate = [rates](int c) { return rates[static_cast<std::size_t>(c)]; };
  if (!(rate(allowed) > 0.0)) return allowed;
  double best = 0.0;
  for (int c = 1; c <= allowed; ++c) best = rate(c) > best ? rate(c) : best;
  int choice = allowed;
  for (int c = allowed; c >= 1; --c) {
    if (rate(c) >= best * 0.97) choice = c;
  }
  if (shared && choice > 1 && !(rate(choice / 2) > 0.0)) return choice / 2;
  return choice;
}

int free_processors() {
  const int usable = platform::usable_processors();
  const int busy = platform::busy_processors();
  return usable - busy > 1 ? usable - busy : 1;
}

LeftOver processors_left(const platform::ProcessorReading& before, const platform::ProcessorReading& after,
                         double least_wall, int usable, int processors) {
  LeftOver left;
  const double wall = after.wall - before.wall;
  if (!before.valid || !after.valid || !(wall >= least_wall)) return left;
  double others = (after.busy - before.busy - (after.own - before.own)) / wall;
  if (processors > 0 && processors < usable) others = others * processors / usable;
  int count = processors > 0 ? processors : usable;
  for (double taken = others; taken > 0.3; taken -= 1.0) --count;
  left.free = count < 1 ? 1 : count;
  left.others = others > 0.0 ? others : 0.0;
  return left;
}

int pair_processors(const JadiagOptions& options) {
  return options.threads > 0 ? 2 * options.threads : free_processors();
}

int planned_threads(std::int64_t n, int processors, const JadiagOptions& options) {
  // Below order 256 a pivot row's share of a thread is a few microseconds,
  // too little for the hand-over between threads to pay.
  int threads = 1;
  if (options.threads > 0) {
    threads = options.threads;
  } else if (n >= 256) {
    // Threads for every processor the call may use: how many of them work
    // in a sweep follows the processors other work leaves free (SweepThreads).
    if (processors < 1) processors = platform::usable_processors();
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

// The threads that work in each sweep, at most those started: where the
// options fix no number, the processors left once other work has taken its
// share, measured over the sweeps before (at least a twentieth of a second
// of them), and for the first sweep over a short look before the helpers
// start. A wavefront waits for its slowest thread, and a thread that shares
// its processor with other work holds up all the others, so a processor that
// other work keeps busy for more than about a third of the time is left to it.
//
// Of those, never more than have been faster: the sweeps of one call are
// alike, so each sweep's rotations per second on its number of threads are
// kept, and a sweep takes the fewest threads within 3% of the best rate seen
// at or below the free count. While other work shares the processors, a
// count not yet set against half its threads is tried with half, down to
// one thread as long as halving was no slower.
class SweepThreads {
 public:
  SweepThreads(int threads, int processors, const JadiagOptions& options)
      : follows_(options.threads < 1), processors_(processors) {
    if (follows_ && threads > 1) look();
  }

  void started(int threads) {
    most_ = threads;
    if (!follows_) count_ = threads;
    count_ = count_ < 1 ? 1 : count_ > most_ ? most_ : count_;
  }

  // A sweep's rotations and seconds on `count` threads.
  void record(int count, std::int64_t rotations, double seconds) {
    if (!follows_ || count < 1 || count > max_threads || rotations <= 0 || !(seconds > 0.0)) return;
    rate_[count] = static_cast<double>(rotations) / seconds;
  }

  int next() { return fastest(free_count()); }

 private:
  // Threads ready to run somewhere on the machine need not run on this
  // call's processors: where there are any, the busy times of this call's
  // processors over a short look tell. The system counts those times in
  // ticks of a hundredth of a second, whole ones for a processor busy
  // throughout, so a few ticks suffice; the look is taken before the helpers
  // start, while this process keeps no processor busy. On a quiet machine no
  // look is needed.
  void look() {
    const int usable = platform::usable_processors();
    count_ = processors_ > 0 && processors_ < usable ? processors_ : usable;
    last_ = platform::read_processors();
    if (!last_.valid) {
      count_ = free_processors();
      return;
    }
    if (platform::busy_processors() == 0) return;
    std::this_thread::sleep_for(std::chrono::duration<double>(first_look));
    const platform::ProcessorReading now = platform::read_processors();
    const LeftOver left = processors_left(last_, now, first_look, usable, processors_);
    if (left.free > 0) {
      count_ = left.free;
      shared_ = left.others > 0.1;
    }
    last_ = now;
  }

  // The threads the processors other work leaves free allow.
  int free_count() {
    if (!follows_ || most_ <= 1) return count_;
    const platform::ProcessorReading now = platform::read_processors();
    if (!now.valid || !last_.valid) {
      last_ = now;
      return count_;
    }
    const LeftOver left = processors_left(last_, now, 0.05, platform::usable_processors(), processors_);
    if (left.free == 0) return count_;
    count_ = left.free > most_ ? most_ : left.free;
    shared_ = left.others > 0.1;
    last_ = now;
    return count_;
  }

  int fastest(int allowed) const { return follows_ ? fastest_threads(rate_, allowed, shared_) : allowed; }

  static constexpr double first_look = 0.03;  // seconds
  bool follows_;
  int processors_;
  int most_ = 1;
  int count_ = 1;
  bool shared_ = false;                // other work took part of the processors lately
  double rate_[max_threads + 1] = {};  // rotations per second, by threads
  platform::ProcessorReading last_;
};

// The layout of one call's work: the tuning of tests where they set one.
struct Layout {
  std::int64_t group = default_group;
  std::int64_t window_blocks = 4;
  std::int64_t windows_per_thread = default_windows_per_thread;
  VectorPath path = VectorPath::automatic;

  Layout(int threads, const JadiagOptions& options) {
    if (threads > 1) group = default_team_group;
#if QSM_TEST_HOOKS
    const KernelTuning& tuning = options.tuning;
    if (tuning.group > 0) group = tuning.group < max_group ? tuning.group : max_group;
    if (tuning.window_blocks > 0) window_blocks = tuning.window_blocks;
    if (tuning.windows_per_thread > 0) windows_per_thread = tuning.windows_per_thread;
    if (path_supported(tuning.path)) path = tuning.path;
#else
    static_cast<void>(options);
#endif
  }
};

}  // namespace

std::size_t workspace_bytes(std::int64_t n, int threads, const JadiagOptions& options) {
  const auto rows = static_cast<std::size_t>(Layout(threads, options).group);
  const std::size_t list_sets = threads > 1 ? 2 : 1;
  return sizeof(Group) + rows * static_cast<std::size_t>(n + acc_padding) * sizeof(double) +
         list_sets * rows * static_cast<std::size_t>(list_slots(n)) * sizeof(Rows);
}

class Workspace {
 public:
  Workspace(std::int64_t n, int threads, int processors, const JadiagOptions& options)
      : sweep_threads_(threads, processors, options), group_(std::make_unique<Group>()) {
    const Layout layout(threads, options);
    path_ = layout.path;
    scratch_.group = layout.group;
    scratch_.window_blocks = layout.window_blocks;
    scratch_.acc_stride = n + acc_padding;
    scratch_.list_stride = list_slots(n);
    accs_.resize(static_cast<std::size_t>(scratch_.group * scratch_.acc_stride));
    scratch_.list_sets = threads > 1 ? 2 : 1;
    lists_.resize(static_cast<std::size_t>(scratch_.list_sets * scratch_.group * scratch_.list_stride));
    scratch_.accs = accs_.data();
    scratch_.lists = lists_.data();
    group_->threads = threads;
    group_->window_columns = scratch_.window_blocks * block;
    group_->windows_per_thread = layout.windows_per_thread;
#if QSM_TEST_HOOKS
    group_->times = options.tuning.times;
#endif
  }

  const Scratch& scratch() const { return scratch_; }
  Group& group() { return *group_; }
  void use_threads(int threads) {
    sweep_threads_.started(threads);
    group_->threads = threads;
  }
  void start_sweep() {
    group_->threads = sweep_threads_.next();
    group_->sweep_rotations = 0;
    sweep_start_ = std::chrono::steady_clock::now();
  }
  void end_sweep() {
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - sweep_start_;
    sweep_threads_.record(static_cast<int>(group_->threads), group_->sweep_rotations, took.count());
  }
  VectorPath path() const { return path_; }

 private:
  SweepThreads sweep_threads_;
  VectorPath path_;
  Scratch scratch_;
  std::vector<double> accs_;
  std::vector<Rows> lists_;
  std::unique_ptr<Group> group_;
  std::chrono::steady_clock::time_point sweep_start_;
};

void WorkspaceDeleter::operator()(Workspace* work) const { delete work; }

WorkspacePtr make_workspace(std::int64_t n, int threads, int processors, const JadiagOptions& options) {
  return WorkspacePtr(new Workspace(n, threads, processors, options));
}

void use_threads(Workspace& work, int threads) { work.use_threads(threads); }

bool visit_pairs(Square& w, std::int32_t sweeps, double threshold) {
  w.work->start_sweep();
  Group& g = w.work->group();
  const Scratch& scratch = w.work->scratch();
  g.w = &w;
  g.sweeps = sweeps;
  g.threshold = threshold;
#if QSM_TEST_HOOKS
  // The threads' time, from the calling thread's clock around the whole visit.
  struct ThreadTime {
    Group& g;
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    explicit ThreadTime(Group& group) : g(group) {}
    ThreadTime(const ThreadTime&) = delete;
    ThreadTime& operator=(const ThreadTime&) = delete;
    ~ThreadTime() {
      if (g.times == nullptr) return;
      const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start);
      g.times->thread_time.fetch_add(static_cast<std::int64_t>(ns.count()) * g.threads);
      const auto threads = static_cast<int>(g.threads);
      if (g.times->threads.load() < threads) g.times->threads.store(threads);
    }
  } thread_time(g);
#endif
#if QSM_WIDE_PATH
  static const VectorPath best = best_path();
  const VectorPath path = w.work->path() == VectorPath::automatic ? best : w.work->path();
  bool whole = false;
  if (path == VectorPath::avx512) {
    whole = visit_pairs_avx512(g, scratch);
  } else if (path == VectorPath::avx2) {
    whole = visit_pairs_avx2(g, scratch);
  } else {
    whole = visit_pairs_baseline(g, scratch);
  }
#else
  const bool whole = visit_pairs_baseline(g, scratch);
#endif
  // A part of a sweep tells nothing of the rate of a whole one.
  if (whole) w.work->end_sweep();
  return whole;
}

}  // namespace numerics::kernel

namespace numerics {

bool vector_path_available(VectorPath path) { return kernel::path_supported(path); }

}  // namespace numerics
