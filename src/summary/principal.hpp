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
  // its entry of largest magnitude (the first of them on a tie) is positive.
  std::vector<double> vectors[2];
};

// The leading eigenpairs of the order-n packed symmetric matrix (n(n+1)/2
// entries, every one finite, n >= 1). Small orders use a dense symmetric
// solver; large ones a Lanczos solver that only multiplies by the packed
// matrix, so memory stays O(n) beyond the matrix itself.
PrincipalAxes leading_eigenpairs(std::int32_t n, std::span<const double> packed);

// The map coordinates of molecule i on axis a: sqrt(max(values[a], 0)) times
// vectors[a][i], the principal coordinates of classical scaling.
double map_coordinate(const PrincipalAxes& axes, int a, std::size_t i);

}  // namespace summary
