// Tests of average linkage: worked examples, ties, and a slow direct UPGMA on random distances.
#include "summary/linkage.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

using summary::average_linkage;
using summary::Dendrogram;
using summary::distance_entry;
using summary::Merge;

constexpr double rel_tol = 1e-12;

bool near(double a, double b) { return std::fabs(a - b) <= rel_tol * std::max(std::fabs(a), std::fabs(b)); }

std::vector<double> random_distances(std::int32_t n, std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::vector<double> d(static_cast<std::size_t>(n) * static_cast<std::size_t>(n - 1) / 2);
  // 53 random bits in [1, 2): distinct with overwhelming probability.
  for (double& x : d) x = 1.0 + static_cast<double>(rng() >> 11) * 0x1p-53;
  return d;
}

double at(const std::vector<double>& d, std::int32_t a, std::int32_t b) {
  return d[static_cast<std::size_t>(distance_entry(std::min(a, b), std::max(a, b)))];
}

// Mean of the original distances between two sets of molecules: the height
// average linkage must give their merge, computed without any update formula.
double mean_between(const std::vector<double>& d, const std::vector<std::int32_t>& a,
                    const std::vector<std::int32_t>& b) {
  double total = 0.0;
  for (std::int32_t i : a) {
    double row = 0.0;
    for (std::int32_t j : b) row += at(d, i, j);
    total += row;
  }
  return total / (static_cast<double>(a.size()) * static_cast<double>(b.size()));
}

// Everything a dendrogram of n molecules must satisfy, given the distances it
// was made from: ids in range and each cluster used once, the smaller id
// first, sizes that add up, heights that never fall and that equal the mean
// distance between the two clusters, and leaves that put every left cluster's
// molecules before its right one's (built bottom-up by concatenation, not by
// walking the tree).
testing::AssertionResult is_dendrogram_of(std::int32_t n, const std::vector<double>& d, const Dendrogram& g) {
  if (g.merges.size() != static_cast<std::size_t>(n - 1)) {
    return testing::AssertionFailure() << g.merges.size() << " merges for n = " << n;
  }
  std::vector<std::vector<std::int32_t>> members(static_cast<std::size_t>(2 * n - 1));
  for (std::int32_t i = 0; i < n; ++i) members[static_cast<std::size_t>(i)] = {i};
  std::vector<bool> used(static_cast<std::size_t>(2 * n - 1), false);
  for (std::size_t k = 0; k < g.merges.size(); ++k) {
    const Merge& m = g.merges[k];
    const std::int32_t id = n + static_cast<std::int32_t>(k);
    if (!(0 <= m.left && m.left < m.right && m.right < id)) {
      return testing::AssertionFailure() << "merge " << k << " joins " << m.left << " and " << m.right;
    }
    auto& left = members[static_cast<std::size_t>(m.left)];
    auto& right = members[static_cast<std::size_t>(m.right)];
    if (used[static_cast<std::size_t>(m.left)] || used[static_cast<std::size_t>(m.right)]) {
      return testing::AssertionFailure() << "merge " << k << " reuses a cluster";
    }
    used[static_cast<std::size_t>(m.left)] = used[static_cast<std::size_t>(m.right)] = true;
    if (m.size != static_cast<std::int32_t>(left.size() + right.size())) {
      return testing::AssertionFailure() << "merge " << k << " has size " << m.size;
    }
    if (k > 0 && m.height < g.merges[k - 1].height) {
      return testing::AssertionFailure() << "merge " << k << " is lower than the one before";
    }
    const double mean = mean_between(d, left, right);
    if (!near(m.height, mean)) {
      return testing::AssertionFailure() << "merge " << k << " at " << m.height << ", mean distance " << mean;
    }
    auto& joined = members[static_cast<std::size_t>(id)];
    joined = std::move(left);
    joined.insert(joined.end(), right.begin(), right.end());
    right.clear();
  }
  if (g.leaves != members[static_cast<std::size_t>(2 * n - 2)]) {
    return testing::AssertionFailure() << "leaves not in the order of the tree";
  }
  return testing::AssertionSuccess();
}

// Direct UPGMA, O(n^3): repeatedly join the two clusters of smallest mean
// distance between their molecules. It makes the merges in ascending order of
// height, so creation order is already the canonical numbering, and each
// cluster lists its molecules as the left (smaller id) one's then the other's.
Dendrogram naive_upgma(std::int32_t n, const std::vector<double>& d) {
  struct Cluster {
    std::int32_t id;
    std::vector<std::int32_t> members;
  };
  std::vector<Cluster> open;
  for (std::int32_t i = 0; i < n; ++i) open.push_back({i, {i}});
  Dendrogram g;
  for (std::int32_t k = 0; k + 1 < n; ++k) {
    std::size_t p = 0;
    std::size_t q = 1;
    double best = std::numeric_limits<double>::infinity();
    for (std::size_t a = 0; a < open.size(); ++a) {
      for (std::size_t b = a + 1; b < open.size(); ++b) {
        const double mean = mean_between(d, open[a].members, open[b].members);
        if (mean < best) {
          best = mean;
          p = a;
          q = b;
        }
      }
    }
    if (open[p].id > open[q].id) std::swap(p, q);
    Cluster joined{n + k, open[p].members};
    joined.members.insert(joined.members.end(), open[q].members.begin(), open[q].members.end());
    g.merges.push_back({open[p].id, open[q].id, best, static_cast<std::int32_t>(joined.members.size())});
    open.erase(open.begin() + static_cast<std::ptrdiff_t>(std::max(p, q)));
    open.erase(open.begin() + static_cast<std::ptrdiff_t>(std::min(p, q)));
    open.push_back(std::move(joined));
  }
  g.leaves = open.front().members;
  return g;
}

// Each cluster pair of the sorted merges, replayed: the pair joined at each
// step has the smallest mean distance of all pairs open then (within
// rounding). With ties any of the tied pairs may go first; this holds for all.
testing::AssertionResult is_upgma_sequence(std::int32_t n, const std::vector<double>& d, const Dendrogram& g) {
  std::vector<std::vector<std::int32_t>> members(static_cast<std::size_t>(2 * n - 1));
  std::vector<std::int32_t> open;
  for (std::int32_t i = 0; i < n; ++i) {
    members[static_cast<std::size_t>(i)] = {i};
    open.push_back(i);
  }
  for (std::size_t k = 0; k < g.merges.size(); ++k) {
    double smallest = std::numeric_limits<double>::infinity();
    for (std::size_t a = 0; a < open.size(); ++a) {
      for (std::size_t b = a + 1; b < open.size(); ++b) {
        smallest = std::min(smallest, mean_between(d, members[static_cast<std::size_t>(open[a])],
                                                   members[static_cast<std::size_t>(open[b])]));
      }
    }
    const Merge& m = g.merges[k];
    if (!near(m.height, smallest)) {
      return testing::AssertionFailure() << "merge " << k << " at " << m.height << ", closest pair at " << smallest;
    }
    const std::int32_t id = n + static_cast<std::int32_t>(k);
    auto& joined = members[static_cast<std::size_t>(id)];
    joined = members[static_cast<std::size_t>(m.left)];
    joined.insert(joined.end(), members[static_cast<std::size_t>(m.right)].begin(),
                  members[static_cast<std::size_t>(m.right)].end());
    std::erase(open, m.left);
    std::erase(open, m.right);
    open.push_back(id);
  }
  return testing::AssertionSuccess();
}

struct HandCase {
  std::string what;
  std::int32_t n;
  std::vector<double> distances;  // in distance_entry order: (0,1), (0,2), (1,2), (0,3), ...
  std::vector<Merge> merges;
  std::vector<std::int32_t> leaves;
};

// The five-point case: (0,1) = 2, (0,2) = 5, (1,2) = 7, (3,4) = 1 and the
// rest far. The chain from 0 joins {0,1} at 2 first; {0,1} to 2 is
// (5 + 7) / 2 = 6, nearer than 3 or 4, so {0,1,2} comes next at 6. Only then
// does the chain reach {3,4} at 1, the lowest merge, which sorting puts first
// as cluster 5; {0,1} becomes 6 and {0,1,2} 7, with 2 before 6. The last merge
// is the mean of the six distances between {0,1,2} and {3,4}:
// (12 + 14 + 16 + 18 + 9 + 11) / 6 = 40/3. Leaves: 5 = {3,4}, then 7 = 2, {0,1}.
const std::vector<HandCase> hand_cases = {
    {"one molecule: no merge", 1, {}, {}, {0}},
    {"two molecules", 2, {3.5}, {{0, 1, 3.5, 2}}, {0, 1}},
    {"three: 0 and 2 first at 1, then 1 at (4 + 6) / 2; the leaf 1 is the smaller id",
     3,
     {4.0, 1.0, 6.0},
     {{0, 2, 1.0, 2}, {1, 3, 5.0, 3}},
     {1, 0, 2}},
    {"five: merges made out of height order, renumbered after sorting",
     5,
     // (0,1) (0,2) (1,2) (0,3) (1,3) (2,3) (0,4) (1,4) (2,4) (3,4)
     {2.0, 5.0, 7.0, 12.0, 16.0, 9.0, 14.0, 18.0, 11.0, 1.0},
     {{3, 4, 1.0, 2}, {0, 1, 2.0, 2}, {2, 6, 6.0, 3}, {5, 7, 40.0 / 3.0, 5}},
     {3, 4, 2, 0, 1}},
};

TEST(AverageLinkage, HandDerivedCases) {
  for (const HandCase& c : hand_cases) {
    SCOPED_TRACE(c.what);
    std::vector<double> d = c.distances;
    const Dendrogram g = average_linkage(c.n, d);
    ASSERT_EQ(g.merges.size(), c.merges.size());
    for (std::size_t k = 0; k < c.merges.size(); ++k) {
      SCOPED_TRACE("merge " + std::to_string(k));
      EXPECT_EQ(g.merges[k].left, c.merges[k].left);
      EXPECT_EQ(g.merges[k].right, c.merges[k].right);
      EXPECT_TRUE(near(g.merges[k].height, c.merges[k].height)) << g.merges[k].height;
      EXPECT_EQ(g.merges[k].size, c.merges[k].size);
    }
    EXPECT_EQ(g.leaves, c.leaves);
  }
}

// Every distance equal: every step is a tie, so the chain must still end, and
// rounding in the weighted means must not move a height off the common value
// (0.1 and 1/3 are not exact in binary; n * 0.1 / n is not always 0.1).
TEST(AverageLinkage, EqualDistancesGiveOneHeight) {
  for (double value : {0.0, 0.1, 1.0 / 3.0, 7.0}) {
    for (std::int32_t n : {2, 3, 4, 5, 7, 16, 33, 100}) {
      SCOPED_TRACE("n = " + std::to_string(n) + ", distance " + std::to_string(value));
      const std::vector<double> original(static_cast<std::size_t>(n * (n - 1) / 2), value);
      std::vector<double> d = original;
      const Dendrogram g = average_linkage(n, d);
      ASSERT_TRUE(is_dendrogram_of(n, original, g));
      for (const Merge& m : g.merges) EXPECT_EQ(m.height, value);
    }
  }
}

TEST(AverageLinkage, MatchesDirectUpgmaOnDistinctDistances) {
  for (std::uint64_t seed = 1; seed <= 60; ++seed) {
    const auto n = static_cast<std::int32_t>(2 + seed % 59);
    SCOPED_TRACE("n = " + std::to_string(n) + ", seed " + std::to_string(seed));
    const std::vector<double> original = random_distances(n, seed);
    std::vector<double> d = original;
    const Dendrogram g = average_linkage(n, d);
    const Dendrogram want = naive_upgma(n, original);
    ASSERT_EQ(g.merges.size(), want.merges.size());
    for (std::size_t k = 0; k < want.merges.size(); ++k) {
      SCOPED_TRACE("merge " + std::to_string(k));
      EXPECT_EQ(g.merges[k].left, want.merges[k].left);
      EXPECT_EQ(g.merges[k].right, want.merges[k].right);
      EXPECT_TRUE(near(g.merges[k].height, want.merges[k].height))
          << g.merges[k].height << " vs " << want.merges[k].height;
      EXPECT_EQ(g.merges[k].size, want.merges[k].size);
    }
    EXPECT_EQ(g.leaves, want.leaves);
  }
}

// Distances of 1, 2 or 3 only: ties everywhere, in the first distances and in
// the means. The result need not be unique, but it must be a dendrogram of
// these distances that joins a closest pair at every step.
TEST(AverageLinkage, TiedDistancesGiveAnAverageLinkage) {
  for (std::uint64_t seed = 1; seed <= 40; ++seed) {
    const auto n = static_cast<std::int32_t>(3 + seed % 38);
    SCOPED_TRACE("n = " + std::to_string(n) + ", seed " + std::to_string(seed));
    std::mt19937_64 rng(seed);
    std::vector<double> original(static_cast<std::size_t>(n * (n - 1) / 2));
    for (double& x : original) x = static_cast<double>(1 + rng() % 3);
    std::vector<double> d = original;
    const Dendrogram g = average_linkage(n, d);
    ASSERT_TRUE(is_dendrogram_of(n, original, g));
    EXPECT_TRUE(is_upgma_sequence(n, original, g));
  }
}

TEST(AverageLinkage, LargeRandomCaseIsADendrogramOfItsDistances) {
  constexpr std::int32_t n = 1500;
  const std::vector<double> original = random_distances(n, 2024);
  std::vector<double> d = original;
  EXPECT_TRUE(is_dendrogram_of(n, original, average_linkage(n, d)));
}

struct BadCase {
  std::string what;
  std::int32_t n;
  std::vector<double> distances;
};

TEST(AverageLinkage, InvalidArgumentsGiveAnEmptyDendrogram) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const std::vector<BadCase> cases = {
      {"no molecule", 0, {}},
      {"negative order", -3, {}},
      {"one distance short", 3, {1.0, 2.0}},
      {"one distance too many", 2, {1.0, 2.0}},
      {"NaN", 3, {1.0, nan, 2.0}},
      {"infinity", 3, {1.0, 2.0, inf}},
      {"negative distance", 3, {-1.0, 2.0, 3.0}},
  };
  for (const BadCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<double> d = c.distances;
    const Dendrogram g = average_linkage(c.n, d);
    EXPECT_TRUE(g.merges.empty());
    EXPECT_TRUE(g.leaves.empty());
  }
}

}  // namespace
