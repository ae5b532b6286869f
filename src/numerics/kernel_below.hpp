// The rows below a group with helper threads: their updates by the group's rotations, apart from its pipeline.
#pragma once

#include <atomic>
#include <cstdint>

#include "numerics/jacobi_kernel.hpp"
#include "numerics/kernel_blocking.hpp"

namespace numerics::kernel {

// The rows j < p below the group of pivot rows p .. p + pivots - 1 take
// rotation (r, q) of the group as x = (j, r), y = (j, q); no angle of the
// group reads them (Invariant 8). With helper threads they are left out of
// the group's pipeline and done here, once the group's rotations are all
// known, in slices of rows that need nothing from one another: the threads
// take slices while they would wait in the next group's pipeline and when
// their windows are done, so the slices fill the pipeline's start and end.
struct Below {
  // Rows of a slice: a multiple of every vector width, and of the eight
  // doubles of a cache line (columns start on a line), so that no line is
  // shared by two slices, nor by a slice and the group above. More rows a
  // slice where there would be more than max_slices.
  static constexpr std::int64_t least_slice_rows = 32;
  static constexpr std::int64_t max_slices = 256;
  static_assert(least_slice_rows % widest_lanes == 0, "a slice ends on a cache line and a vector");

  std::int64_t p = 0;
  std::int64_t pivots = 0;
  const Rows* list[max_group];
  std::int64_t listed[max_group];
  std::int64_t slice_rows = least_slice_rows;
  std::int64_t slices = 0;
  // Slice s is taken in round `round` when its mark is raised to it. Member m
  // of the team takes the slices s = m, m + members, ... first, the same rows
  // group after group, so they stay in its processor's caches; then any left.
  std::uint64_t round = 0;
  std::atomic<std::uint64_t> mark[max_slices] = {};

  // The rows below group p for the next job: new marks, the slices' rows.
  void start(std::int64_t group_p) {
    const std::int64_t lines = (group_p + widest_lanes - 1) / widest_lanes;
    const std::int64_t least_lines = least_slice_rows / widest_lanes;
    const std::int64_t lines_each = (lines + max_slices - 1) / max_slices;
    slice_rows = (lines_each > least_lines ? lines_each : least_lines) * widest_lanes;
    slices = (group_p + slice_rows - 1) / slice_rows;
    ++round;
  }

  // Where one thread is in its search for slices within one job.
  struct Cursor {
    std::int64_t own;
    std::int64_t any = 0;
    std::int64_t members;
    Cursor(std::int64_t member, std::int64_t team) : own(member), members(team > 0 ? team : 1) {}
  };

  // A slice not yet taken, the cursor's member's own first: its rows [j0, j1).
  bool take(Cursor& at, std::int64_t& j0, std::int64_t& j1) {
    std::int64_t s = -1;
    for (; at.own < slices && s < 0; at.own += at.members) {
      if (claim(at.own)) s = at.own;
    }
    for (; at.any < slices && s < 0; ++at.any) {
      if (claim(at.any)) s = at.any;
    }
    if (s < 0) return false;
    j0 = s * slice_rows;
    j1 = j0 + slice_rows < p ? j0 + slice_rows : p;
    return true;
  }

 private:
  bool claim(std::int64_t s) {
    std::atomic<std::uint64_t>& m = mark[static_cast<std::size_t>(s)];
    std::uint64_t seen = m.load(std::memory_order_relaxed);
    return seen < round && m.compare_exchange_strong(seen, round);
  }
};

// The group's rotations on the rows [j0, j1) below it. The x of pivot row r
// is (j, r) where it lives, in column r, so nothing is carried: the pivot
// rows go over the columns a tile at a time, lowest first within a tile,
// each taking its blocks in the order of q. Element (j, q) thus takes the
// rotations (r, q) in the order of r, and (j, r) those of pivot row r in the
// order of q after the lower rows' (r', r), made in the tile that holds
// column r (a block ends at a multiple of block, inside its tile).
template <int W>
QSM_INLINE void below_slice(const Square& w, const Below& b, std::int64_t j0, std::int64_t j1) {
  constexpr std::int64_t tile = 4 * block;
  std::int64_t next[max_group] = {};
  Rotations rotations;
  Square column = w;
  for (std::int64_t t = (b.p + 1) / tile * tile; t < w.n; t += tile) {
    for (std::int64_t k = 0; k < b.pivots; ++k) {
      const Rows* const list = b.list[k];
      column.acc = w.a + (b.p + k) * w.lda;
      for (; next[k] < b.listed[k] && list[next[k]].q0 < t + tile; ++next[k]) {
        const Rows& rows = list[next[k]];
        rotations.count = 0;
        for (std::int64_t q = rows.q0; q < rows.q1; ++q) {
          const std::int64_t row = q - rows.q0;
          if (!rows.rotated[row]) continue;
          rotations.q[rotations.count] = q;
          rotations.s[rotations.count] = rows.row_s[row];
          rotations.tau[rotations.count] = rows.row_tau[row];
          ++rotations.count;
        }
        update_columns<W>(column, rotations, 0, rotations.count, j0, j1);
      }
    }
  }
}

}  // namespace numerics::kernel
