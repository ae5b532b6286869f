// Benchmark helper: the packed matrix of an input matrix file, read without the program's reader.
#pragma once

#include <charconv>
#include <cstddef>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace bench {

// The packed triangle (entry k at [k-1]) and order of the input matrix file
// at path: title line, N, M, then M pairs of index and value. Entries the
// file does not name stay 0; an unreadable file gives order 0.
struct PackedMatrix {
  int n = 0;
  std::vector<double> packed;
};

inline PackedMatrix read_matrix_file(const char* path) {
  std::ifstream file(path, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  const char* at = text.data();
  const char* const end = text.data() + text.size();
  while (at < end && *at != '\n') ++at;
  auto next = [&at, end](auto& value) {
    while (at < end && (*at == ' ' || *at == '\r' || *at == '\n' || *at == ',')) ++at;
    at = std::from_chars(at, end, value).ptr;
  };
  PackedMatrix matrix;
  long long m = 0;
  next(matrix.n);
  next(m);
  if (matrix.n < 1) return PackedMatrix{};
  const auto un = static_cast<std::size_t>(matrix.n);
  matrix.packed.assign(un * (un + 1) / 2, 0.0);
  for (long long k = 0; k < m; ++k) {
    long long index = 0;
    double value = 0.0;
    next(index);
    next(value);
    if (index >= 1 && index <= static_cast<long long>(matrix.packed.size())) {
      matrix.packed[static_cast<std::size_t>(index - 1)] = value;
    }
  }
  return matrix;
}

}  // namespace bench
