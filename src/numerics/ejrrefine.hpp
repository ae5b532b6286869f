// The EJR refinement: every off-diagonal entry corrected by an elementary Jacobi rotation.
#pragma once

#include <cstdint>
#include <span>

namespace numerics {

struct TriangleSums {
  double input = 0.0;        // off-diagonal sum of Z over both triangles
  double ejr = 0.0;          // the same sum over R
  std::int64_t rotated = 0;  // off-diagonal entries whose test was positive
};

// Refines z (order n, packed) into r. Only entries 1..n(n+1)/2 are read or
// written; both spans hold at least that many (index k-1 holds entry k).
TriangleSums ejrrefine(std::int32_t n, std::span<const double> z, std::span<double> r);

}  // namespace numerics
