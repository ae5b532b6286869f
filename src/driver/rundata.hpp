// Everything a run owns: title, sizes, labels, names, the four arrays and the sums.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "driver/names.hpp"
#include "numerics/ejrrefine.hpp"
#include "numerics/jadiag.hpp"
#include "textio/lines80.hpp"

namespace driver {

// Every matrix holds at least 11476 entries (the triangle of order 151) and
// the eigenvalue list at least 151 values. A matrix list may name any entry up
// to that capacity whatever N is, so an input of up to 151 molecules is read
// into the same fixed arrays; larger orders get storage sized from N, up to
// max_order.
inline constexpr std::int64_t least_matrix_capacity = 11476;
inline constexpr std::int64_t least_eigen_capacity = 151;

// Largest order accepted: the three packed arrays then take about 200 MB and
// the eigenvalue working copy as much again, and a run takes minutes.
inline constexpr std::int32_t max_order = 8192;

// Entries the matrix list of order n may name: the larger of the least
// capacity and the triangle of order n.
std::int64_t matrix_capacity(std::int32_t n);

struct RunData {
  RunData();

  std::array<char, textio::title_length> title{};
  std::int32_t n = 0;
  std::int32_t m = 0;
  std::array<Text70, 5> labels{};
  // The file names: blank-padded 70-character fields when composed from the
  // labels (the open's name rule applies to them), the names as given when the
  // input is named on the command line.
  std::string input_name;
  std::string report_name;
  std::string index_name;
  // The input was named on the command line: no label file, and the run's
  // files are named in diagnostics by their names, not by channel numbers.
  bool named_files = false;
  // Molecule names the input file holds (a CSV header or first column); empty
  // when it holds none.
  std::vector<std::string> input_names;
  std::vector<double> z;  // input matrix, packed; entry k at z[k-1]
  std::vector<double> r;  // refined matrix
  std::vector<double> e;  // eigenvalues, e[i-1] = E(i)
  std::vector<double> c;  // similarity index matrix
  numerics::TriangleSums sums;
  numerics::JadiagResult jadiag;  // of the refined matrix

  // Grows the arrays, zero-filled, to what order n needs.
  void size_for(std::int32_t order);
};

}  // namespace driver
