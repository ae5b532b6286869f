// Matrices from Python as packed triangles (any array-like, a DataFrame with its labels), and results in the form they
// came in.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <span>
#include <string>
#include <vector>

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include "driver/rundata.hpp"
#include "numerics/packed.hpp"

namespace pyqsm {

namespace py = pybind11;

// The largest order taken: the program's own.
inline constexpr std::int32_t largest_order = driver::max_order;
static_assert(numerics::triangle_size(largest_order) <= std::numeric_limits<std::int32_t>::max());

// A matrix argument read into the module's own storage.
struct PackedMatrix {
  std::int32_t order = 0;
  bool square = false;             // given as (N, N), not as a packed triangle
  std::vector<double> triangle;    // entry (i, j), 1 <= i <= j, at j(j-1)/2 + i - 1
  std::vector<std::string> names;  // a DataFrame's labels as UTF-8 text; empty for any other argument
  py::object frame;                // the DataFrame it came in, or None: results take its labels
};

// The bytes a call needs besides the packed copy, for the order and form given.
using BytesForOrder = std::function<std::uint64_t(std::int32_t order, bool square)>;

// Takes a symmetric matrix from Python. GIL held.
//
// The argument goes through numpy.asarray: a NumPy array, nested lists, or
// any array-like; a pandas DataFrame gives its values, and its labels as the
// molecule names (index and columns equal, each label's str() a name as a
// names file holds it). pandas is never imported here: an object is a
// DataFrame only when pandas has been imported already.
// The array is square (N, N) and symmetric bit for bit (two NaNs count as
// equal whatever their payloads; of a square array the upper triangle is
// taken), or the packed triangle of N(N+1)/2 entries, of order 1 to
// largest_order. Its entries are float64, float32, float16, integers or
// booleans, in either byte order, each converted exactly to float64.
//
// Before any entry is read, the storage of the copy and `also_needed(N, square)`
// bytes more are obtained and given back, or MemoryError raised saying how
// many bytes `call` needs. The copy is then made entry by entry by this
// module's own loop with the GIL held throughout: no other Python code runs
// meanwhile, so nothing changes, resizes or frees the array while it is read.
//
// Raises TypeError for what numpy.asarray refuses, and ValueError naming the
// argument for another shape, an order out of range, an entry that float64
// cannot hold exactly, a square array that is not symmetric, or DataFrame
// labels that differ or are no names.
PackedMatrix packed_matrix(const py::object& object, const char* name, const char* call,
                           const BytesForOrder& also_needed = nullptr);

// Molecule names from labels, each label's str() as UTF-8 text, on the rules
// of a names file: none empty, none longer than driver::max_name_bytes bytes,
// no control character, none repeated. Raises ValueError "<where(k)> is no
// molecule name: <why>" for the first that breaks one. GIL held.
std::vector<std::string> molecule_names(const py::list& labels, const std::function<std::string(std::size_t)>& where);

// Raises MemoryError, saying that `what` of order n needs `bytes` bytes,
// when the system cannot give them now; obtains nothing that stays. GIL held.
void require_memory(std::uint64_t bytes, const char* what, std::int32_t n);

// The bytes of a result of order n in a form: packed, or square with the
// packed triangle it is spread from.
std::uint64_t result_bytes(std::int32_t n, bool square);

// Raises ValueError when an entry is NaN or infinite, naming the first in the
// order of the argument given (C order for a square one) with its value, and
// saying that `what` needs finite entries.
void require_finite(const PackedMatrix& matrix, const char* name, const char* what);

// A result of order n in the form of the argument it came from: packed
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

// A result for an argument: a DataFrame with the labels of frame, the
// DataFrame that came in, else (frame None) the array. GIL held.
py::object in_given_form(const py::object& frame, const py::array& result);

}  // namespace pyqsm
