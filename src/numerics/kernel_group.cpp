// The steps of a group of pivot rows that need no vectors: its start, its end and its windows for the threads.
#include "numerics/kernel_group.hpp"
#include "numerics/kernel_pipeline.hpp"

namespace numerics::kernel {

void start_group(Group& g, const Scratch& scratch, std::int64_t p) {
  const Square& w = *g.w;
  g.p = p;
  g.pivots = scratch.group < w.n - 1 - p ? scratch.group : w.n - 1 - p;
  for (std::int64_t k = 0; k < g.pivots; ++k) {
    g.row[k] = w;
    g.row[k].acc = scratch.accs + k * scratch.acc_stride;
    g.list[k] = scratch.lists + (g.list_set * scratch.group + k) * scratch.list_stride;
    g.listed[k] = 0;
    g.rotations[k] = 0;
    g.changed[k] = false;
  }
}

void write_back(const Group& g, std::int64_t c0, std::int64_t c1, bool below) {
  const Square& w = *g.w;
  const std::int64_t p = g.p;
  for (std::int64_t k = 0; k < g.pivots; ++k) {
    if (!g.changed[k]) continue;
    const std::int64_t r = p + k;
    const double* const acc = g.row[k].acc;
    if (below) {
      for (std::int64_t j = 0; j < p; ++j) w.a[j + r * w.lda] = acc[j];
    }
    for (std::int64_t j = c0 > r + 1 ? c0 : r + 1; j < c1; ++j) w.a[r + j * w.lda] = acc[j];
  }
}

void write_back_window(void* group, std::int64_t v) {
  const Group& g = *static_cast<const Group*>(group);
  write_back(g, g.edge[v], g.edge[v + 1], v == 0 && g.carries_below);
}

void leave_below(Group& g) {
  Below& b = g.below;
  b.p = g.p;
  b.pivots = g.pivots;
  for (std::int64_t k = 0; k < g.pivots; ++k) {
    b.list[k] = g.list[k];
    b.listed[k] = g.listed[k];
  }
  b.start(g.p);
}

void cut_windows(Group& g) {
  const std::int64_t n = g.w->n;
  const std::int64_t first = (g.p + 1) / block * block;
  const std::int64_t last_row = g.p + g.pivots;
  constexpr double angle_weight = 160.0;
  // Carried, the rows below weigh with each column.
  const double below = g.carries_below ? static_cast<double>(last_row) : 0.0;
  const double per_row = g.carries_below ? 1.0 : 2.0;
  const auto weight = [last_row, below, per_row](std::int64_t q) {
    return q >= last_row ? below + per_row * static_cast<double>(q - last_row) + angle_weight : 0.0;
  };
  std::int64_t target = g.threads * g.windows_per_thread;
  if (target > max_windows) target = max_windows;
  // Each window's thread's speed as the last group measured it: a thread
  // that shares its processor, or whose columns the estimate weighs wrongly,
  // gets a share of the work in proportion to what it got through.
  // Half the last measure, half the speed before it, so that one group's
  // mis-estimate does not swing the next cut.
  for (std::int64_t v = 0; v < g.windows; ++v) {
    if (g.worked[v] > 0 && g.weight[v] > 0.0) {
      const double measured = g.weight[v] / static_cast<double>(g.worked[v]);
      g.speed[v] = g.speed[v] > 0.0 ? 0.5 * (g.speed[v] + measured) : measured;
    }
  }
  for (std::int64_t v = g.windows; v < target; ++v) {
    if (!(g.speed[v] > 0.0)) g.speed[v] = v > 0 ? g.speed[v - 1] : 1.0;
  }
  double total = 0.0;
  for (std::int64_t q = last_row; q < n; ++q) total += weight(q);
  double speeds = 0.0;
  for (std::int64_t v = 0; v < target; ++v) speeds += g.speed[v];
  g.edge[0] = first;
  std::int64_t v = 0;
  double sum = 0.0;
  double window_sum = 0.0;
  double share = g.speed[0];
  for (std::int64_t c = first; c < n; c += block) {
    const std::int64_t end = c + block < n ? c + block : n;
    for (std::int64_t q = c; q < end; ++q) {
      sum += weight(q);
      window_sum += weight(q);
    }
    // Every window ends where its share of the work is reached, the last at n.
    if (end == n || (v + 1 < target && sum >= total * share / speeds)) {
      g.weight[v] = window_sum;
      g.worked[v] = 0;
      window_sum = 0.0;
      g.edge[++v] = end;
      if (v < target) share += g.speed[v];
    }
  }
  g.windows = v;
}

}  // namespace numerics::kernel
