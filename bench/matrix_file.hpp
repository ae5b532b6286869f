// Benchmark helper: the packed matrix of an input matrix file, read without the program's reader.
#pragma once

#include <charconv>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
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

// The matrix of the input matrix file named by a benchmark program's first
// argument. Without one the program ends with the usage line and status 2;
// when the file holds no matrix, with status 1.
inline PackedMatrix matrix_argument(int argc, char** argv, const char* usage) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s\n", usage);
    std::exit(2);
  }
  PackedMatrix matrix = read_matrix_file(argv[1]);
  if (matrix.n < 1) {
    std::fprintf(stderr, "no matrix in %s\n", argv[1]);
    std::exit(1);
  }
  return matrix;
}

}  // namespace bench
