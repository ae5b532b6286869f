// Packed symmetric storage: one triangle, column by column, entries numbered from 1.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace numerics {

// Entry number (1-based) of element (i, j), 1 <= i <= j: j(j-1)/2 + i.
constexpr std::int64_t packed_entry(std::int64_t i_1based, std::int64_t j_1based) {
  return j_1based * (j_1based - 1) / 2 + i_1based;
}

// Entry number (1-based) of the diagonal element (i, i): i(i+1)/2.
constexpr std::int64_t diagonal_entry(std::int64_t i_1based) { return i_1based * (i_1based + 1) / 2; }

// Index into a packed array (entry k at index k-1) of element (i, j) of the
// symmetric matrix, both 0-based, in either order.
constexpr std::int64_t packed_index(std::int64_t i_0based, std::int64_t j_0based) {
  return i_0based <= j_0based ? j_0based * (j_0based + 1) / 2 + i_0based : i_0based * (i_0based + 1) / 2 + j_0based;
}

// Element (i, j) of the symmetric matrix that packed holds, both 0-based, in
// either order.
inline double packed_element(std::span<const double> packed, std::int64_t i_0based, std::int64_t j_0based) {
  return packed[static_cast<std::size_t>(packed_index(i_0based, j_0based))];
}

// Number of entries of the complete triangle of order n (0 when n < 1).
constexpr std::int64_t triangle_size(std::int64_t n) { return n < 1 ? 0 : n * (n + 1) / 2; }

}  // namespace numerics
