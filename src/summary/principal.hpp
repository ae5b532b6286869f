// The two leading eigenpairs of the similarity index matrix, for the map of the molecules.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace summary {

struct PrincipalAxes {
  // The two algebraically largest eigenvalues, largest first. For n == 1 the
  // second is 0 and its vector all zero.
  double values[2] = {0.0, 0.0};
  // Their unit eigenvectors, n entries each; each vector's sign chosen so that
  // its entry of largest magnitude is positive. Magnitudes within a relative
  // 1e-9 of the largest count as a tie, and the first of them decides, so that
  // rounding does not choose the sign of a vector such as (1, -1)/sqrt(2).
  std::vector<double> vectors[2];
};

// The leading eigenpairs of the order-n packed symmetric matrix (n(n+1)/2
// entries, every one finite, n >= 1; otherwise the result has empty vectors,
// as it has when a large order's Lanczos iteration does not converge).
// Small orders use a dense symmetric solver; large ones a Lanczos solver that
// only multiplies by the packed matrix, so memory stays O(n) beyond the matrix
// itself. The same input gives the same bits on every run. The zero matrix
// gives the values 0 and the first two unit vectors.
PrincipalAxes leading_eigenpairs(std::int32_t n, std::span<const double> packed);

// The map coordinates of molecule i on axis a: sqrt(max(values[a], 0)) times
// vectors[a][i], the principal coordinates of classical scaling.
double map_coordinate(const PrincipalAxes& axes, int a, std::size_t i);

}  // namespace summary
