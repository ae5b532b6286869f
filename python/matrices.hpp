// NumPy arrays as packed triangles: the checks on a matrix handed in, and results in the shape kind it came in.
#pragma once

#include <cstdint>
#include <limits>
#include <span>
#include <vector>

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include "numerics/packed.hpp"

namespace pyqsm {

namespace py = pybind11;

// The largest order taken: the core numbers the entries of a triangle, and
// the pairs of a matrix file, with 32-bit integers.
inline constexpr std::int32_t largest_order = 65535;
static_assert(numerics::triangle_size(largest_order) <= std::numeric_limits<std::int32_t>::max());

// A symmetric matrix handed in: a float64 array in native byte order, either
// square (N, N) and symmetric bit for bit (two NaNs count as equal whatever
// their payloads), or the packed triangle of N(N+1)/2 entries, entry (i, j),
// 1 <= i <= j, at index j(j-1)/2 + i - 1. A contiguous packed array is read
// in place; anything else is copied once into a packed triangle.
class MatrixIn {
 public:
  // Raises TypeError for anything but a NumPy array and ValueError for
  // another element type, shape or length, an order below 1 or above
  // largest_order, or a square array that is not symmetric; the message
  // names the argument. GIL held.
  MatrixIn(const py::object& object, const char* name);

  std::int32_t order() const { return n_; }
  bool square() const { return square_; }

  // Entry k of the triangle at index k - 1. Readable without the GIL while
  // this lives.
  std::span<const double> triangle() const;

  // Raises ValueError when an entry is NaN or infinite, naming the first in
  // the order of the array handed in (C order for a square one) with its
  // value, and saying that `what` needs finite entries. GIL held.
  void require_finite(const char* name, const char* what) const;

 private:
  void take_packed(const char* name);
  void take_square(const char* name);

  py::array array_;
  std::int32_t n_ = 0;
  bool square_ = false;
  std::vector<double> copy_;  // the triangle, when the array is not read in place
};

// A result of order n in the shape kind of the argument it came from: packed
// results are written straight into the array they are returned in, square
// ones into a triangle that finish() then spreads over both halves.
class MatrixOut {
 public:
  MatrixOut(std::int32_t n, bool square);  // GIL held

  // These two need no GIL.
  std::span<double> triangle() { return triangle_; }
  void finish();

  const py::array& array() const { return array_; }

 private:
  std::int32_t n_;
  py::array_t<double> array_;
  double* data_ = nullptr;      // array_'s elements, C order
  std::vector<double> packed_;  // square results only
  std::span<double> triangle_;
};

}  // namespace pyqsm
