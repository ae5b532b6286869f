// The pair visits of one Jacobi sweep: rotations of a pivot row blocked for contiguous, vectorised updates.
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
//   (visit_pairs_alone and owner_pass tell why the order stays the same).
//
// Within one rotation the updates of different j are independent; across
// rotations each element sees its rotations in the order of q. An element
// (i, j) with p < i < j is changed by rotation (p, i) and then by (p, j): the
// first falls in the block of i, the second in the later block of j (or later
// in the same block). So the blocking changes no bit. Vector lanes hold
// different j and do the scalar operations, unfused, one per statement.
#include "numerics/jacobi_kernel.hpp"

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "numerics/fp.hpp"
#include "numerics/jadiag_hooks.hpp"
#include "platform/processors.hpp"

#if defined(__GNUC__) && defined(__x86_64__) && !defined(_WIN32)
// The wide path needs run-time dispatch on the processor. Not on Windows: GCC
// there does not align the stack for spills of 32-byte vectors.
#define QSM_WIDE_PATH 1
#else
#define QSM_WIDE_PATH 0
#endif

#define QSM_INLINE inline __attribute__((always_inline))

namespace numerics::kernel {
namespace {

constexpr double magnification = 100.0;
constexpr std::int32_t skip_sweeps_above = 4;  // the negligibility test runs once the counter is above this
constexpr double skip_tolerance = 1e-10;

// Pairs of one block. Rows of a block are updated together beyond it, so a
// multiple of every vector width; blocks start at multiples of it (the first
// of each pivot row excepted).
constexpr std::int64_t block = 16;

// Pivot rows taken together in one pass over the columns (single thread):
// the default, and the most a test may ask for.
constexpr std::int64_t default_group = 16;
constexpr std::int64_t max_group = 32;

template <int W>
struct Lanes;

// V: W doubles in a register. Vectors are passed by reference only: by value,
// a 32-byte vector would change the calling convention of functions outside
// the wide path. Memory is read and written through U, which may sit at any
// 8-byte boundary and may alias the doubles it covers.
template <>
struct Lanes<2> {
  typedef double V __attribute__((vector_size(16)));
  typedef double U __attribute__((vector_size(16), aligned(8), may_alias));
  static QSM_INLINE void splat(V& v, double x) { v = V{x, x}; }
  // m[k] holds rows r, r+1 of column j+k; afterwards m[i] holds row r+i of
  // columns j, j+1. Its own inverse.
  static QSM_INLINE void transpose(V (&m)[2]) {
    const V r0 = __builtin_shufflevector(m[0], m[1], 0, 2);
    const V r1 = __builtin_shufflevector(m[0], m[1], 1, 3);
    m[0] = r0;
    m[1] = r1;
  }
};

template <>
struct Lanes<4> {
  typedef double V __attribute__((vector_size(32)));
  typedef double U __attribute__((vector_size(32), aligned(8), may_alias));
  static QSM_INLINE void splat(V& v, double x) { v = V{x, x, x, x}; }
};

template <>
struct Lanes<8> {
  typedef double V __attribute__((vector_size(64)));
  typedef double U __attribute__((vector_size(64), aligned(8), may_alias));
  static QSM_INLINE void splat(V& v, double x) { v = V{x, x, x, x, x, x, x, x}; }
};

template <int W>
QSM_INLINE void load(typename Lanes<W>::V& v, const double* from) {
  v = *reinterpret_cast<const typename Lanes<W>::U*>(from);
}

template <int W>
QSM_INLINE void store(double* to, const typename Lanes<W>::V& v) {
  *reinterpret_cast<typename Lanes<W>::U*>(to) = v;
}

// The update of one element pair by a rotation: x = (j, p), y = (j, q), both
// read before either is written. T is double or a vector of doubles; the
// operations and their order are those of the algorithm.
template <class T>
QSM_INLINE void rotate_pair(T& x, T& y, const T& s, const T& tau) {
  const T tau_x = tau * x;
  const T y_tau_x = y + tau_x;
  const T s_y = s * y_tau_x;
  const T tau_y = tau * y;
  const T x_tau_y = x - tau_y;
  const T s_x = s * x_tau_y;
  x = x - s_y;
  y = y + s_x;
}

// (|e| + g) - |e| < 1e-10 with the sum rounded to double before the
// difference; a NaN makes the test false.
QSM_INLINE bool negligible(double e_abs, double g) {
  const double sum = e_abs + g;
  const double grown = sum - e_abs;
  return grown < skip_tolerance;
}

// The rotations of one block by row q - q0, as the columns beyond it take them.
// Trivial types: made in bulk and per block, never initialised for nothing.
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

// Sine and tau of the rotation that zeroes element (p, q) = a, with g = 100|a|
// and h = E(q) - E(p); u = t * a is the change of the diagonal.
struct Angle {
  double s;
  double tau;
  double u;
};

QSM_INLINE Angle angle(double a, double g, double h) {
  // Tangent of the rotation angle; the first branch takes t = a/h when a is
  // negligible beside h (|h| + g rounds back to |h|).
  const double h_abs = std::fabs(h);
  const double h_abs_g = h_abs + g;
  double t = 0.0;
  if (h_abs_g == h_abs) {
    t = a / h;
  } else {
    const double half_h = h * 0.5;
    const double theta = half_h / a;
    const double theta_sq = theta * theta;
    const double theta_sq_1 = theta_sq + 1.0;
    const double root = std::sqrt(theta_sq_1);
    const double denom = std::fabs(theta) + root;
    t = 1.0 / denom;
    if (theta < 0.0) t = -t;
  }
  const double t_sq = t * t;
  const double t_sq_1 = t_sq + 1.0;
  const double c = 1.0 / std::sqrt(t_sq_1);
  const double s = c * t;
  const double c_1 = c + 1.0;
  const double tau = s / c_1;
  const double u = t * a;
  return Angle{s, tau, u};
}

// Tests and angles of the pairs (p, q), q in [q0, q1), one after the other,
// each with its updates inside the block. Returns whether acc changed.
template <int W>
QSM_INLINE bool pivot_block(const Square& w, std::int64_t p, std::int32_t sweeps, double threshold, Block<W>& b) {
  using L = Lanes<W>;
  double* const acc = w.acc;
  Rows& rows = *b.rows;
  const std::int64_t q0 = rows.q0;
  const std::int64_t q1 = rows.q1;
  bool changed = false;
  b.count = 0;
  for (std::int64_t q = q0; q < q1; ++q) {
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

    const double h = w.e[q] - w.e[p];
    const Angle r = angle(a, g, h);
    // The diagonal moves in e and z only; a(p,p) and a(q,q) wait for the sweep's close.
    w.z[p] = w.z[p] - r.u;
    w.z[q] = w.z[q] + r.u;
    w.e[p] = w.e[p] - r.u;
    w.e[q] = w.e[q] + r.u;
    acc[q] = 0.0;
    changed = true;

    double* const column_q = w.a + q * w.lda;
    for (std::int64_t j = q0; j < q; ++j) rotate_pair(acc[j], column_q[j], r.s, r.tau);
    for (std::int64_t j = q + 1; j < q1; ++j) rotate_pair(acc[j], w.a[q + j * w.lda], r.s, r.tau);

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

// The block's rotations on G vectors of rows from j: x = acc[j], y = (j, q).
template <int W, std::size_t G>
QSM_INLINE void update_column_rows(double* acc, double* a, std::int64_t lda, const Block<W>& b, std::int64_t j) {
  using V = typename Lanes<W>::V;
  V x[G];
#pragma GCC unroll 8
  for (std::size_t g = 0; g < G; ++g) load<W>(x[g], acc + j + static_cast<std::int64_t>(g) * W);
  for (std::int64_t k = 0; k < b.count; ++k) {
    double* const y_at = a + b.q[k] * lda + j;
    const V s = b.s[k];
    const V tau = b.tau[k];
#pragma GCC unroll 8
    for (std::size_t g = 0; g < G; ++g) {
      V y;
      load<W>(y, y_at + static_cast<std::int64_t>(g) * W);
      rotate_pair(x[g], y, s, tau);
      store<W>(y_at + static_cast<std::int64_t>(g) * W, y);
    }
  }
#pragma GCC unroll 8
  for (std::size_t g = 0; g < G; ++g) store<W>(acc + j + static_cast<std::int64_t>(g) * W, x[g]);
}

// The block's rotations on the rows j in [lo, hi): x = acc[j], y = (j, q),
// contiguous in column q. Each element pair takes the rotations in order;
// four vectors of rows at a time, so that four chains of dependent
// rotations are in flight at once.
template <int W>
QSM_INLINE void update_columns(const Square& w, const Block<W>& b, std::int64_t lo, std::int64_t hi) {
  double* const acc = w.acc;
  double* const a = w.a;
  const std::int64_t lda = w.lda;
  std::int64_t j = lo;
  for (; j + 4 * W <= hi; j += 4 * W) update_column_rows<W, 4>(acc, a, lda, b, j);
  for (; j + W <= hi; j += W) update_column_rows<W, 1>(acc, a, lda, b, j);
  for (; j < hi; ++j) {
    double x = acc[j];
    for (std::int64_t k = 0; k < b.count; ++k) rotate_pair(x, a[j + b.q[k] * lda], b.s[k][0], b.tau[k][0]);
    acc[j] = x;
  }
}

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

// A tile of W rows from r by W columns from j, as W vectors that each hold one
// row across the W columns, and back.
template <int W>
struct Tile;

template <>
struct Tile<2> {
  using V = Lanes<2>::V;
  static QSM_INLINE void get(V (&m)[2], const double* at, std::int64_t lda) {
    load<2>(m[0], at);
    load<2>(m[1], at + lda);
    Lanes<2>::transpose(m);
  }
  static QSM_INLINE void put(double* at, std::int64_t lda, V (&m)[2]) {
    Lanes<2>::transpose(m);
    store<2>(at, m[0]);
    store<2>(at + lda, m[1]);
  }
};

// Half-width loads put columns j and j+2 side by side (the second half goes
// in through the load port), so that one interleave of two such vectors gives
// a row; the way back stores the halves separately. Half the shuffles of a
// transpose in registers.
template <>
struct Tile<4> {
  using V = Lanes<4>::V;
  using H = Lanes<2>::V;
  static QSM_INLINE void pair(V& v, const double* low, const double* high) {
    H l;
    H h;
    load<2>(l, low);
    load<2>(h, high);
    v = __builtin_shufflevector(l, h, 0, 1, 2, 3);
  }
  static QSM_INLINE void get(V (&m)[4], const double* at, std::int64_t lda) {
    for (std::int64_t half = 0; half < 4; half += 2) {
      V even;
      V odd;
      pair(even, at + half, at + 2 * lda + half);
      pair(odd, at + lda + half, at + 3 * lda + half);
      m[half] = __builtin_shufflevector(even, odd, 0, 4, 2, 6);
      m[half + 1] = __builtin_shufflevector(even, odd, 1, 5, 3, 7);
    }
  }
  static QSM_INLINE void put(double* at, std::int64_t lda, V (&m)[4]) {
    for (std::int64_t half = 0; half < 4; half += 2) {
      const V even = __builtin_shufflevector(m[half], m[half + 1], 0, 4, 2, 6);
      const V odd = __builtin_shufflevector(m[half], m[half + 1], 1, 5, 3, 7);
      const H even_low = __builtin_shufflevector(even, even, 0, 1);
      const H even_high = __builtin_shufflevector(even, even, 2, 3);
      const H odd_low = __builtin_shufflevector(odd, odd, 0, 1);
      const H odd_high = __builtin_shufflevector(odd, odd, 2, 3);
      store<2>(at + half, even_low);
      store<2>(at + 2 * lda + half, even_high);
      store<2>(at + lda + half, odd_low);
      store<2>(at + 3 * lda + half, odd_high);
    }
  }
};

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

// The block's rotations on the columns j in [lo, hi) beyond the block, in
// tiles of columns whose row segments stay in the first-level cache while
// the groups of W rows pass over them.
template <int W>
QSM_INLINE void update_rows(const Square& w, const Rows& b, std::int64_t lo, std::int64_t hi) {
  constexpr std::int64_t tile = 64;
  constexpr int R = row_lanes(W);
  // Rows up to the next multiple of R one by one, then R at a time; for
  // every column the rows still come in the order of q.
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

}  // namespace

// A value that threads wait on: spinning for a while (the waits inside a
// group are mostly short), then asleep, so that a thread with nothing to do
// takes no processor time from the others. Changes are sequentially
// consistent and followed by a wake-up of the sleepers; a sleeper counts
// itself before it looks at the value under the mutex, so either it sees the
// change or the changer sees it counted and takes the mutex before notifying:
// no wake-up is lost.
template <class T>
class Signal {
 public:
  T load() const { return value_.load(); }

  void store(T value) {
    value_.store(value);
    wake();
  }

  void add(T amount) {
    value_.fetch_add(amount);
    wake();
  }

  // Changes that wake nobody (a claim that leaves every waiter's condition as it was).
  bool compare_exchange(T& expected, T desired) { return value_.compare_exchange_weak(expected, desired); }

  template <class Ready>
  void wait_until(Ready ready) {
    constexpr int spin_limit = 1 << 14;
    for (int spins = 0; spins < spin_limit; ++spins) {
      if (ready(value_.load())) return;
#if defined(__x86_64__) || defined(__i386__)
      __builtin_ia32_pause();
#endif
    }
    sleepers_.fetch_add(1);
    {
      std::unique_lock<std::mutex> lock(mutex_);
      woken_.wait(lock, [this, &ready] { return ready(value_.load()); });
    }
    sleepers_.fetch_sub(1);
  }

 private:
  void wake() {
    if (sleepers_.load() == 0) return;
    { const std::lock_guard<std::mutex> lock(mutex_); }
    woken_.notify_all();
  }

  std::atomic<T> value_{0};
  std::atomic<int> sleepers_{0};
  std::mutex mutex_;
  std::condition_variable woken_;
};

// Threads that take parts of a job with the calling thread. A job is
// published as a ticket (generation, parts, next part); parts are claimed by
// compare-and-swap on the ticket, in order, and counted in done_ when
// finished. A claim succeeds only while its job is live, so the job a helper
// read before claiming is the one it claimed a part of. Since parts are
// claimed in order, a part may wait for a lower one: that one has been
// claimed by a thread that is running it.
class Team {
 public:
  // Starts up to `helpers` threads; fewer when the system refuses one.
  explicit Team(int helpers) {
    threads_.reserve(static_cast<std::size_t>(helpers));
    for (int i = 0; i < helpers; ++i) {
      try {
        threads_.emplace_back([this] { serve(); });
      } catch (const std::system_error&) {
        break;
      }
    }
  }
  Team(const Team&) = delete;
  Team& operator=(const Team&) = delete;
  ~Team() {
    quit_.store(true, std::memory_order_relaxed);
    publish(nullptr, nullptr, 0);
    for (std::thread& t : threads_) t.join();
  }

  int helpers() const { return static_cast<int>(threads_.size()); }

  // Publishes a job of `parts` parts (at most 2^20); the caller joins in with finish().
  void publish(void (*run)(void*, std::int64_t), void* job, std::int64_t parts) {
    run_.store(run, std::memory_order_relaxed);
    job_.store(job, std::memory_order_relaxed);
    done_.store(0);
    parts_ = parts;
    generation_ = (generation_ + 1) & generation_mask;
    ticket_.store(generation_ << 40 | static_cast<std::uint64_t>(parts) << 20);
  }

  // Runs unclaimed parts of the current job, then waits until all are done.
  void finish() {
    work(generation_);
    const std::int64_t parts = parts_;
    done_.wait_until([parts](std::int64_t done) { return done >= parts; });
  }

 private:
  static constexpr std::uint64_t generation_mask = (std::uint64_t{1} << 24) - 1;
  static constexpr std::uint64_t field_mask = (std::uint64_t{1} << 20) - 1;

  void work(std::uint64_t generation) {
    const auto run = run_.load(std::memory_order_relaxed);
    void* const job = job_.load(std::memory_order_relaxed);
    std::uint64_t ticket = ticket_.load();
    for (;;) {
      if ((ticket >> 40) != generation) return;
      const std::uint64_t next = ticket & field_mask;
      if (next >= (ticket >> 20 & field_mask)) return;
      if (!ticket_.compare_exchange(ticket, ticket + 1)) {
        continue;
      }
      run(job, static_cast<std::int64_t>(next));
      done_.add(1);
      ticket = ticket_.load();
    }
  }

  void serve() {
    std::uint64_t seen = 0;
    for (;;) {
      ticket_.wait_until([seen](std::uint64_t ticket) { return (ticket >> 40) != seen; });
      seen = ticket_.load() >> 40;
      if (quit_.load(std::memory_order_relaxed)) return;
      work(seen);
    }
  }

  std::vector<std::thread> threads_;
  Signal<std::uint64_t> ticket_;
  Signal<std::int64_t> done_;
  std::atomic<bool> quit_{false};
  std::atomic<void (*)(void*, std::int64_t)> run_{nullptr};
  std::atomic<void*> job_{nullptr};
  std::uint64_t generation_ = 0;  // the caller's only
  std::int64_t parts_ = 0;
};

void TeamDeleter::operator()(Team* team) const { delete team; }

namespace {

constexpr int max_threads = 64;
// Beyond eight threads the pipeline of a group fills and drains for longer
// than the extra threads save.
constexpr int default_threads = 8;

// Working space of the pair visits: per pivot row of a group, its
// accumulator and the rotations of its blocks.
struct Scratch {
  std::int64_t group = 1;
  std::int64_t window = 1;  // blocks of columns
  std::int64_t acc_stride = 0;
  std::int64_t done_stride = 0;
  double* accs = nullptr;
  Rows* done = nullptr;
};

// The pivot rows p .. p + pivots - 1 of one group while they are visited.
// With helper threads, owner t (a part of the team's job) takes the columns
// [cut[t], cut[t+1]) for every pivot row of the group, and progress[t] counts
// the pivot rows it has finished.
struct Group {
  const Square* w = nullptr;
  std::int32_t sweeps = 0;
  double threshold = 0.0;
  std::int64_t p = 0;
  std::int64_t pivots = 0;
  std::int64_t window = 1;  // columns
  Square row[max_group];    // the pivot row's accumulator as acc
  Rows* done[max_group];
  std::int64_t done_count[max_group];
  bool changed[max_group];
  std::int64_t owners = 1;
  std::int64_t cut[max_threads + 1];
  // Each owner's counter on a cache line of its own, away from the fields
  // the owners write while others wait on a counter.
  struct alignas(64) Progress {
    Signal<std::int64_t> rows;
  };
  Progress progress[max_threads];
};

void start_group(Group& g, const Scratch& scratch, std::int64_t p) {
  const Square& w = *g.w;
  g.p = p;
  g.pivots = scratch.group < w.n - 1 - p ? scratch.group : w.n - 1 - p;
  for (std::int64_t k = 0; k < g.pivots; ++k) {
    g.row[k] = w;
    g.row[k].acc = scratch.accs + k * scratch.acc_stride;
    g.done[k] = scratch.done + k * scratch.done_stride;
    g.done_count[k] = 0;
    g.changed[k] = false;
  }
}

// Pivot row r = p + k on the columns [c0, c1) beyond r. Its elements there
// (and, at its first columns, those below the group) go into its
// accumulator; the rotations of its blocks before c0 reach all of these
// columns at once (many independent chains of rotations); then block by
// block the rotations of its earlier blocks in [c0, c1), the block's own
// tests and angles, and its rotations on the rows below the block, the
// group's rows excepted.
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
  // Counted locally and stored once: an owner waiting on a progress
  // counter should not see these fields' cache lines change block by block.
  std::int64_t count = g.done_count[k];
  bool changed = g.changed[k];
  const std::int64_t before = count;
  for (std::int64_t d = 0; d < before; ++d) update_rows<W>(v, done[d], lo, c1);
  Block<W> b;
  for (std::int64_t q0 = lo; q0 < c1;) {
    // The block's rotations by row go straight into the next slot of the
    // list; a block without rotations leaves the slot to the next one.
    Rows& rows = done[count];
    const std::int64_t next = (q0 / block + 1) * block;
    rows.q0 = q0;
    rows.q1 = next < c1 ? next : c1;
    q0 = rows.q1;
    for (std::int64_t d = before; d < count; ++d) update_rows<W>(v, done[d], rows.q0, rows.q1);
    b.rows = &rows;
    changed = pivot_block(v, r, g.sweeps, g.threshold, b) || changed;
    if (b.count == 0) continue;
    ++count;
    update_columns(v, b, 0, p);
    update_columns(v, b, r + 1, rows.q0);
  }
  g.done_count[k] = count;
  g.changed[k] = changed;
}

// The end of a group: the deferred updates of the lower pivot rows'
// elements, pivot row by pivot row (rotation (r, q) on x = (r', r),
// y = (r', q) for each r' < r of the group; the lower rows' chains of x are
// independent and go side by side), then the accumulators written back.
void finish_group(Group& g) {
  const Square& w = *g.w;
  const std::int64_t p = g.p;
  double x[max_group];
  double* accs[max_group];
  for (std::int64_t k = 1; k < g.pivots; ++k) {
    const Rows* const done = g.done[k];
    if (g.done_count[k] == 0) continue;
    for (std::int64_t i = 0; i < k; ++i) {
      accs[i] = g.row[i].acc;
      x[i] = accs[i][p + k];
      g.changed[i] = true;
    }
    for (std::int64_t d = 0; d < g.done_count[k]; ++d) {
      const Rows& rows = done[d];
      for (std::int64_t q = rows.q0; q < rows.q1; ++q) {
        const std::int64_t at = q - rows.q0;
        if (!rows.rotated[at]) continue;
        const double s = rows.row_s[at];
        const double tau = rows.row_tau[at];
        for (std::int64_t i = 0; i < k; ++i) rotate_pair(x[i], accs[i][q], s, tau);
      }
    }
    for (std::int64_t i = 0; i < k; ++i) accs[i][p + k] = x[i];
  }
  for (std::int64_t k = 0; k < g.pivots; ++k) {
    if (!g.changed[k]) continue;
    const std::int64_t r = p + k;
    const double* const acc = g.row[k].acc;
    for (std::int64_t j = 0; j < p; ++j) w.a[j + r * w.lda] = acc[j];
    for (std::int64_t j = r + 1; j < w.n; ++j) w.a[r + j * w.lda] = acc[j];
  }
}

// The pairs of all pivot rows, `group` pivot rows at a time, and on the
// calling thread alone: window by window of columns, each pivot row of the
// group in turn (lowest first). A window's columns are thus fetched from the
// outer caches once per group, not once per pivot row, and walked down in
// order rather than across.
//
// Why every element still takes its rotations in order:
// - An element (i, j), i < j, outside the group's rows is changed by rotations
//   (r, i) and (r, j) of each pivot row r: all of them where the columns i
//   and j are visited, where the pivot rows come lowest first, and within a
//   pivot row (r, i) before (r, j) as before.
// - Pivot row r's elements (r, j) are kept in its accumulator, loaded when r
//   first reaches them (j below the group: at r's first columns; j beyond r:
//   at the columns of j), by which time the lower pivot rows of the group
//   have done everything they do to them; and the higher ones leave them
//   alone but for:
// - The elements (r', j) of a lower pivot row r' of the group, which pivot row
//   r > r' changes as its x = (r', r) and y = (r', q): in the sequential order
//   those updates come after all of row r' is done. They are deferred to the
//   end of the group (finish_group), before anything is written back.
// - E and z: pivot row r reads E(q) where the column q is visited, after the
//   lower rows' rotations (r', q), made there, have changed it.
template <int W>
QSM_INLINE void visit_pairs_alone(Group& g, const Scratch& scratch) {
  const Square& w = *g.w;
  for (std::int64_t p = 0; p + 1 < w.n; p += scratch.group) {
    start_group(g, scratch, p);
    for (std::int64_t c0 = (p + 1) / block * block; c0 < w.n; c0 += g.window) {
      const std::int64_t c1 = c0 + g.window < w.n ? c0 + g.window : w.n;
      for (std::int64_t k = 0; k < g.pivots; ++k) pivot_on_columns<W>(g, k, c0, c1);
    }
    finish_group(g);
  }
}

// Owner t's share of a group: for each pivot row in order, once owner t - 1
// has finished it, its columns window by window. Owner t alone touches the
// columns [cut[t], cut[t+1]), and the accumulator of a pivot row passes from
// owner to owner in the order of the columns, so every element still takes
// its rotations in the order of the pivot rows and, within one, of q; the
// owners work on different pivot rows at the same time, a pipeline. E and z
// of the pivot row pass along with its accumulator; those of a column q are
// changed only by q's owner. The lower pivot rows' own elements wait for the
// group's end, as on one thread.
template <int W>
QSM_INLINE void owner_pass(Group& g, std::int64_t t) {
  for (std::int64_t k = 0; k < g.pivots; ++k) {
    if (t > 0) {
      g.progress[t - 1].rows.wait_until([k](std::int64_t rows) { return rows > k; });
    }
    for (std::int64_t c0 = g.cut[t]; c0 < g.cut[t + 1]; c0 += g.window) {
      const std::int64_t c1 = c0 + g.window < g.cut[t + 1] ? c0 + g.window : g.cut[t + 1];
      pivot_on_columns<W>(g, k, c0, c1);
    }
    g.progress[t].rows.store(k + 1);
  }
}

// Column ranges for the owners, at block boundaries, with about equal work:
// a pivot row's work on column q is its angle (worth about as much as
// `angle_weight` element updates, for the divisions and square roots in a
// chain) and the q elements of the column.
void cut_columns(Group& g) {
  const std::int64_t n = g.w->n;
  const std::int64_t first = (g.p + 1) / block * block;
  const std::int64_t last_row = g.p + g.pivots;
  double total = 0.0;
  constexpr double angle_weight = 160.0;
  for (std::int64_t q = last_row; q < n; ++q) total += static_cast<double>(q) + angle_weight;
  g.cut[0] = first;
  std::int64_t t = 1;
  double sum = 0.0;
  for (std::int64_t c = first; c < n && t < g.owners; c += block) {
    for (std::int64_t q = c; q < c + block && q < n; ++q) {
      if (q >= last_row) sum += static_cast<double>(q) + angle_weight;
    }
    while (t < g.owners && sum >= total * static_cast<double>(t) / static_cast<double>(g.owners)) {
      g.cut[t] = c + block < n ? c + block : n;
      ++t;
    }
  }
  for (; t <= g.owners; ++t) g.cut[t] = n;
}

template <int W>
QSM_INLINE void visit_pairs_team(Group& g, const Scratch& scratch, void (*run)(void*, std::int64_t)) {
  const Square& w = *g.w;
  for (std::int64_t p = 0; p + 1 < w.n; p += scratch.group) {
    start_group(g, scratch, p);
    cut_columns(g);
    for (std::int64_t t = 0; t < g.owners; ++t) g.progress[t].rows.store(0);
    w.team->publish(run, &g, g.owners);
    w.team->finish();
    finish_group(g);
  }
}

template <int W>
QSM_INLINE void visit_pairs_on(Group& g, const Scratch& scratch, void (*run)(void*, std::int64_t)) {
  if (g.owners > 1) {
    visit_pairs_team<W>(g, scratch, run);
  } else {
    visit_pairs_alone<W>(g, scratch);
  }
}

void run_owner_baseline(void* job, std::int64_t part) { owner_pass<2>(*static_cast<Group*>(job), part); }

void visit_pairs_baseline(Group& g, const Scratch& scratch) { visit_pairs_on<2>(g, scratch, run_owner_baseline); }

#if QSM_WIDE_PATH
// AVX2 and AVX-512 only, never FMA: a fused multiply-add would round once
// where the algorithm rounds twice (contraction is off for the whole build,
// and no FMA builtin is used).
// Tuned for processors that load unaligned 32-byte vectors whole: the generic
// tuning would split every such load and store in two.
#define QSM_AVX2 __attribute__((target("avx2,tune=haswell")))
#define QSM_AVX512 __attribute__((target("avx512f,tune=icelake-server")))

QSM_AVX2 void run_owner_avx2(void* job, std::int64_t part) { owner_pass<4>(*static_cast<Group*>(job), part); }

QSM_AVX2 void visit_pairs_avx2(Group& g, const Scratch& scratch) { visit_pairs_on<4>(g, scratch, run_owner_avx2); }

QSM_AVX512 void run_owner_avx512(void* job, std::int64_t part) { owner_pass<8>(*static_cast<Group*>(job), part); }

QSM_AVX512 void visit_pairs_avx512(Group& g, const Scratch& scratch) {
  visit_pairs_on<8>(g, scratch, run_owner_avx512);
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

TeamPtr make_team(std::int64_t n, int& threads) {
  // Below order 256 a pivot row's share of a thread is a few microseconds,
  // too little for the hand-over between threads to pay.
  threads = 1;
  if (threads_forced() > 0) {
    threads = threads_forced();
  } else if (n >= 256) {
    threads = platform::usable_processors();
    if (threads > default_threads) threads = default_threads;
  }
  if (threads > max_threads) threads = max_threads;
  if (threads <= 1) {
    threads = 1;
    return TeamPtr();
  }
  TeamPtr team(new Team(threads - 1));
  threads = team->helpers() + 1;
  if (threads == 1) team.reset();
  return team;
}

void visit_pairs(Square& w, std::int32_t sweeps, double threshold) {
  Scratch scratch;
  scratch.group = group_forced() > 0 ? group_forced() : default_group;
  scratch.window = window_forced() > 0 ? window_forced() : 4;
  scratch.acc_stride = w.n + 8;
  scratch.done_stride = w.n / block + 2;
  std::vector<double> accs(static_cast<std::size_t>(scratch.group * scratch.acc_stride));
  std::vector<Rows> done(static_cast<std::size_t>(scratch.group * scratch.done_stride));
  scratch.accs = accs.data();
  scratch.done = done.data();
  const auto g = std::make_unique<Group>();
  g->w = &w;
  g->sweeps = sweeps;
  g->threshold = threshold;
  g->window = scratch.window * block;
  g->owners = w.team == nullptr ? 1 : w.threads;
#if QSM_WIDE_PATH
  static const VectorPath best = best_path();
  const VectorPath path = path_forced() == VectorPath::automatic ? best : path_forced();
  if (path == VectorPath::avx512) {
    visit_pairs_avx512(*g, scratch);
    return;
  }
  if (path == VectorPath::avx2) {
    visit_pairs_avx2(*g, scratch);
    return;
  }
#endif
  visit_pairs_baseline(*g, scratch);
}

}  // namespace numerics::kernel

namespace numerics {

bool use_vector_path_for_tests(VectorPath path) {
  if (!kernel::path_supported(path)) return false;
  kernel::path_forced() = path;
  return true;
}

void set_threads_for_tests(int threads) { kernel::threads_forced() = threads; }

void set_window_for_tests(int blocks) { kernel::window_forced() = blocks; }

void set_pivot_group_for_tests(int rows) {
  kernel::group_forced() = rows < 0                                     ? 0
                           : rows > static_cast<int>(kernel::max_group) ? static_cast<int>(kernel::max_group)
                                                                        : rows;
}

}  // namespace numerics
