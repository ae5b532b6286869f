// The blocks of one pivot row: their tests and angles, and their rotations on the rows below and the columns beyond.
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
//   (kernel_group.hpp, kernel_pipeline.hpp).
//
// Every element still takes its rotations in order: the invariants of
// kernel_invariants.hpp, which the kernel's files cite by number.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "numerics/jacobi_kernel.hpp"
#include "numerics/jadiag_hooks.hpp"
#include "numerics/kernel_invariants.hpp"
#include "numerics/kernel_lanes.hpp"
#include "numerics/kernel_rotation.hpp"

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

// E(p) and z(p) of pivot row p while it goes through a window of columns,
// kept apart from E and z and stored back at the window's end: no other pivot
// row changes them meanwhile (Invariant 6). With helper threads the pivot rows
// in flight are neighbours, whose E and z share cache lines; stored there at
// every rotation, those lines would pass from processor to processor.
struct PivotDiagonal {
  double e;
  double z;
};

// Tests and angles of the pairs (p, q), q in [q0, q1), one after the other,
// each with its updates inside the block, which feed the next angle
// (Invariant 1), and a step of the earlier block's rows below it at each
// pair. Returns whether acc changed.
template <int W>
QSM_INLINE bool pivot_block(const Square& w, [[maybe_unused]] std::int64_t p, PivotDiagonal& own, std::int32_t sweeps,
                            double threshold, Block<W>& b, ColumnWork<W>& earlier) {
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
    if (sweeps > skip_sweeps_above && negligible(std::fabs(own.e), g) && negligible(std::fabs(w.e[q]), g)) {
      acc[q] = 0.0;
      changed = true;
      continue;
    }
    if (!(a_abs > threshold)) continue;

      // E(q) has taken the lower pivot rows' rotations (r', q) (Invariant 6).
#if QSM_TEST_HOOKS
    if (w.angles != nullptr) w.angles->push_back(AngleInputs{p, a, g, own.e, w.e[q]});
#endif
    const double h = w.e[q] - own.e;
    const Angle r = angle(a, g, h);
    // The diagonal moves in e and z only; a(p,p) and a(q,q) wait for the sweep's close.
    own.z = own.z - r.u;
    w.z[q] = w.z[q] + r.u;
    own.e = own.e - r.u;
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

// The rotations of one block as a list of scalars, in the order of q: what
// the rows below a group take apart from the group's pipeline
// (kernel_below.hpp). Its sines and taus are spread over the lanes as they
// are loaded.
struct Rotations {
  std::int64_t count;
  std::int64_t q[block];
  double s[block];
  double tau[block];
};

// Rotation k's sine or tau in the first U lanes: from a block's splatted
// vectors, or spread from a list's scalar.
template <int U, class V>
QSM_INLINE void lanes_of(typename Lanes<U>::V& to, const V& from) {
  if constexpr (std::is_same_v<V, double>) {
    Lanes<U>::splat(to, from);
  } else {
    load<U>(to, reinterpret_cast<const double*>(&from));
  }
}
template <class V>
QSM_INLINE double first_lane(const V& from) {
  if constexpr (std::is_same_v<V, double>) {
    return from;
  } else {
    return from[0];
  }
}

// The rotations k0 .. k1 - 1 of B (a Block<W> or Rotations) on G vectors of
// U rows from j: x = acc[j], y = (j, q). U may be narrower than the block's
// vectors W: the rotation's sine and tau are then its first U lanes.
template <int W, int U, std::size_t G, class B>
QSM_INLINE void update_column_rows(double* acc, double* a, std::int64_t lda, const B& b, std::int64_t k0,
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
    lanes_of<U>(s, b.s[k]);
    lanes_of<U>(tau, b.tau[k]);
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

// The rotations k0 .. k1 - 1 of B on the rows j in [lo, hi): x = acc[j],
// y = (j, q), contiguous in column q. Each element pair takes the rotations
// in order (Invariant 1), one lane per row j (Invariant 2); four vectors of
// rows at a time, so that four chains of dependent rotations are in flight
// at once, and the last rows in halves and quarters of vectors.
template <int W, class B>
QSM_INLINE void update_columns(const Square& w, const B& b, std::int64_t k0, std::int64_t k1, std::int64_t lo,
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
    for (std::int64_t k = k0; k < k1; ++k)
      rotate_pair(x, a[j + b.q[k] * lda], first_lane(b.s[k]), first_lane(b.tau[k]));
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

  QSM_INLINE void start(const Square& w, const Block<W>& block_before, std::int64_t pivot_first, std::int64_t pivot,
                        std::int64_t first) {
    b = &block_before;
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
    update_columns<W>(w, *b, k, k + 1, 0, p);
    update_columns<W>(w, *b, k, k + 1, r + 1, q0);
    ++k;
  }
  // The rest.
  QSM_INLINE void finish(const Square& w) {
    if (b == nullptr) return;
    if (k < b->count) {
      update_columns<W>(w, *b, k, b->count, 0, p);
      update_columns<W>(w, *b, k, b->count, r + 1, q0);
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

// Whether each of the W rows of b from r is rotated, and its sine and tau
// spread over the lanes (zero where it is not); false where none is.
template <int W, std::size_t N = static_cast<std::size_t>(W)>
QSM_INLINE bool spread_rows(const Rows& b, std::int64_t r, bool (&rotated)[N], typename Lanes<W>::V (&s)[N],
                            typename Lanes<W>::V (&tau)[N]) {
  bool any = false;
#pragma GCC unroll 8
  for (std::size_t i = 0; i < N; ++i) {
    const std::int64_t row = r - b.q0 + static_cast<std::int64_t>(i);
    rotated[i] = b.rotated[row];
    any = any || rotated[i];
    Lanes<W>::splat(s[i], rotated[i] ? b.row_s[row] : 0.0);
    Lanes<W>::splat(tau[i], rotated[i] ? b.row_tau[row] : 0.0);
  }
  return any;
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
  if (!spread_rows<W>(b, r, rotated, s, tau)) return;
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

// The rotations of the blocks list[0 .. count) on G tiles of R columns from
// j, beyond all of them: each tile's x = acc[j ..] stays in registers while
// the tiles go down their columns, block after block, row after row, so every
// x takes the rows' rotations in the order of q (Invariant 1) and each
// element (q, j) its one rotation. The G tiles' chains of rotations are
// independent, so they overlap. A block before a window ends where the window
// starts or earlier, at a multiple of block (see Rows), so its rows after
// the first few come in whole tiles.
template <int R, std::size_t G>
QSM_INLINE void columns_down(const Square& w, const Rows* list, std::int64_t count, std::int64_t j) {
  using L = Lanes<R>;
  using V = typename L::V;
  constexpr std::size_t lanes = R;
  double* const a = w.a;
  const std::int64_t lda = w.lda;
  V x[G];
#pragma GCC unroll 8
  for (std::size_t g = 0; g < G; ++g) load<R>(x[g], w.acc + j + static_cast<std::int64_t>(g) * R);
  const auto one_row = [&](const Rows& b, std::int64_t q) {
    const std::int64_t row = q - b.q0;
    if (!b.rotated[row]) return;
    V s;
    V tau;
    L::splat(s, b.row_s[row]);
    L::splat(tau, b.row_tau[row]);
#pragma GCC unroll 8
    for (std::size_t g = 0; g < G; ++g) {
      double* const at = a + q + (j + static_cast<std::int64_t>(g) * R) * lda;
      V y;
#pragma GCC unroll 8
      for (std::size_t i = 0; i < lanes; ++i) y[i] = at[static_cast<std::int64_t>(i) * lda];
      rotate_pair(x[g], y, s, tau);
#pragma GCC unroll 8
      for (std::size_t i = 0; i < lanes; ++i) at[static_cast<std::int64_t>(i) * lda] = y[i];
    }
  };
  for (std::int64_t d = 0; d < count; ++d) {
    const Rows& b = list[d];
    const std::int64_t aligned = (b.q0 + R - 1) / R * R;
    const std::int64_t head_end = aligned < b.q1 ? aligned : b.q1;
    std::int64_t q = b.q0;
    for (; q < head_end; ++q) one_row(b, q);
    for (; q + R <= b.q1; q += R) {
      bool rotated[lanes];
      V s[lanes] = {};
      V tau[lanes] = {};
      if (!spread_rows<R>(b, q, rotated, s, tau)) continue;
#pragma GCC unroll 8
      for (std::size_t g = 0; g < G; ++g) {
        double* const at = a + q + (j + static_cast<std::int64_t>(g) * R) * lda;
        V m[lanes];
        Tile<R>::get(m, at, lda);
#pragma GCC unroll 8
        for (std::size_t i = 0; i < lanes; ++i) {
          if (rotated[i]) rotate_pair(x[g], m[i], s[i], tau[i]);
        }
        Tile<R>::put(at, lda, m);
      }
    }
  }
#pragma GCC unroll 8
  for (std::size_t g = 0; g < G; ++g) store<R>(w.acc + j + static_cast<std::int64_t>(g) * R, x[g]);
}

// The rotations of the blocks list[0 .. count) on the columns [lo, hi)
// beyond them: all the blocks of a pivot row before a window, on the window.
// Down the columns, G tiles at a time, rather than block by block across all
// of them (update_rows): each column's segment is then read in order, and the
// lists, a few kilobytes, are read again from the first-level cache. Taken
// block by block across a helper thread's window, each block cost about a
// microsecond beyond its arithmetic, all the more per element the narrower
// the window; down the columns, the threads' work inflation at N = 1000 on 8
// processors fell from about 2.5 to 1.4 to 1.9. One thread alone, whose windows of
// 64 columns stay in its caches for all the pivot rows of a group, keeps the
// blocks across: down the columns it took about a tenth longer.
template <int W>
QSM_INLINE void update_rows_down(const Square& w, const Rows* list, std::int64_t count, std::int64_t lo,
                                 std::int64_t hi) {
  constexpr int R = row_lanes(W);
  constexpr std::size_t G = 4;
  constexpr std::int64_t span = static_cast<std::int64_t>(G) * R;
  std::int64_t j = lo;
  for (; j + span <= hi; j += span) columns_down<R, G>(w, list, count, j);
  for (; j + R <= hi; j += R) columns_down<R, 1>(w, list, count, j);
  if (j == hi) return;
  for (std::int64_t d = 0; d < count; ++d) update_rows_plain(w, list[d], list[d].q0, list[d].q1, j, hi);
}

}  // namespace numerics::kernel
