// Storage of a run, sized from the order as read.
#include "driver/rundata.hpp"

#include <algorithm>

#include "numerics/packed.hpp"

namespace driver {
// For order 10 the triangle has 55 entries, so the capacity stays 11476; for order 200 it is
// 20100, which is larger and is used.
std::int64_t matrix_capacity(std::int32_t n) { return std::max(least_matrix_capacity, numerics::triangle_size(n)); }

RunData::RunData()
    : z(static_cast<std::size_t>(least_matrix_capacity)),
      r(static_cast<std::size_t>(least_matrix_capacity)),
      e(static_cast<std::size_t>(least_eigen_capacity)),
      c(static_cast<std::size_t>(least_matrix_capacity)) {}

void RunData::size_for(std::int32_t order) {
  const auto entries = static_cast<std::size_t>(matrix_capacity(order));
  const auto eigenvalues = static_cast<std::size_t>(std::max<std::int64_t>(least_eigen_capacity, order));
  // Here and in the constructor z, r and c are always given the same size, so z alone is tested;
  // size_for only ever grows an array.
  if (z.size() < entries) {
    z.resize(entries);
    r.resize(entries);
    c.resize(entries);
  }
  if (e.size() < eigenvalues) e.resize(eigenvalues);
}

}  // namespace driver
