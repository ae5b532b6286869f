// NumPy arrays as packed triangles and back.
#include "matrices.hpp"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <string>

namespace pyqsm {
namespace {

// The double at a byte offset from an array's data: offsets come from the
// strides, which may be negative and need not keep doubles aligned.
double element(const char* base, py::ssize_t offset) {
  double x = 0.0;
  std::memcpy(&x, base + offset, sizeof x);
  return x;
}

// Bit for bit, but any NaN equals any NaN: a NaN's payload is no part of
// the matrix the program would read.
bool same_entry(double a, double b) {
  if (a != a && b != b) return true;
  return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

std::string shortest(double x) {
  char text[32];
  const std::to_chars_result written = std::to_chars(text, text + sizeof text, x);
  return std::string(text, written.ptr);
}

std::string repr_text(const py::handle& object) { return std::string(py::str(py::repr(object))); }

// The order whose triangle has `length` entries: 0 when there is none.
std::int64_t order_of_triangle(std::int64_t length) {
  auto n = static_cast<std::int64_t>(std::sqrt(2.0 * static_cast<double>(length)));
  while (n > 0 && numerics::triangle_size(n) > length) --n;
  while (numerics::triangle_size(n + 1) <= length) ++n;
  return numerics::triangle_size(n) == length ? n : 0;
}

[[noreturn]] void refuse(const char* name, const std::string& what) {
  throw py::value_error(std::string(name) + " " + what);
}

void check_order(const char* name, std::int64_t n) {
  if (n < 1) refuse(name, "has order " + std::to_string(n) + ": a matrix has order 1 or more");
  if (n > largest_order) {
    refuse(name, "has order " + std::to_string(n) + ", above the largest order " + std::to_string(largest_order));
  }
}

}  // namespace

MatrixIn::MatrixIn(const py::object& object, const char* name) {
  if (!py::isinstance<py::array>(object)) {
    throw py::type_error(std::string(name) + " must be a NumPy array, not " +
                         std::string(py::str(object.get_type().attr("__name__"))));
  }
  array_ = py::reinterpret_borrow<py::array>(object);
  // Any other element type is refused rather than converted: integers or
  // single precision would reach the arithmetic as other values than given.
  if (!array_.dtype().equal(py::dtype::of<double>())) {
    refuse(name, "must hold float64 values in native byte order, not " + repr_text(array_.dtype()));
  }
  if (array_.ndim() == 1) {
    take_packed(name);
  } else if (array_.ndim() == 2 && array_.shape(0) == array_.shape(1)) {
    take_square(name);
  } else {
    refuse(name, "must be a square array (N, N) or a packed triangle (N(N+1)/2,), not of shape " +
                     repr_text(array_.attr("shape")));
  }
}

void MatrixIn::take_packed(const char* name) {
  const py::ssize_t length = array_.shape(0);
  if (length > numerics::triangle_size(largest_order)) {
    refuse(name, "has " + std::to_string(length) + " entries, more than the triangle of the largest order " +
                     std::to_string(largest_order));
  }
  const std::int64_t n = order_of_triangle(length);
  if (length > 0 && n == 0) {
    refuse(name, "has " + std::to_string(length) +
                     " entries: a packed triangle of order N holds N(N+1)/2 (1, 3, 6, 10, ...)");
  }
  check_order(name, n);
  n_ = static_cast<std::int32_t>(n);
  const auto* base = static_cast<const char*>(array_.data());
  const bool in_place =
      (array_.flags() & py::array::c_style) != 0 && reinterpret_cast<std::uintptr_t>(base) % alignof(double) == 0;
  if (in_place) return;
  copy_.resize(static_cast<std::size_t>(length));
  for (py::ssize_t k = 0; k < length; ++k) copy_[static_cast<std::size_t>(k)] = element(base, k * array_.strides(0));
}

void MatrixIn::take_square(const char* name) {
  check_order(name, array_.shape(0));
  n_ = static_cast<std::int32_t>(array_.shape(0));
  square_ = true;
  const auto* base = static_cast<const char*>(array_.data());
  const py::ssize_t row = array_.strides(0);
  const py::ssize_t column = array_.strides(1);
  copy_.resize(static_cast<std::size_t>(numerics::triangle_size(n_)));
  // Column by column, the order of the packed triangle: the upper half is
  // taken, and checked against the lower one.
  std::size_t k = 0;
  for (py::ssize_t j = 0; j < n_; ++j) {
    for (py::ssize_t i = 0; i <= j; ++i) {
      const double upper = element(base, i * row + j * column);
      const double lower = element(base, j * row + i * column);
      if (!same_entry(upper, lower)) {
        const std::string at = std::to_string(i) + ", " + std::to_string(j);
        const std::string mirrored = std::to_string(j) + ", " + std::to_string(i);
        refuse(name, "is not symmetric: " + std::string(name) + "[" + at + "] is " + shortest(upper) + " and " +
                         std::string(name) + "[" + mirrored + "] is " + shortest(lower) +
                         " (compared bit for bit); give a symmetric array or its packed upper triangle");
      }
      copy_[k++] = upper;
    }
  }
}

std::span<const double> MatrixIn::triangle() const {
  if (!copy_.empty()) return copy_;
  return {static_cast<const double*>(array_.data()), static_cast<std::size_t>(numerics::triangle_size(n_))};
}

void MatrixIn::require_finite(const char* name, const char* what) const {
  const std::span<const double> t = triangle();
  const auto bad = std::find_if(t.begin(), t.end(), [](double x) { return !std::isfinite(x); });
  if (bad == t.end()) return;
  std::string at;
  double value = *bad;
  if (!square_) {
    at = std::to_string(bad - t.begin());
  } else {
    // Row by row over the whole square, each element read from the triangle.
    for (std::int64_t i = 0; i < n_ && at.empty(); ++i) {
      for (std::int64_t j = 0; j < n_; ++j) {
        value = numerics::packed_element(t, i, j);
        if (std::isfinite(value)) continue;
        at = std::to_string(i) + ", " + std::to_string(j);
        break;
      }
    }
  }
  refuse(name, std::string("must be finite: ") + what + " need finite entries, and " + name + "[" + at + "] is " +
                   shortest(value));
}

MatrixOut::MatrixOut(std::int32_t n, bool square) : n_(n) {
  const auto size = static_cast<py::ssize_t>(numerics::triangle_size(n));
  if (square) {
    array_ = py::array_t<double>({static_cast<py::ssize_t>(n), static_cast<py::ssize_t>(n)});
    packed_.resize(static_cast<std::size_t>(size));
    triangle_ = packed_;
  } else {
    array_ = py::array_t<double>(size);
    triangle_ = std::span<double>(array_.mutable_data(), static_cast<std::size_t>(size));
  }
  data_ = array_.mutable_data();
}

void MatrixOut::finish() {
  if (packed_.empty()) return;
  double* square = data_;
  const auto n = static_cast<std::size_t>(n_);
  std::size_t k = 0;
  for (std::size_t j = 0; j < n; ++j) {
    for (std::size_t i = 0; i <= j; ++i) {
      square[i * n + j] = packed_[k];
      square[j * n + i] = packed_[k];
      ++k;
    }
  }
}

}  // namespace pyqsm
