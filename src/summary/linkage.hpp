// Average-linkage clustering of the molecules: the merges, their heights and the order of the leaves.
#pragma once

#include <cstdint>
#include <vector>

namespace summary {

// One merge of two clusters. Cluster ids: 0 to n-1 are the molecules, n + k
// is the cluster made by merges[k].
struct Merge {
  std::int32_t left = 0;   // the smaller of the two ids
  std::int32_t right = 0;  // the larger
  double height = 0.0;     // mean distance between the molecules of the two clusters
  std::int32_t size = 0;   // molecules in the merged cluster
};

struct Dendrogram {
  // n - 1 merges in ascending order of height; merges of equal height stay in
  // the order in which they were made. The linkage matrix of the usual
  // hierarchical-clustering libraries in this form: ids renumbered so that
  // merge k makes cluster n + k, each merge naming its smaller id first.
  std::vector<Merge> merges;
  // The n molecules (0-based) in the order of the dendrogram's leaves: every
  // merge puts the leaves of `left` before those of `right`.
  std::vector<std::int32_t> leaves;
};

// Entry of the distance between molecules i < j (0-based) in the packed
// strict triangle of order n: column by column, as the matrices are stored.
inline std::int64_t distance_entry(std::int64_t i, std::int64_t j) { return j * (j - 1) / 2 + i; }

// Average linkage (UPGMA) by the nearest-neighbour chain: O(n^2) time and no
// memory beyond `distances`, which it overwrites. distances holds the
// n(n-1)/2 distances at distance_entry(i, j); each finite and not negative.
// n >= 1; n == 1 gives no merges and the single leaf 0. Arguments that break
// these conditions give an empty Dendrogram (no merges and no leaves).
Dendrogram average_linkage(std::int32_t n, std::vector<double>& distances);

}  // namespace summary
