// The blocking of the pair visits: blocks of a pivot row, pivot rows in groups, groups shared out among threads.
//
// The element-by-element algorithm visits the pairs (p, q) for q = p+1 .. N-1
// and lets rotation (p, q) update, for every other j, the element pair
// x = (j, p), y = (j, q). Here the same operations reach every element in the
// same order, only grouped differently:
//
// - While p is visited, the elements (j, p) live in acc[j]: (j, p) for j < p
//   is column p, (p, j) for j > p is row p, strided in square storage.
// - The pairs of p are taken in blocks of consecutive q. A block's tests and
//   rotation angles come first, one pair after the other, together with the
//   updates that stay inside the block (they feed the next angle). Then the
//   block's rotations are applied, in order, to the rows j below the block
//   (contiguous column segments of acc and of each column q), and, lazily,
//   to the columns j beyond it (row q of each, taken a few rows at a time and
//   turned into vectors across columns) when those columns come up.
// - Several pivot rows are taken together, and with helper threads the
//   columns are shared out among them as a pipeline over the pivot rows
//   (Invariants 3 to 7, at visit_pairs_alone and window_pass).
//
// Invariant 1 (blocks): within one pivot row p, every element takes the
// row's rotations in the order of q. Within one rotation the updates of
// different j are independent; an element (i, j) with p < i < j is changed by
// rotation (p, i) and then by (p, j): the first falls in the block of i, the
// second in the later block of j (or later in the same block). So the
// blocking changes no bit. Vector lanes hold different j (Invariant 2, at
// kernel_lanes.hpp).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

#include "numerics/jacobi_kernel.hpp"
#include "numerics/jadiag_hooks.hpp"
#include "numerics/kernel_lanes.hpp"
#include "numerics/kernel_rotation.hpp"
#include "numerics/kernel_team.hpp"

namespace numerics::kernel {

// Pairs of one block. Rows of a block are updated together beyond it, so a
// multiple of every vector width; blocks start at multiples of it (the first
// of each pivot row excepted).
constexpr std::int64_t block = 16;
static_assert(block % widest_lanes == 0, "a block is a multiple of every vector width");

// Pivot rows taken together in one pass over the columns: the default on
// one thread and with helper threads (a longer wavefront, whose start and
// end weigh less), and the most a test may ask for.
constexpr std::int64_t default_group = 16;
constexpr std::int64_t default_team_group = 32;
constexpr std::int64_t max_group = 64;

// The rotations of one block by row q - q0, as the columns beyond it take them.
// Trivial types: made in bulk and per block, never initialised for nothing.
// A block ends at the next multiple of block after its first pair (or
// earlier, at the end of its columns), so it has at most block pairs and
// row q - q0 indexes the arrays; windows start at multiples of block
// (visit_pairs, cut_windows) and split no block.
struct Rows {
  std::int64_t q0;
  std::int64_t q1;
  bool rotated[block];
  double row_s[block];  // where rotated
  double row_tau[block];
};

// The rotations of one block, in the order of q; rows is where its
// rotations by row are kept (the pivot row's list of blocks).
template <int W>
struct Block {
  using V = typename Lanes<W>::V;
  Rows* rows;
  std::int64_t count;
  std::int64_t q[block];
  V s[block];  // by rotation, splatted
  V tau[block];
};

// The work of an earlier block done under this block's angles (below).
template <int W>
struct ColumnWork;

// Tests and angles of the pairs (p, q), q in [q0, q1), one after the other,
// each with its updates inside the block, which feed the next angle
// (Invariant 1), and a step of the earlier block's rows below it at each
// pair. Returns whether acc changed.
template <int W>
QSM_INLINE bool pivot_block(const Square& w, std::int64_t p, std::int32_t sweeps, double threshold, Block<W>& b,
                            ColumnWork<W>& earlier) {
  using L = Lanes<W>;
  double* const acc = w.acc;
  Rows& rows = *b.rows;
  const std::int64_t q0 = rows.q0;
  const std::int64_t q1 = rows.q1;
  bool changed = false;
  b.count = 0;
  for (std::int64_t q = q0; q < q1; ++q) {
    earlier.step(w);
    const std::int64_t row = q - q0;
    rows.rotated[row] = false;
    const double a = acc[q];
    const double a_abs = std::fabs(a);
    const double g = magnification * a_abs;
    if (sweeps > skip_sweeps_above && negligible(std::fabs(w.e[p]), g) && negligible(std::fabs(w.e[q]), g)) {
      acc[q] = 0.0;
      changed = true;
      continue;
    }
    if (!(a_abs > threshold)) continue;

      // E(q) has taken the lower pivot rows' rotations (r', q) (Invariant 6).
#if QSM_TEST_HOOKS
    if (w.angles != nullptr) w.angles->push_back(AngleInputs{p, a, g, w.e[p], w.e[q]});
#endif
    const double h = w.e[q] - w.e[p];
    const Angle r = angle(a, g, h);
    // The diagonal moves in e and z only; a(p,p) and a(q,q) wait for the sweep's close.
    w.z[p] = w.z[p] - r.u;
    w.z[q] = w.z[q] + r.u;
    w.e[p] = w.e[p] - r.u;
    w.e[q] = w.e[q] + r.u;
    acc[q] = 0.0;
    changed = true;

    // The next pair's element first: it is the next angle's input, and the
    // processor takes the oldest of the ready operations first.
    for (std::int64_t j = q + 1; j < q1; ++j) rotate_pair(acc[j], w.a[q + j * w.lda], r.s, r.tau);
    double* const column_q = w.a + q * w.lda;
    for (std::int64_t j = q0; j < q; ++j) rotate_pair(acc[j], column_q[j], r.s, r.tau);

    b.q[b.count] = q;
    L::splat(b.s[b.count], r.s);
    L::splat(b.tau[b.count], r.tau);
    ++b.count;
    rows.rotated[row] = true;
    rows.row_s[row] = r.s;
    rows.row_tau[row] = r.tau;
  }
  return changed;
}

// The block's rotations k0 .. k1 - 1 on G vectors of U rows from j:
// x = acc[j], y = (j, q). U may be narrower than the block's vectors W: the
// rotation's sine and tau are then its first U lanes.
template <int W, int U, std::size_t G>
QSM_INLINE void update_column_rows(double* acc, double* a, std::int64_t lda, const Block<W>& b, std::int64_t k0,
                                   std::int64_t k1, std::int64_t j) {
  static_assert(U <= W, "rows narrower than the block's vectors");
  using V = typename Lanes<U>::V;
  V x[G];
#pragma GCC unroll 8
  for (std::size_t g = 0; g < G; ++g) load<U>(x[g], acc + j + static_cast<std::int64_t>(g) * U);
  for (std::int64_t k = k0; k < k1; ++k) {
    double* const y_at = a + b.q[k] * lda + j;
    V s;
    V tau;
    load<U>(s, reinterpret_cast<const double*>(&b.s[k]));
    load<U>(tau, reinterpret_cast<const double*>(&b.tau[k]));
#pragma GCC unroll 8
    for (std::size_t g = 0; g < G; ++g) {
      V y;
      load<U>(y, y_at + static_cast<std::int64_t>(g) * U);
      rotate_pair(x[g], y, s, tau);
      store<U>(y_at + static_cast<std::int64_t>(g) * U, y);
    }
  }
#pragma GCC unroll 8
  for (std::size_t g = 0; g < G; ++g) store<U>(acc + j + static_cast<std::int64_t>(g) * U, x[g]);
}

// The block's rotations k0 .. k1 - 1 on the rows j in [lo, hi): x = acc[j],
// y = (j, q), contiguous in column q. Each element pair takes the rotations
// in order (Invariant 1), one lane per row j (Invariant 2); four vectors of
// rows at a time, so that four chains of dependent rotations are in flight
// at once, and the last rows in halves and quarters of vectors.
template <int W>
QSM_INLINE void update_columns(const Square& w, const Block<W>& b, std::int64_t k0, std::int64_t k1, std::int64_t lo,
                               std::int64_t hi) {
  double* const acc = w.acc;
  double* const a = w.a;
  const std::int64_t lda = w.lda;
  std::int64_t j = lo;
  for (; j + 4 * W <= hi; j += 4 * W) update_column_rows<W, W, 4>(acc, a, lda, b, k0, k1, j);
  for (; j + W <= hi; j += W) update_column_rows<W, W, 1>(acc, a, lda, b, k0, k1, j);
  if constexpr (W >= 4) {
    if (j + W / 2 <= hi) {
      update_column_rows<W, W / 2, 1>(acc, a, lda, b, k0, k1, j);
      j += W / 2;
    }
  }
  if constexpr (W >= 8) {
    if (j + 2 <= hi) {
      update_column_rows<W, 2, 1>(acc, a, lda, b, k0, k1, j);
      j += 2;
    }
  }
  for (; j < hi; ++j) {
    double x = acc[j];
    for (std::int64_t k = k0; k < k1; ++k) rotate_pair(x, a[j + b.q[k] * lda], b.s[k][0], b.tau[k][0]);
    acc[j] = x;
  }
}

// A block's rotations on the rows below it, [0, p) and [r + 1, q0) (the
// group's rows excepted), one rotation at each pair of the next block, while
// the next block's angles are worked out. Those angles form a chain of
// dependent divisions and square roots; these rows are independent of it
// (the next block reads and writes only its own elements, E and z), so the
// processor fills the chain's waits with them. One rotation on all the rows
// at a time: a step is then many independent updates, not a chain. The
// rotations the next block leaves are done at its end, before its own
// rotations reach these rows, so every element pair still takes the blocks'
// rotations in order (Invariant 1).
template <int W>
struct ColumnWork {
  static constexpr std::int64_t spread_rows = 256;
  const Block<W>* b = nullptr;
  std::int64_t k = 0;  // the rotations before the k-th are done
  std::int64_t p = 0;
  std::int64_t r = 0;
  std::int64_t q0 = 0;

  QSM_INLINE void start(const Square& w, const Block<W>& block_done, std::int64_t pivot_first, std::int64_t pivot,
                        std::int64_t first) {
    b = &block_done;
    k = 0;
    p = pivot_first;
    r = pivot;
    q0 = first;
    // Beyond a few hundred rows the rows outweigh the chain of angles many
    // times over, and going through them once per rotation would cost more
    // than it hides: they take all the block's rotations at once, four
    // vectors of rows kept in registers.
    if (p + (q0 - r - 1) > spread_rows) finish(w);
  }
  // The next rotation.
  QSM_INLINE void step(const Square& w) {
    if (b == nullptr || k >= b->count) return;
    update_columns(w, *b, k, k + 1, 0, p);
    update_columns(w, *b, k, k + 1, r + 1, q0);
    ++k;
  }
  // The rest.
  QSM_INLINE void finish(const Square& w) {
    if (b == nullptr) return;
    if (k < b->count) {
      update_columns(w, *b, k, b->count, 0, p);
      update_columns(w, *b, k, b->count, r + 1, q0);
    }
    b = nullptr;
  }
};

// The rotations of the block rows [r, r_end) on the columns j beyond the
// block: x = acc[j], y = (q, j), one element per column.
QSM_INLINE void update_rows_plain(const Square& w, const Rows& b, std::int64_t r, std::int64_t r_end, std::int64_t lo,
                                  std::int64_t hi) {
  double* const acc = w.acc;
  double* const a = w.a;
  const std::int64_t lda = w.lda;
  for (std::int64_t q = r; q < r_end; ++q) {
    const std::int64_t row = q - b.q0;
    if (!b.rotated[row]) continue;
    const double s = b.row_s[row];
    const double tau = b.row_tau[row];
    for (std::int64_t j = lo; j < hi; ++j) rotate_pair(acc[j], a[q + j * lda], s, tau);
  }
}

// The same for W rows starting at r: W columns at a time, their W-row
// segments turned so that a vector holds one row across W columns. The
// rotations' sines and taus are spread over the lanes once, outside the
// loop over the columns.
template <int W>
QSM_INLINE void update_rows_wide(const Square& w, const Rows& b, std::int64_t r, std::int64_t lo, std::int64_t hi) {
  using L = Lanes<W>;
  using V = typename L::V;
  constexpr std::size_t lanes = W;
  bool rotated[lanes];
  V s[lanes] = {};
  V tau[lanes] = {};
  bool any = false;
#pragma GCC unroll 8
  for (std::size_t i = 0; i < lanes; ++i) {
    const std::int64_t row = r - b.q0 + static_cast<std::int64_t>(i);
    rotated[i] = b.rotated[row];
    any = any || rotated[i];
    L::splat(s[i], rotated[i] ? b.row_s[row] : 0.0);
    L::splat(tau[i], rotated[i] ? b.row_tau[row] : 0.0);
  }
  if (!any) return;
  double* const acc = w.acc;
  double* const a = w.a;
  const std::int64_t lda = w.lda;
  std::int64_t j = lo;
  for (; j + W <= hi; j += W) {
    double* const at = a + r + j * lda;
    V m[lanes];
    Tile<W>::get(m, at, lda);
    V x;
    load<W>(x, acc + j);
#pragma GCC unroll 8
    for (std::size_t i = 0; i < lanes; ++i) {
      if (rotated[i]) rotate_pair(x, m[i], s[i], tau[i]);
    }
    Tile<W>::put(at, lda, m);
    store<W>(acc + j, x);
  }
  for (; j < hi; ++j) {
    double x = acc[j];
#pragma GCC unroll 8
    for (std::size_t i = 0; i < lanes; ++i) {
      if (rotated[i]) rotate_pair(x, a[r + static_cast<std::int64_t>(i) + j * lda], s[i][0], tau[i][0]);
    }
    acc[j] = x;
  }
}

// The rows are taken at most four at a time, on every path: a wider tile
// costs more shuffles than its wider arithmetic saves.
constexpr int row_lanes(int W) { return W < 4 ? W : 4; }
static_assert(block % row_lanes(widest_lanes) == 0, "a block's rows go beyond it in whole tiles");

// The block's rotations on the columns j in [lo, hi) beyond the block, in
// tiles of columns whose row segments stay in the first-level cache while
// the groups of W rows pass over them.
template <int W>
QSM_INLINE void update_rows(const Square& w, const Rows& b, std::int64_t lo, std::int64_t hi) {
  constexpr std::int64_t tile = 64;
  constexpr int R = row_lanes(W);
  // Rows up to the next multiple of R one by one, then R at a time; for
  // every column the rows still come in the order of q (Invariant 1).
  const std::int64_t aligned = (b.q0 + R - 1) / R * R;
  const std::int64_t head_end = aligned < b.q1 ? aligned : b.q1;
  for (std::int64_t t = lo; t < hi; t += tile) {
    const std::int64_t t_end = t + tile < hi ? t + tile : hi;
    update_rows_plain(w, b, b.q0, head_end, t, t_end);
    std::int64_t r = head_end;
    for (; r + R <= b.q1; r += R) update_rows_wide<R>(w, b, r, t, t_end);
    update_rows_plain(w, b, r, b.q1, t, t_end);
  }
}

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
constexpr std::int64_t done_slots(std::int64_t n) { return n / block + 2; }
constexpr bool done_slots_suffice(std::int64_t n_max) {
  for (std::int64_t n = 2; n <= n_max; ++n) {
    if ((n - 1) / block + 1 > done_slots(n)) return false;
  }
  return true;
}
static_assert(done_slots_suffice(8 * block), "a pivot row's blocks outnumber its slots");

// Working space of the pair visits: per pivot row of a group, its
// accumulator and the rotations of its blocks.
struct Scratch {
  std::int64_t group = 1;
  std::int64_t window = 1;       // blocks of columns
  std::int64_t acc_stride = 0;   // n + acc_padding
  std::int64_t done_stride = 0;  // done_slots(n)
  double* accs = nullptr;
  Rows* done = nullptr;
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
  std::int64_t window = 1;  // columns, on one thread
  Square row[max_group];    // the pivot row's accumulator as acc
  Rows* done[max_group];
  std::int64_t done_count[max_group];
  bool changed[max_group];
  std::int64_t threads = 1;
  std::int64_t windows_per_thread = 1;
  std::int64_t windows = 0;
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
    times_->wait.fetch_add(wait_);
    times_->items.fetch_add(items_);
#endif
  }
  void waited() { wait_ += lap(); }
  void worked() {
    work_ += lap();
    ++items_;
  }
  std::int64_t work() const { return work_; }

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
  std::int64_t wait_ = 0;
  std::int64_t items_ = 0;
};

void start_group(Group& g, const Scratch& scratch, std::int64_t p);

// Pivot row r = p + k on the columns [c0, c1) beyond r. Its elements there
// (and, at its first columns, those below the group) go into its
// accumulator (Invariant 4); the rotations of its blocks before c0 reach
// all of these columns at once (many independent chains of rotations); then
// block by block the rotations of its earlier blocks in [c0, c1), the
// block's own tests and angles, and its rotations on the rows below the
// block, the group's rows excepted (Invariant 5).
template <int W>
QSM_INLINE void pivot_on_columns(Group& g, std::int64_t k, std::int64_t c0, std::int64_t c1) {
  const Square& w = *g.w;
  const std::int64_t p = g.p;
  const std::int64_t r = p + k;
  if (r + 1 >= c1) return;
  Square& v = g.row[k];
  double* const acc = v.acc;
  Rows* const done = g.done[k];
  const std::int64_t lda = w.lda;
  const std::int64_t lo = c0 > r + 1 ? c0 : r + 1;
  if (lo == r + 1) {
    for (std::int64_t j = 0; j < p; ++j) acc[j] = w.a[j + r * lda];
  }
  for (std::int64_t j = lo; j < c1; ++j) acc[j] = w.a[r + j * lda];
  // Counted locally and stored once: a thread waiting on a progress
  // counter should not see these fields' cache lines change block by block.
  std::int64_t count = g.done_count[k];
  bool changed = g.changed[k];
  const std::int64_t before = count;
  for (std::int64_t d = 0; d < before; ++d) update_rows<W>(v, done[d], lo, c1);
  Block<W> blocks[2];
  int current = 0;
  ColumnWork<W> earlier;
  for (std::int64_t q0 = lo; q0 < c1;) {
    // The block's rotations by row go straight into the next slot of the
    // list; a block without rotations leaves the slot to the next one.
    Rows& rows = done[count];
    const std::int64_t next = (q0 / block + 1) * block;
    rows.q0 = q0;
    rows.q1 = next < c1 ? next : c1;
    q0 = rows.q1;
    for (std::int64_t d = before; d < count; ++d) update_rows<W>(v, done[d], rows.q0, rows.q1);
    Block<W>& b = blocks[current];
    b.rows = &rows;
    changed = pivot_block(v, r, g.sweeps, g.threshold, b, earlier) || changed;
    if (b.count == 0) continue;
    ++count;
    earlier.finish(v);
    earlier.start(v, b, p, r, rows.q0);
    current = 1 - current;
  }
  earlier.finish(v);
  g.done_count[k] = count;
  g.changed[k] = changed;
}

// The accumulators written back at the end of a group: all of them, or the
// columns of window v (part v of a job), with the rows below the group in
// window 0's part. Each window's thread writes its own columns, which stay
// in its processor's caches.
void write_back(Group& g);
void write_back_window(void* group, std::int64_t v);

// The end of a group: the deferred updates of the lower pivot rows'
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
  double x[max_group];
  Square lower;
  lower.acc = x;
  lower.a = scratch.accs;
  lower.lda = scratch.acc_stride;
  for (std::int64_t k = 1; k < g.pivots; ++k) {
    if (g.done_count[k] == 0) continue;
    for (std::int64_t i = 0; i < k; ++i) {
      x[i] = g.row[i].acc[p + k];
      g.changed[i] = true;
    }
    const Rows* const done = g.done[k];
    for (std::int64_t d = 0; d < g.done_count[k]; ++d) update_rows<W>(lower, done[d], 0, k);
    for (std::int64_t i = 0; i < k; ++i) g.row[i].acc[p + k] = x[i];
  }
}

// The pairs of all pivot rows, `group` pivot rows at a time, and on the
// calling thread alone: window by window of columns, each pivot row of the
// group in turn (lowest first). A window's columns are thus fetched from the
// outer caches once per group, not once per pivot row, and walked down in
// order rather than across.
//
// Why every element still takes its rotations in order:
// - Invariant 3: an element (i, j), i < j, outside the group's rows is changed
//   by rotations (r, i) and (r, j) of each pivot row r: all of them where the
//   columns i and j are visited, where the pivot rows come lowest first, and
//   within a pivot row (r, i) before (r, j) as before (Invariant 1).
// - Invariant 4: pivot row r's elements (r, j) are kept in its accumulator,
//   loaded when r first reaches them (j below the group: at r's first
//   columns; j beyond r: at the columns of j), by which time the lower pivot
//   rows of the group have done everything they do to them; and the higher
//   ones leave them alone but for:
// - Invariant 5: the elements (r', j) of a lower pivot row r' of the group,
//   which pivot row r > r' changes as its x = (r', r) and y = (r', q): in the
//   sequential order those updates come after all of row r' is done. They
//   are deferred to the end of the group (finish_group), before anything is
//   written back.
// - Invariant 6: E and z: pivot row r reads E(q) where the column q is
//   visited, after the lower rows' rotations (r', q), made there, have
//   changed it.
template <int W>
QSM_INLINE void visit_pairs_alone(Group& g, const Scratch& scratch) {
  const Square& w = *g.w;
  for (std::int64_t p = 0; p + 1 < w.n; p += scratch.group) {
    start_group(g, scratch, p);
    ItemClock clock(g);
    for (std::int64_t c0 = (p + 1) / block * block; c0 < w.n; c0 += g.window) {
      const std::int64_t c1 = c0 + g.window < w.n ? c0 + g.window : w.n;
      for (std::int64_t k = 0; k < g.pivots; ++k) pivot_on_columns<W>(g, k, c0, c1);
    }
    clock.worked();
    finish_group<W>(g, scratch);
    write_back(g);
  }
}

// Window v of a group, a part of the team's job: the pivot rows in order,
// each once it has gone through the window before.
//
// Invariant 7 (windows): a window's columns are touched by the thread that
// took it alone, and there by the pivot rows in order, as on one thread; a
// pivot row goes through the windows in order, its accumulator passing from
// thread to thread, so every element still takes its rotations in the order
// of the pivot rows and, within one, of q (Invariants 3 and 4 hold as on one
// thread). The threads work on different pivot rows and windows at the same
// time, a wavefront. E and z of the pivot row pass along with its
// accumulator; those of a column q are changed only in q's window (Invariant
// 6). The lower pivot rows' own elements wait for the group's end, as on one
// thread (Invariant 5).
// The team hands out windows in order, so the one a pivot row waits for has
// been taken by a thread that is working on it; a thread takes its next
// window as soon as it is done, so a thread the system holds up delays the
// others by one window, not by every window it would own.
template <int W>
QSM_INLINE void window_pass(Group& g, std::int64_t v) {
  ItemClock clock(g);
  for (std::int64_t k = 0; k < g.pivots; ++k) {
    if (v > 0) {
      // Invariant 7: pivot row k has gone through the windows before v.
      g.progress[k].windows.wait_until([v](std::int64_t windows) { return windows >= v; });
    }
    clock.waited();
    pivot_on_columns<W>(g, k, g.edge[v], g.edge[v + 1]);
    clock.worked();
    g.progress[k].windows.store(v + 1);
  }
  g.worked[v] = clock.work();
}

// Windows for the threads, at block boundaries (no block is split: see
// Rows), windows_per_thread of them for each thread, with about equal work:
// a pivot row's work on column q is its angle (worth about as much as
// `angle_weight` element updates, for the divisions and square roots in a
// chain) and the q elements of the column.
void cut_windows(Group& g);

template <int W>
QSM_INLINE void visit_pairs_team(Group& g, const Scratch& scratch, void (*run)(void*, std::int64_t)) {
  const Square& w = *g.w;
  for (std::int64_t p = 0; p + 1 < w.n; p += scratch.group) {
    start_group(g, scratch, p);
    cut_windows(g);
    for (std::int64_t k = 0; k < g.pivots; ++k) g.progress[k].windows.store(0);
    w.team->publish(run, &g, g.windows, static_cast<int>(g.threads));
    w.team->finish();
    finish_group<W>(g, scratch);
    w.team->publish(write_back_window, &g, g.windows, static_cast<int>(g.threads));
    w.team->finish();
  }
}

template <int W>
QSM_INLINE void visit_pairs_on(Group& g, const Scratch& scratch, void (*run)(void*, std::int64_t)) {
  if (g.threads > 1) {
    visit_pairs_team<W>(g, scratch, run);
  } else {
    visit_pairs_alone<W>(g, scratch);
  }
}

}  // namespace numerics::kernel
