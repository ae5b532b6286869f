// The similarity index matrix: each off-diagonal entry over the geometric mean of its diagonals.
#include "numerics/simindex.hpp"

#include <cmath>
#include <cstddef>

#include "numerics/fp.hpp"
#include "numerics/packed.hpp"

namespace numerics {

void simindex(std::int32_t n, std::span<const double> r, std::span<double> c) {
  for (std::int64_t k = 1; k <= n; ++k) c[static_cast<std::size_t>(diagonal_entry(k) - 1)] = 1.0;
  // No guard: a zero product gives an infinity (or 0/0 a NaN), a negative one
  // the NaN of sqrt, as the arithmetic makes them.
  for (std::int64_t j = 2; j <= n; ++j) {
    const double r_jj = r[static_cast<std::size_t>(diagonal_entry(j) - 1)];
    for (std::int64_t i = 1; i < j; ++i) {
      const double r_ii = r[static_cast<std::size_t>(diagonal_entry(i) - 1)];
      const std::size_t ij = static_cast<std::size_t>(packed_entry(i, j) - 1);
      const double p = r_jj * r_ii;
      const double s = std::sqrt(p);
      c[ij] = r[ij] / s;
    }
  }
}

}  // namespace numerics
