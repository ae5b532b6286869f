// The groups shared out among threads: a pipeline of the pivot rows over windows of columns, each thread's own.
#pragma once

#include <cstdint>

#include "numerics/kernel_group.hpp"
#include "numerics/kernel_team.hpp"

namespace numerics::kernel {

// A slice of the rows below the group before, if one is left (Invariant 8).
template <int W>
QSM_INLINE bool below_step(Group& g, Below::Cursor& cursor, ItemClock& clock) {
  std::int64_t j0 = 0;
  std::int64_t j1 = 0;
  if (!g.below.take(cursor, j0, j1)) return false;
  clock.waited();
  below_slice<W>(*g.w, g.below, j0, j1);
  clock.sliced();
  return true;
}

// Window v of a group, a part of the team's job: the pivot rows in order,
// each once it has gone through the window before; while a pivot row is not
// there yet, slices of the rows below the group before. A member's last
// window of the group ends with the slices still left.
//
// Invariant 7: the windows keep the order of one thread.
// Each member of the team takes the windows of its own number group after
// group (Team), so their columns stay in its processor's caches; a member
// that is late leaves them to the others.
template <int W>
QSM_INLINE void window_pass(Group& g, std::int64_t v) {
  ItemClock clock(g);
  Below::Cursor cursor(v % g.threads, g.threads);
  const auto there = [v](std::int64_t windows) { return windows >= v; };
  for (std::int64_t k = 0; k < g.pivots; ++k) {
    if (v > 0) {
      // Invariant 7: pivot row k has gone through the windows before v.
      while (!there(g.progress[k].windows.load()) && below_step<W>(g, cursor, clock)) {
      }
      g.progress[k].windows.wait_until(there);
    }
    clock.waited();
    pivot_on_columns<W, true>(g, k, g.edge[v], g.edge[v + 1]);
    clock.worked();
    g.progress[k].windows.store(v + 1);
  }
  g.worked[v] = clock.window_work();
  if (v + g.threads >= g.windows) {
    while (below_step<W>(g, cursor, clock)) {
    }
  }
}

// Part `part` of a group's job: a window, or, past the windows, slices of
// the rows below.
template <int W>
QSM_INLINE void group_part(Group& g, std::int64_t part) {
  if (part < g.passes) {
    window_pass<W>(g, part);
    return;
  }
  ItemClock clock(g);
  Below::Cursor cursor((part - g.passes) % g.threads, g.threads);
  while (below_step<W>(g, cursor, clock)) {
  }
}

// Windows for the threads, at block boundaries (no block is split: see
// Rows), windows_per_thread of them for each thread, with about equal work:
// a pivot row's work on column q is its angle (worth about as much as
// `angle_weight` element updates, for the divisions and square roots in a
// chain) and two updates of each of the column's elements above the group
// (as one where the pivot rows carry the rows below, one update each).
void cut_windows(Group& g);

// The rows below group g, left to the next job (Invariant 8).
void leave_below(Group& g);

// Two threads carry the rows below in the pipeline: its start and end are
// then a few percent of a group, less than the slices cost beyond carrying
// the rows (their own pass over the rotations, the angles' chains no longer
// hidden behind the rows). From three threads on, each group's rows below
// are done in the next group's job, the last group's in a job of their own; the group's lists alternate between two
// sets, so that a group fills one while the rows below the group before
// read the other.
template <int W>
QSM_INLINE bool visit_pairs_team(Group& g, const Scratch& scratch, void (*run)(void*, std::int64_t)) {
  const Square& w = *g.w;
  const int threads = static_cast<int>(g.threads);
  constexpr std::int64_t least_threads_apart = 3;
  g.carries_below = g.threads < least_threads_apart;
  g.below.slices = 0;
  for (std::int64_t p = 0; p + 1 < w.n; p += scratch.group) {
    // Carried, the rows below need no set of lists beside the group's own.
    g.list_set = g.carries_below ? 0 : (g.list_set + 1) % scratch.list_sets;
    start_group(g, scratch, p);
    cut_windows(g);
    g.passes = g.windows;
    for (std::int64_t k = 0; k < g.pivots; ++k) g.progress[k].windows.store(0);
    w.team->publish(run, &g, g.windows, threads);
    w.team->finish();
    finish_group<W>(g, scratch);
    w.team->publish(write_back_window, &g, g.windows, threads);
    w.team->finish();
    if (!g.carries_below) leave_below(g);
    // Rows below left undone with a stop are of no use: the call ends.
    if (stop_asked(w)) return false;
  }
  if (g.below.slices > 0) {
    g.passes = 0;
    w.team->publish(run, &g, threads, threads);
    w.team->finish();
  }
  return true;
}

template <int W>
QSM_INLINE bool visit_pairs_on(Group& g, const Scratch& scratch, void (*run)(void*, std::int64_t)) {
  if (g.threads > 1) return visit_pairs_team<W>(g, scratch, run);
  return visit_pairs_alone<W>(g, scratch);
}

}  // namespace numerics::kernel
