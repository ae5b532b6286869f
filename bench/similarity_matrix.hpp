// Benchmark input: a similarity-like matrix of a given order, the same on every platform.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace bench {

// Like a quantum similarity matrix: molecules as random points in a box with
// sizes w; r(i,j) = w_i w_j / (1 + |x_i - x_j|^2), a positive definite
// kernel, so the diagonal is w_i^2 and the off-diagonal entries are smaller and
// decay with distance. A fixed linear congruential stream keeps the matrices
// the same on every platform. Packed, column by column: entry k at [k-1].
inline std::vector<double> similarity_like(std::int64_t n) {
  std::uint64_t state = 0x2545f4914f6cdd1du + static_cast<std::uint64_t>(n);
  auto uniform = [&state] {
    state = state * 6364136223846793005u + 1442695040888963407u;
    return static_cast<double>(state >> 11) * 0x1p-53;
  };
  const auto un = static_cast<std::size_t>(n);
  std::vector<double> x(3 * un);
  for (double& v : x) v = 6.0 * uniform();
  std::vector<double> w(un);
  for (double& v : w) v = 1.0 + 4.0 * uniform();
  std::vector<double> r;
  r.reserve(un * (un + 1) / 2);
  for (std::size_t j = 0; j < un; ++j) {
    for (std::size_t i = 0; i <= j; ++i) {
      double d2 = 0.0;
      for (std::size_t k = 0; k < 3; ++k) {
        const double d = x[3 * i + k] - x[3 * j + k];
        d2 += d * d;
      }
      r.push_back(w[i] * w[j] / (1.0 + d2));
    }
  }
  return r;
}

}  // namespace bench
