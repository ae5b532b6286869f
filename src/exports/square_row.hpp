// One row of the full square matrix that packed symmetric storage holds.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "numerics/packed.hpp"

namespace exports {

// Row i (1-based) of the order-n matrix into row (resized to n). The triangle
// stores A(i, j) for i <= j only; A(j, i) is the same entry.
inline void square_row(std::span<const double> packed, std::int32_t n, std::int32_t i_1based,
                       std::vector<double>& row) {
  row.resize(static_cast<std::size_t>(n));
  for (std::int32_t j_1based = 1; j_1based <= n; ++j_1based) {
    row[static_cast<std::size_t>(j_1based - 1)] = numerics::packed_element(packed, i_1based - 1, j_1based - 1);
  }
}

}  // namespace exports
