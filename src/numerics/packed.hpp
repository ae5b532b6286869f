// Packed symmetric storage: one triangle, column by column, entries numbered from 1.
#pragma once

#include <cstdint>

namespace numerics {

// Entry number (1-based) of element (i, j), 1 <= i <= j: j(j-1)/2 + i.
constexpr std::int64_t packed_entry(std::int64_t i_1based, std::int64_t j_1based) {
  return j_1based * (j_1based - 1) / 2 + i_1based;
}

// Entry number (1-based) of the diagonal element (i, i): i(i+1)/2.
constexpr std::int64_t diagonal_entry(std::int64_t i_1based) { return i_1based * (i_1based + 1) / 2; }

// Number of entries of the complete triangle of order n (0 when n < 1).
constexpr std::int64_t triangle_size(std::int64_t n) { return n < 1 ? 0 : n * (n + 1) / 2; }

}  // namespace numerics
