// The groups shared out among threads: a pipeline of the pivot rows over windows of columns, each thread's own.
#pragma once

#include <cstdint>

#include "numerics/kernel_group.hpp"
#include "numerics/kernel_team.hpp"

namespace numerics::kernel {

// Window v of a group, a part of the team's job: the pivot rows in order,
// each once it has gone through the window before.
//
// Invariant 7: the windows keep the order of one thread.
// Each member of the team takes the windows of its own number group after
// group (Team), so their columns stay in its processor's caches; a member
// that is late leaves them to the others.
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
