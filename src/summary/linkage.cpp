// Average-linkage clustering by the nearest-neighbour chain, and the dendrogram's canonical form.
#include "summary/linkage.hpp"

#include <algorithm>
#include <cstddef>
#include <limits>

namespace summary {
namespace {

using Id = std::int32_t;

std::size_t pair_entry(Id a, Id b) {
  const std::int64_t i = std::min(a, b);
  const std::int64_t j = std::max(a, b);
  return static_cast<std::size_t>(distance_entry(i, j));
}

bool valid_arguments(Id n, const std::vector<double>& distances) {
  if (n < 1) return false;
  const std::int64_t order = n;
  if (distances.size() != static_cast<std::size_t>(order * (order - 1) / 2)) return false;
  // Written so that NaN fails.
  return std::all_of(distances.begin(), distances.end(),
                     [](double d) { return d >= 0.0 && d <= std::numeric_limits<double>::max(); });
}

// The clusters still open, in ascending order of index, as a doubly linked
// list whose head and tail sit at the sentinel index n.
class ActiveList {
 public:
  explicit ActiveList(Id n) : n_(n), next_(static_cast<std::size_t>(n) + 1), prev_(static_cast<std::size_t>(n) + 1) {
    for (Id i = 0; i <= n; ++i) {
      next_[at(i)] = i == n ? 0 : i + 1;
      prev_[at(i)] = i == 0 ? n : i - 1;
    }
  }
  Id end() const { return n_; }
  Id first() const { return next_[at(n_)]; }
  Id next(Id i) const { return next_[at(i)]; }
  void remove(Id i) {
    next_[at(prev_[at(i)])] = next_[at(i)];
    prev_[at(next_[at(i)])] = prev_[at(i)];
  }

 private:
  static std::size_t at(Id i) { return static_cast<std::size_t>(i); }
  Id n_;
  std::vector<Id> next_;
  std::vector<Id> prev_;
};

// The merges in the order the chain makes them, each naming the two clusters
// by the index that holds them (the larger index keeps the merged cluster).
std::vector<Merge> chain_merges(Id n, std::vector<double>& d) {
  std::vector<Merge> made;
  made.reserve(static_cast<std::size_t>(n - 1));
  std::vector<Id> size(static_cast<std::size_t>(n), 1);
  ActiveList active(n);
  std::vector<Id> chain;
  chain.reserve(static_cast<std::size_t>(n));

  while (made.size() + 1 < static_cast<std::size_t>(n)) {
    if (chain.empty()) chain.push_back(active.first());
    // Grow the chain until its top two are each other's nearest neighbours.
    // The previous element wins a tie, so the distances along the chain fall
    // strictly: no cluster enters it twice and it ends within n steps. Among
    // other ties the smallest index wins (ascending scan, strict compare).
    for (;;) {
      const Id x = chain.back();
      const bool has_prev = chain.size() >= 2;
      Id best = has_prev ? chain[chain.size() - 2] : -1;
      double best_d = has_prev ? d[pair_entry(x, best)] : std::numeric_limits<double>::infinity();
      for (Id k = active.first(); k != active.end(); k = active.next(k)) {
        if (k == x) continue;
        const double dk = d[pair_entry(x, k)];
        if (dk < best_d) {
          best = k;
          best_d = dk;
        }
      }
      if (has_prev && best == chain[chain.size() - 2]) break;
      chain.push_back(best);
    }

    const Id y = chain.back();
    chain.pop_back();
    const Id x = chain.back();
    chain.pop_back();
    const Id keep = std::max(x, y);
    const Id drop = std::min(x, y);
    const double wx = size[static_cast<std::size_t>(x)];
    const double wy = size[static_cast<std::size_t>(y)];
    const double w = wx + wy;
    made.push_back({x, y, d[pair_entry(x, y)], size[static_cast<std::size_t>(x)] + size[static_cast<std::size_t>(y)]});
    for (Id k = active.first(); k != active.end(); k = active.next(k)) {
      if (k == x || k == y) continue;
      const double dx = d[pair_entry(k, x)];
      const double dy = d[pair_entry(k, y)];
      const double mean = (wx * dx + wy * dy) / w;
      // Lance-Williams for average linkage. A weighted mean lies between its
      // terms; rounding (or overflow near the largest double) may put it just
      // outside. Clamped, every new distance is at least the height of the
      // merge of x and y (their nearest-neighbour distances), so heights never
      // fall from a cluster to its parent and the sort below keeps every
      // cluster ahead of its parent.
      d[pair_entry(k, keep)] = std::clamp(mean, std::min(dx, dy), std::max(dx, dy));
    }
    size[static_cast<std::size_t>(keep)] = made.back().size;
    size[static_cast<std::size_t>(drop)] = 0;
    active.remove(drop);
  }
  return made;
}

Id find_root(std::vector<Id>& parent, Id i) {
  while (parent[static_cast<std::size_t>(i)] != i) {
    Id& up = parent[static_cast<std::size_t>(i)];
    up = parent[static_cast<std::size_t>(up)];
    i = up;
  }
  return i;
}

// Sorted by height (stable: equal heights keep the chain's order, in which a
// cluster is made before its parent), then renumbered: merge k makes n + k.
// A union-find over the molecules tells which cluster holds an index at the
// time of each merge.
std::vector<Merge> canonical_merges(Id n, std::vector<Merge> made) {
  std::stable_sort(made.begin(), made.end(), [](const Merge& a, const Merge& b) { return a.height < b.height; });
  std::vector<Id> parent(static_cast<std::size_t>(n));
  std::vector<Id> cluster_of_root(static_cast<std::size_t>(n));
  for (Id i = 0; i < n; ++i) {
    parent[static_cast<std::size_t>(i)] = i;
    cluster_of_root[static_cast<std::size_t>(i)] = i;
  }
  for (std::size_t k = 0; k < made.size(); ++k) {
    Merge& m = made[k];
    const Id ra = find_root(parent, m.left);
    const Id rb = find_root(parent, m.right);
    const Id a = cluster_of_root[static_cast<std::size_t>(ra)];
    const Id b = cluster_of_root[static_cast<std::size_t>(rb)];
    m.left = std::min(a, b);
    m.right = std::max(a, b);
    parent[static_cast<std::size_t>(ra)] = rb;
    cluster_of_root[static_cast<std::size_t>(rb)] = n + static_cast<Id>(k);
  }
  return made;
}

// Pre-order, left first, with an explicit stack: a chain-shaped tree of
// thousands of molecules is as deep as it is wide.
std::vector<Id> leaf_order(Id n, const std::vector<Merge>& merges) {
  std::vector<Id> leaves;
  leaves.reserve(static_cast<std::size_t>(n));
  std::vector<Id> stack{2 * n - 2};
  while (!stack.empty()) {
    const Id c = stack.back();
    stack.pop_back();
    if (c < n) {
      leaves.push_back(c);
    } else {
      const Merge& m = merges[static_cast<std::size_t>(c - n)];
      stack.push_back(m.right);
      stack.push_back(m.left);
    }
  }
  return leaves;
}

}  // namespace

Dendrogram average_linkage(std::int32_t n, std::vector<double>& distances) {
  if (!valid_arguments(n, distances)) return {};
  Dendrogram result;
  result.merges = canonical_merges(n, chain_merges(n, distances));
  result.leaves = leaf_order(n, result.merges);
  return result;
}

}  // namespace summary
