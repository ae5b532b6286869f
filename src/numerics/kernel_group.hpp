// Pivot rows in groups: their accumulators and lists of blocks, a pivot row over a window of columns, a group's end.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

#include "numerics/jacobi_kernel.hpp"
#include "numerics/jadiag_hooks.hpp"
#include "numerics/kernel_below.hpp"
#include "numerics/kernel_blocking.hpp"
#include "numerics/kernel_team.hpp"

namespace numerics::kernel {

// The most threads.
constexpr int max_threads = 64;

// The room of an accumulator beyond the order. An accumulator stands for a
// column (acc[j] is element (j, p)), so it is padded as the columns are
// (Square: lda >= n + 8): a vector of the widest lanes from any j below n
// stays inside it.
constexpr std::int64_t acc_padding = 8;
static_assert(acc_padding >= widest_lanes, "an accumulator holds one widest vector beyond the order");

// The slots of a pivot row's list of blocks for order n. Every block of
// pivot row r but its first starts at a multiple of block (see Rows), so its
// columns r + 1 .. n - 1 fall in at most (n - 1) / block + 1 blocks, one slot
// each (a block without rotations leaves its slot to the next); one slot is
// spare.
constexpr std::int64_t list_slots(std::int64_t n) { return n / block + 2; }
constexpr bool list_slots_suffice(std::int64_t n_max) {
  for (std::int64_t n = 2; n <= n_max; ++n) {
    if ((n - 1) / block + 1 > list_slots(n)) return false;
  }
  return true;
}
static_assert(list_slots_suffice(8 * block), "a pivot row's blocks outnumber its slots");

// Working space of the pair visits: per pivot row of a group, its
// accumulator and the rotations of its blocks.
struct Scratch {
  std::int64_t group = 1;
  std::int64_t window_blocks = 1;  // on one thread, the width of a window of columns
  std::int64_t acc_stride = 0;     // n + acc_padding
  std::int64_t list_stride = 0;    // list_slots(n)
  // Sets of group lists: two with helper threads, where the rows below a
  // group take its rotations while the next group makes its own.
  std::int64_t list_sets = 1;
  double* accs = nullptr;
  Rows* lists = nullptr;
};

// The most windows of columns of one group with helper threads: every
// window is at least one block wide.
constexpr std::int64_t max_windows = 1024;
static_assert(max_windows <= Team::max_parts, "a group has more windows than a job has parts");

// The pivot rows p .. p + pivots - 1 of one group while they are visited.
// With helper threads, the group's columns are cut into windows
// [edge[v], edge[v+1]), the parts of the team's job, and progress[k] counts
// the windows pivot row k has gone through.
struct Group {
  const Square* w = nullptr;
  std::int32_t sweeps = 0;
  double threshold = 0.0;
  std::int64_t p = 0;
  std::int64_t pivots = 0;
  std::int64_t window_columns = 1;  // on one thread, the width of a window
  Square row[max_group];            // the pivot row's accumulator as acc
  Rows* list[max_group];
  std::int64_t listed[max_group];
  std::int64_t rotations[max_group];  // of each pivot row
  std::int64_t sweep_rotations = 0;   // of the sweep's groups so far
  bool changed[max_group];
  std::int64_t threads = 1;
  std::int64_t windows_per_thread = 1;
  std::int64_t windows = 0;
  // On one thread the pivot rows carry the rows below the group in their
  // accumulators; with helper threads those rows are done apart (below).
  bool carries_below = true;
  std::int64_t list_set = 0;  // the set of lists the group's pivot rows fill
  // The parts of the current job that are windows; the others take slices of below.
  std::int64_t passes = 0;
  // The rows below the group before, left to the threads of this group's job.
  Below below;
  std::int64_t edge[max_windows + 1];
  // Per window of the last group: its share of the estimated work, and the
  // nanoseconds its thread worked on it; and per window, the estimated work
  // its thread gets through in a nanosecond, which the next cut follows.
  double weight[max_windows];
  std::int64_t worked[max_windows];
  double speed[max_windows];
  // Each pivot row's counter on a cache line of its own, away from the
  // fields the threads write while others wait on a counter.
  struct alignas(64) Progress {
    Signal<std::int64_t> windows;
  };
  Progress progress[max_group];
#if QSM_TEST_HOOKS
  KernelTimes* times = nullptr;  // KernelTuning::times
#endif
};

// The time one thread spends in work items and in waits inside them. The
// work of a window goes to the group's measure of its thread's speed (see
// cut_windows); in test builds both go to the call's KernelTimes, where asked.
class ItemClock {
 public:
  explicit ItemClock(const Group& g) : mark_(std::chrono::steady_clock::now()) {
#if QSM_TEST_HOOKS
    times_ = g.times;
#else
    static_cast<void>(g);
#endif
  }
  ItemClock(const ItemClock&) = delete;
  ItemClock& operator=(const ItemClock&) = delete;
  ~ItemClock() {
#if QSM_TEST_HOOKS
    if (times_ == nullptr) return;
    times_->work.fetch_add(work_);
    times_->below.fetch_add(work_ - window_work_);
    times_->wait.fetch_add(wait_);
    times_->items.fetch_add(items_);
#endif
  }
  void waited() { wait_ += lap(); }
  // A pivot row over a window.
  void worked() {
    const std::int64_t ns = lap();
    work_ += ns;
    window_work_ += ns;
    ++items_;
  }
  // A slice of the rows below a group.
  void sliced() {
    work_ += lap();
    ++items_;
  }
  std::int64_t window_work() const { return window_work_; }

 private:
  std::int64_t lap() {
    const auto now = std::chrono::steady_clock::now();
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(now - mark_).count();
    mark_ = now;
    return static_cast<std::int64_t>(ns);
  }
#if QSM_TEST_HOOKS
  KernelTimes* times_ = nullptr;
#endif
  std::chrono::steady_clock::time_point mark_;
  std::int64_t work_ = 0;
  std::int64_t window_work_ = 0;
  std::int64_t wait_ = 0;
  std::int64_t items_ = 0;
};

void start_group(Group& g, const Scratch& scratch, std::int64_t p);

// Pivot row r = p + k on the columns [c0, c1) beyond r. Its elements there
// (and, at its first columns, those below the group where it carries them)
// go into its accumulator (Invariant 4); the rotations of its blocks before c0 reach
// all of these columns at once (with `down`, as the helper threads take them,
// going down a few tiles of columns at a time: update_rows_down); then
// block by block the rotations of its earlier blocks in [c0, c1), the
// block's own tests and angles, and its rotations on the rows below the
// block, the group's rows excepted (Invariant 5).
template <int W, bool down = false>
QSM_INLINE void pivot_on_columns(Group& g, std::int64_t k, std::int64_t c0, std::int64_t c1) {
  const Square& w = *g.w;
  const std::int64_t p = g.p;
  const std::int64_t r = p + k;
  if (r + 1 >= c1) return;
  Square& v = g.row[k];
  double* const acc = v.acc;
  Rows* const list = g.list[k];
  const std::int64_t lda = w.lda;
  const std::int64_t lo = c0 > r + 1 ? c0 : r + 1;
  const std::int64_t below = g.carries_below ? p : 0;
  if (lo == r + 1) {
    for (std::int64_t j = 0; j < below; ++j) acc[j] = w.a[j + r * lda];
  }
  for (std::int64_t j = lo; j < c1; ++j) acc[j] = w.a[r + j * lda];
  // Counted locally and stored once: a thread waiting on a progress
  // counter should not see these fields' cache lines change block by block.
  std::int64_t count = g.listed[k];
  bool changed = g.changed[k];
  const std::int64_t before = count;
  std::int64_t rotations = 0;
  if constexpr (down) {
    update_rows_down<W>(v, list, before, lo, c1);
  } else {
    for (std::int64_t d = 0; d < before; ++d) update_rows<W>(v, list[d], lo, c1);
  }
  PivotDiagonal own{w.e[r], w.z[r]};
  Block<W> blocks[2];
  int current = 0;
  ColumnWork<W> earlier;
  for (std::int64_t q0 = lo; q0 < c1;) {
    // The block's rotations by row go straight into the next slot of the
    // list; a block without rotations leaves the slot to the next one.
    Rows& rows = list[count];
    const std::int64_t next = (q0 / block + 1) * block;
    rows.q0 = q0;
    rows.q1 = next < c1 ? next : c1;
    q0 = rows.q1;
    for (std::int64_t d = before; d < count; ++d) update_rows<W>(v, list[d], rows.q0, rows.q1);
    Block<W>& b = blocks[current];
    b.rows = &rows;
    changed = pivot_block(v, r, own, g.sweeps, g.threshold, b, earlier) || changed;
    if (b.count == 0) continue;
    rotations += b.count;
    ++count;
    earlier.finish(v);
    earlier.start(v, b, below, r, rows.q0);
    current = 1 - current;
  }
  earlier.finish(v);
  w.e[r] = own.e;
  w.z[r] = own.z;
  g.listed[k] = count;
  g.rotations[k] += rotations;
  g.changed[k] = changed;
}

// The accumulators written back at the end of a group: on the columns
// [c0, c1) beyond each pivot row, and with `below` on the rows below the
// group. With helper threads, part v of a job writes window v's columns (the
// rows below with window 0), so each window's thread writes its own columns,
// which stay in its processor's caches.
void write_back(const Group& g, std::int64_t c0, std::int64_t c1, bool below);
void write_back_window(void* group, std::int64_t v);

// The end of a group: its rotations added to the sweep's, and the deferred updates of the lower pivot rows'
// elements (Invariant 5), pivot row by pivot row, before the accumulators
// are written back. Rotation (r, q) acts on x = (r', r), y = (r', q) for each
// r' < r of the group: as the rotations of a block act on the columns beyond
// it (update_rows), with the lower rows' accumulators as the columns and
// their elements (r', r) as the accumulator, so the lower rows' chains of x
// go side by side in vector lanes, each taking row r's rotations in the
// order of q.
template <int W>
QSM_INLINE void finish_group(Group& g, const Scratch& scratch) {
  const std::int64_t p = g.p;
  for (std::int64_t k = 0; k < g.pivots; ++k) g.sweep_rotations += g.rotations[k];
  double x[max_group];
  Square lower;
  lower.acc = x;
  lower.a = scratch.accs;
  lower.lda = scratch.acc_stride;
  for (std::int64_t k = 1; k < g.pivots; ++k) {
    if (g.listed[k] == 0) continue;
    for (std::int64_t i = 0; i < k; ++i) {
      x[i] = g.row[i].acc[p + k];
      g.changed[i] = true;
    }
    const Rows* const list = g.list[k];
    for (std::int64_t d = 0; d < g.listed[k]; ++d) update_rows<W>(lower, list[d], 0, k);
    for (std::int64_t i = 0; i < k; ++i) g.row[i].acc[p + k] = x[i];
  }
}

// The pairs of all pivot rows, `group` pivot rows at a time, and on the
// calling thread alone: window by window of columns, each pivot row of the
// group in turn (lowest first). A window's columns are thus fetched from the
// outer caches once per group, not once per pivot row, and walked down in
// order rather than across.
//
// Every element still takes its rotations in order: Invariants 3 to 6.
// Whether the caller asks the call to end, after a whole group: the working
// copy is then consistent group by group, and the helpers all wait.
inline bool stop_asked(const Square& w) { return w.stop != nullptr && (*w.stop)(); }

template <int W>
QSM_INLINE bool visit_pairs_alone(Group& g, const Scratch& scratch) {
  const Square& w = *g.w;
  g.carries_below = true;
  g.list_set = 0;
  for (std::int64_t p = 0; p + 1 < w.n; p += scratch.group) {
    start_group(g, scratch, p);
    ItemClock clock(g);
    for (std::int64_t c0 = (p + 1) / block * block; c0 < w.n; c0 += g.window_columns) {
      const std::int64_t c1 = c0 + g.window_columns < w.n ? c0 + g.window_columns : w.n;
      for (std::int64_t k = 0; k < g.pivots; ++k) pivot_on_columns<W>(g, k, c0, c1);
    }
    clock.worked();
    finish_group<W>(g, scratch);
    write_back(g, 0, w.n, true);
    if (stop_asked(w)) return false;
  }
  return true;
}

}  // namespace numerics::kernel
