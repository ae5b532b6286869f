// The similarity index matrix: off-diagonal entries over the geometric mean of their diagonals.
#pragma once

#include <cstdint>
#include <span>

namespace numerics {

// C(k,k) = 1.0 and C(i,j) = R(i,j) / sqrt(R(j,j) * R(i,i)) for the order-n
// packed matrix r; only entries 1..n(n+1)/2 of c are written.
void simindex(std::int32_t n, std::span<const double> r, std::span<double> c);

}  // namespace numerics
