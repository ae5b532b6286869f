// Principal coordinates of the molecules: the double-centred index matrix, its leading eigenpairs and its spectrum.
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

// B = J C J with J = I - 11'/n, packed as c: B(i,j) = C(i,j) - m_i - m_j + g,
// m the row means of C and g their mean. With the distance d(i,j) =
// sqrt(2 - 2 C(i,j)) this is -1/2 J D^2 J, the matrix whose eigenpairs give
// the classical principal coordinates; its rows sum to zero, so the
// coordinates on an axis of non-zero eigenvalue sum to zero too.
std::vector<double> double_centred(std::int32_t n, std::span<const double> packed);

// Every eigenvalue of the order-n packed symmetric matrix, ascending (a dense
// solver, no vectors); empty when the arguments do not fit together.
std::vector<double> all_eigenvalues(std::int32_t n, std::span<const double> packed);

// The principal coordinates of n molecules from their index matrix.
struct PrincipalCoordinates {
  PrincipalAxes axes;  // of B = J C J; empty vectors when they did not converge
  // B's eigenvalues, ascending, up to spectrum_limit molecules (none beyond).
  std::vector<double> spectrum;
};

// Orders up to this get B's whole spectrum, which the share of each axis and
// the count of the negative eigenvalues need: a dense solve without vectors,
// about 1.5 s at 2000, in two n x n copies (64 MiB at 2048). At 4096 it would
// take some 13 s and 256 MiB.
inline constexpr std::int32_t spectrum_limit = 2048;

PrincipalCoordinates principal_coordinates(std::int32_t n, std::span<const double> c);

}  // namespace summary
