// Matrices from Python as packed triangles and back.
#include "matrices.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <unordered_map>

#include "driver/namesfile.hpp"
#include "textio/utf8.hpp"
#include "texts.hpp"

namespace pyqsm {
namespace {

// Bit for bit, but any NaN equals any NaN: a NaN's payload is no part of
// the matrix the program would read.
bool same_entry(double a, double b) {
  // NaN is the only value unequal to itself, so this catches two NaNs whatever their payloads;
  // every other pair is compared as raw bits, which makes 0.0 and -0.0 differ although == calls
  // them equal.
  if (a != a && b != b) return true;
  return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

// std::to_chars with no format gives the shortest text that reads back to the same double, such as
// "0.1" for 0.1; 32 characters hold any such text.
std::string shortest(double x) {
  char text[32];
  const std::to_chars_result written = std::to_chars(text, text + sizeof text, x);
  return std::string(text, written.ptr);
}

std::string repr_text(const py::handle& object) { return std::string(py::str(py::repr(object))); }

// Messages open with the argument's name, as in "a has order 0: a matrix has order 1 or more".
[[noreturn]] void refuse(const char* name, const std::string& what) {
  throw py::value_error(std::string(name) + " " + what);
}

// The order whose triangle has `length` entries: 0 when there is none.
std::int64_t order_of_triangle(std::int64_t length) {
  // The square root only estimates N for a triangle of N(N+1)/2 entries, and rounding may put it
  // off by one; the two loops settle it. Length 10 gives the estimate 4, which holds 10, so 4;
  // length 11 gives 4 too, but 10 is not 11, so 0; length 0 gives 0.
  auto n = static_cast<std::int64_t>(std::sqrt(2.0 * static_cast<double>(length)));
  while (n > 0 && numerics::triangle_size(n) > length) --n;
  while (numerics::triangle_size(n + 1) <= length) ++n;
  return numerics::triangle_size(n) == length ? n : 0;
}

void check_order(const char* name, std::int64_t n) {
  if (n < 1) refuse(name, "has order " + std::to_string(n) + ": a matrix has order 1 or more");
  if (n > largest_order) {
    refuse(name, "has order " + std::to_string(n) + ", above the largest order " + std::to_string(largest_order));
  }
}

// --- Entries of any real element type, converted exactly -----------------------

template <typename T>
T swap_bytes(T value) {
  // Reverses the object representation, for an array stored in the other byte order than this
  // machine's.
  auto bytes = std::bit_cast<std::array<unsigned char, sizeof(T)>>(value);
  std::reverse(bytes.begin(), bytes.end());
  return std::bit_cast<T>(bytes);
}

// The raw bits of an IEEE half-precision value, kept as bits because C++ has no portable 16-bit
// float type to read them into.
struct Half {
  std::uint16_t bits;
};

// Every element type taken converts to float64 exactly, except 64-bit
// integers beyond 2^53 in magnitude, which `exact` reports.
double to_double(double x, bool&) { return x; }
double to_double(float x, bool&) { return static_cast<double>(x); }
double to_double(Half h, bool&) {
  // The sign moves from bit 15 to bit 63; then come 5 exponent bits and 10 fraction bits.
  const std::uint64_t sign = std::uint64_t{h.bits} >> 15 << 63;
  const int exponent = (h.bits >> 10) & 0x1f;
  const std::uint64_t fraction = h.bits & 0x3ff;
  // Infinities and NaNs keep their sign and payload, as float32's do.
  if (exponent == 0x1f) return std::bit_cast<double>(sign | std::uint64_t{0x7ff} << 52 | fraction << 42);
  // Subnormals are fraction times 2^-24; normal values add the hidden bit and scale by
  // 2^(exponent-25), so bits 0x3c00 (exponent 15, fraction 0) give 0x400 times 2^-10, which is
  // 1.0. Negating a zero magnitude keeps -0.0.
  const double magnitude = exponent == 0 ? std::ldexp(static_cast<double>(fraction), -24)
                                         : std::ldexp(static_cast<double>(fraction | 0x400), exponent - 25);
  return sign != 0 ? -magnitude : magnitude;
}
double to_double(bool b, bool&) { return b ? 1.0 : 0.0; }
double to_double(std::int8_t x, bool&) { return x; }
double to_double(std::int16_t x, bool&) { return x; }
double to_double(std::int32_t x, bool&) { return x; }
double to_double(std::uint8_t x, bool&) { return x; }
double to_double(std::uint16_t x, bool&) { return x; }
double to_double(std::uint32_t x, bool&) { return x; }
// `exact` is only ever cleared, so one flag can gather a whole pass. The d < 2^63 test comes first
// because casting 2^63 back to int64 would be out of range: INT64_MAX rounds up to 2^63 and is
// reported, and 2^53 + 1 rounds to 2^53, which casts back to a different value.
double to_double(std::int64_t x, bool& exact) {
  const auto d = static_cast<double>(x);
  exact = exact && d < 0x1p63 && static_cast<std::int64_t>(d) == x;
  return d;
}
// The same check as for int64, with 2^64 as the bound for the cast back.
double to_double(std::uint64_t x, bool& exact) {
  const auto d = static_cast<double>(x);
  exact = exact && d < 0x1p64 && static_cast<std::uint64_t>(d) == x;
  return d;
}

// One element at a byte offset from an array's data: offsets come from the
// strides, which may be negative and need not keep elements aligned.
template <typename T, bool swapped>
struct Load {
  // memcpy rather than a typed read, since strided elements need not be aligned.
  double operator()(const char* at, bool& exact) const {
    if constexpr (std::is_same_v<T, Half>) {
      std::uint16_t bits = 0;
      std::memcpy(&bits, at, sizeof bits);
      if constexpr (swapped) bits = swap_bytes(bits);
      return to_double(Half{bits}, exact);
    } else if constexpr (std::is_same_v<T, bool>) {
      // A NumPy boolean is one byte; any nonzero byte reads as true.
      return to_double(*at != 0, exact);
    } else {
      T value{};
      std::memcpy(&value, at, sizeof value);
      if constexpr (swapped) value = swap_bytes(value);
      return to_double(value, exact);
    }
  }
};

struct Source {
  const char* data;
  py::ssize_t row_stride;     // the only stride of a packed array
  py::ssize_t column_stride;  // square arrays only
};

// Indexes the argument itself, so the message shows the entry as NumPy prints it, not as
// converted.
[[noreturn]] void refuse_inexact(const char* name, const py::array& array, const py::object& index,
                                 const std::string& at) {
  refuse(name, "cannot be converted exactly to float64: " + std::string(name) + "[" + at + "] is " +
                   std::string(py::str(array[index])));
}

// A fast pass converts every entry with one shared flag; only when something was inexact does a
// second pass look for the first entry to name, throwing there, so the flag needs no reset.
template <typename Loader>
void copy_packed(const Source& from, std::span<double> to, const char* name, const py::array& array) {
  const Loader load;
  bool exact = true;
  for (std::size_t k = 0; k < to.size(); ++k) {
    // The offset is computed in py::ssize_t, so a negative stride walks backward from data.
    to[k] = load(from.data + static_cast<py::ssize_t>(k) * from.row_stride, exact);
  }
  if (exact) return;
  bool entry_exact = true;
  for (std::size_t k = 0; k < to.size(); ++k) {
    load(from.data + static_cast<py::ssize_t>(k) * from.row_stride, entry_exact);
    if (!entry_exact) refuse_inexact(name, array, py::int_(k), std::to_string(k));
  }
}

[[noreturn]] void refuse_asymmetric(const char* name, std::int64_t i, std::int64_t j, double upper, double lower) {
  const std::string at = std::to_string(i) + ", " + std::to_string(j);
  const std::string mirrored = std::to_string(j) + ", " + std::to_string(i);
  refuse(name, "is not symmetric: " + std::string(name) + "[" + at + "] is " + shortest(upper) + " and " +
                   std::string(name) + "[" + mirrored + "] is " + shortest(lower) +
                   " (compared bit for bit); give a symmetric array or its packed upper triangle");
}

// Column by column, the order of the packed triangle: the upper half is
// taken, and checked against the lower one.
template <typename Loader>
void copy_square(const Source& from, std::int64_t n, std::span<double> to, const char* name, const py::array& array) {
  // k runs column by column over the upper half: for order 3 the entries (0,0), (0,1), (1,1),
  // (0,2), (1,2), (2,2) go to k = 0 to 5.
  const Loader load;
  std::size_t k = 0;
  for (std::int64_t j = 0; j < n; ++j) {
    for (std::int64_t i = 0; i <= j; ++i) {
      bool exact = true;
      const double upper = load(from.data + i * from.row_stride + j * from.column_stride, exact);
      const double lower = load(from.data + j * from.row_stride + i * from.column_stride, exact);
      // Upper is read before lower, so when the upper entry alone converts exactly, the lower one,
      // at (j, i), is the first that fails.
      if (!exact) {
        // The first entry that cannot be held, in the order the entries are read.
        bool upper_exact = true;
        load(from.data + i * from.row_stride + j * from.column_stride, upper_exact);
        const auto [r, c] = upper_exact ? std::pair(j, i) : std::pair(i, j);
        refuse_inexact(name, array, py::make_tuple(r, c), std::to_string(r) + ", " + std::to_string(c));
      }
      // On the diagonal both reads are the same entry, which same_entry always accepts, NaN
      // included.
      if (!same_entry(upper, lower)) refuse_asymmetric(name, i, j, upper, lower);
      to[k++] = upper;
    }
  }
}

template <typename T, bool swapped>
void copy_as(const Source& from, bool square, std::int64_t n, std::span<double> to, const char* name,
             const py::array& array) {
  if (square) {
    copy_square<Load<T, swapped>>(from, n, to, name, array);
  } else {
    copy_packed<Load<T, swapped>>(from, to, name, array);
  }
}

// Turns the run-time byte order into a template argument, so no entry's load tests it.
template <typename T>
void copy_in_byte_order(bool swapped, const Source& from, bool square, std::int64_t n, std::span<double> to,
                        const char* name, const py::array& array) {
  if (swapped) {
    copy_as<T, true>(from, square, n, to, name, array);
  } else {
    copy_as<T, false>(from, square, n, to, name, array);
  }
}

// The element types taken, by NumPy's kind and size.
enum class Element { none, f64, f32, f16, b, i8, i16, i32, i64, u8, u16, u32, u64 };

// Any other size is refused, as is every other kind: 'f' of 16 bytes (long double) or 'c'
// (complex) give none.
Element element_of(const py::dtype& dtype) {
  const char kind = dtype.kind();
  const py::ssize_t size = dtype.itemsize();
  if (kind == 'f')
    return size == 8 ? Element::f64 : size == 4 ? Element::f32 : size == 2 ? Element::f16 : Element::none;
  if (kind == 'b') return Element::b;
  if (kind == 'i') {
    return size == 1   ? Element::i8
           : size == 2 ? Element::i16
           : size == 4 ? Element::i32
           : size == 8 ? Element::i64
                       : Element::none;
  }
  if (kind == 'u') {
    return size == 1   ? Element::u8
           : size == 2 ? Element::u16
           : size == 4 ? Element::u32
           : size == 8 ? Element::u64
                       : Element::none;
  }
  return Element::none;
}

void copy_entries(const py::array& array, Element element, bool square, std::int64_t n, std::span<double> to,
                  const char* name) {
  // A packed argument is one-dimensional, so its column stride is left 0.
  const Source from{static_cast<const char*>(array.data()), array.strides(0), square ? array.strides(1) : 0};
  // '=' and '|' are native; '<' or '>' may be either.
  const char order = py::str(array.dtype().attr("byteorder")).cast<std::string>().front();
  const char native = std::endian::native == std::endian::little ? '<' : '>';
  const bool swapped = (order == '<' || order == '>') && order != native;
  // The null pointer only carries the element type into the generic lambda.
  const auto copy = [&]<typename T>(T*) { copy_in_byte_order<T>(swapped, from, square, n, to, name, array); };
  switch (element) {
    case Element::f64: return copy(static_cast<double*>(nullptr));
    case Element::f32: return copy(static_cast<float*>(nullptr));
    case Element::f16: return copy(static_cast<Half*>(nullptr));
    case Element::b: return copy(static_cast<bool*>(nullptr));
    case Element::i8: return copy(static_cast<std::int8_t*>(nullptr));
    case Element::i16: return copy(static_cast<std::int16_t*>(nullptr));
    case Element::i32: return copy(static_cast<std::int32_t*>(nullptr));
    case Element::i64: return copy(static_cast<std::int64_t*>(nullptr));
    case Element::u8: return copy(static_cast<std::uint8_t*>(nullptr));
    case Element::u16: return copy(static_cast<std::uint16_t*>(nullptr));
    case Element::u32: return copy(static_cast<std::uint32_t*>(nullptr));
    case Element::u64: return copy(static_cast<std::uint64_t*>(nullptr));
    // packed_matrix refuses Element::none before it copies, so no entry is read here.
    case Element::none: break;
  }
}

// --- DataFrames ------------------------------------------------------------------

// A pandas DataFrame, when pandas has been imported (a module that is not
// there cannot have made the object).
bool is_frame(const py::object& object) {
  // Looks in sys.modules instead of importing, so pandas is never loaded for a plain argument.
  const py::dict modules = py::module_::import("sys").attr("modules");
  if (!modules.contains("pandas")) return false;
  const py::object pandas = modules["pandas"];
  // A None entry in sys.modules stands for a module whose import is blocked.
  return !pandas.is_none() && py::hasattr(pandas, "DataFrame") && py::isinstance(object, pandas.attr("DataFrame"));
}

// The labels of a square DataFrame as molecule names: index and columns the
// same labels, each label's str() a name as a names file would hold it.
std::vector<std::string> frame_names(const py::object& frame, const char* name) {
  // Both lists are as long as the square frame's side, so index[k] and columns[k] pair up; equal()
  // uses Python's == on the labels.
  const py::list index = frame.attr("index").attr("tolist")();
  const py::list columns = frame.attr("columns").attr("tolist")();
  const std::string who = std::string(name) + "'s";
  for (std::size_t k = 0; k < index.size(); ++k) {
    if (!index[k].equal(columns[k])) {
      throw py::value_error(who + " index and columns differ at " + std::to_string(k) + ": the index has " +
                            repr_text(index[k]) + " and the columns " + repr_text(columns[k]) +
                            "; the rows and columns of a matrix name the same molecules");
    }
  }
  return molecule_names(
      index, [&](std::size_t k) { return who + " label " + repr_text(index[k]) + " at " + std::to_string(k); });
}

}  // namespace

// Checks run in order: empty, too long, character problem, then repetition, and the first label
// that fails raises. Labels "a", "b", "a" fail at 2 with "the name stands at 0 already", since
// first_at keeps each name's first position.
std::vector<std::string> molecule_names(const py::list& labels, const std::function<std::string(std::size_t)>& where) {
  std::vector<std::string> names;
  names.reserve(labels.size());
  std::unordered_map<std::string, std::size_t> first_at;
  for (std::size_t k = 0; k < labels.size(); ++k) {
    std::string text = text_bytes(py::str(labels[k]));
    std::string problem;
    if (text.empty()) {
      problem = "the name is empty";
    } else if (text.size() > driver::max_name_bytes) {
      problem = "a name longer than " + std::to_string(driver::max_name_bytes) + " bytes";
    } else {
      problem = textio::name_character_problem(text);
    }
    if (problem.empty()) {
      const auto [seen, added] = first_at.try_emplace(text, k);
      if (!added) problem = "the name stands at " + std::to_string(seen->second) + " already";
    }
    if (!problem.empty()) throw py::value_error(where(k) + " is no molecule name: " + problem);
    names.push_back(std::move(text));
  }
  return names;
}

// Sizes beyond PY_SSIZE_T_MAX are refused without trying; nothrow new gives null on failure, and
// the unique_ptr frees a successful block on return.
void require_memory(std::uint64_t bytes, const char* what, std::int32_t n) {
  // Tried at once and given back: the parts then take the same room.
  const std::unique_ptr<char[]> room(bytes <= PY_SSIZE_T_MAX ? new (std::nothrow) char[bytes] : nullptr);
  if (room) return;
  // The error is set directly so that Python sees MemoryError with this message.
  const std::string message = std::string(what) + " of order " + std::to_string(n) + " needs " + std::to_string(bytes) +
                              " bytes, more memory than the system gives this process now";
  PyErr_SetString(PyExc_MemoryError, message.c_str());
  throw py::error_already_set();
}

// Order 1000 gives 500500 doubles, 4,004,000 bytes, packed; square adds 8,000,000 for the 1000 by
// 1000 array.
std::uint64_t result_bytes(std::int32_t n, bool square) {
  const std::uint64_t triangle = sizeof(double) * static_cast<std::uint64_t>(numerics::triangle_size(n));
  return square ? triangle + sizeof(double) * static_cast<std::uint64_t>(n) * static_cast<std::uint64_t>(n) : triangle;
}

PackedMatrix packed_matrix(const py::object& object, const char* name, const char* call,
                           const BytesForOrder& also_needed) {
  PackedMatrix matrix;
  // Asked before numpy.asarray, whose result is a plain array without the frame's labels.
  const bool frame = is_frame(object);
  const py::array array = py::module_::import("numpy").attr("asarray")(object);
  const Element element = element_of(array.dtype());
  if (element == Element::none) {
    const char kind = array.dtype().kind();
    const std::string dtype = repr_text(array.dtype());
    // Floats of another size and complex numbers are numbers float64 cannot hold, so ValueError;
    // strings, objects and the like give TypeError.
    if (kind == 'c' || kind == 'f') refuse(name, "must hold real numbers that float64 holds exactly, not " + dtype);
    throw py::type_error(std::string(name) +
                         " must be a matrix of numbers (an array, nested lists or a DataFrame), not " +
                         std::string(py::str(object.get_type().attr("__name__"))) + " (as an array, " + dtype + ")");
  }
  // A zero-dimensional array counts as length 0 and is then refused as having another shape.
  const py::ssize_t length = array.ndim() >= 1 ? array.shape(0) : 0;
  if (array.ndim() == 1) {
    // Refused before order_of_triangle runs, so its loops only ever see lengths within the largest
    // order's triangle.
    if (length > numerics::triangle_size(largest_order)) {
      refuse(name, "has " + std::to_string(length) + " entries, more than the triangle of the largest order " +
                       std::to_string(largest_order));
    }
    const std::int64_t n = order_of_triangle(length);
    // Length 0 passes here with n = 0 and is refused by check_order as order 0.
    if (length > 0 && n == 0) {
      refuse(name, "has " + std::to_string(length) +
                       " entries: a packed triangle of order N holds N(N+1)/2 (1, 3, 6, 10, ...)");
    }
    check_order(name, n);
  } else if (array.ndim() == 2 && array.shape(0) == array.shape(1)) {
    check_order(name, length);
    matrix.square = true;
  } else {
    refuse(name, "must be a square array (N, N) or a packed triangle (N(N+1)/2,), not of shape " +
                     repr_text(array.attr("shape")));
  }
  matrix.order = static_cast<std::int32_t>(matrix.square ? length : order_of_triangle(length));
  matrix.frame = frame ? object : py::none();
  // Label problems are raised before any memory is asked for or any entry read.
  if (frame) matrix.names = frame_names(object, name);

  const auto size = static_cast<std::size_t>(numerics::triangle_size(matrix.order));
  const std::uint64_t copy_bytes = sizeof(double) * static_cast<std::uint64_t>(size);
  // An empty also_needed, the default, adds nothing.
  require_memory(copy_bytes + (also_needed ? also_needed(matrix.order, matrix.square) : 0), call, matrix.order);
  matrix.triangle.resize(size);
  copy_entries(array, element, matrix.square, matrix.order, matrix.triangle, name);
  return matrix;
}

void require_finite(const PackedMatrix& matrix, const char* name, const char* what) {
  const std::span<const double> t = matrix.triangle;
  const auto bad = std::find_if(t.begin(), t.end(), [](double x) { return !std::isfinite(x); });
  if (bad == t.end()) return;
  std::string at;
  double value = *bad;
  // For a packed argument the triangle's order is the argument's, so the offset is the index.
  if (!matrix.square) {
    at = std::to_string(bad - t.begin());
  } else {
    // Row by row over the whole square, each element read from the triangle.
    for (std::int64_t i = 0; i < matrix.order && at.empty(); ++i) {
      for (std::int64_t j = 0; j < matrix.order; ++j) {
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
    // A square result gets a separate packed buffer, and triangle_ views that buffer, so packed_
    // must not be resized afterwards.
    array_ = py::array_t<double>({static_cast<py::ssize_t>(n), static_cast<py::ssize_t>(n)});
    packed_.resize(static_cast<std::size_t>(size));
    triangle_ = packed_;
  } else {
    // A packed result is written straight into the returned array's memory.
    array_ = py::array_t<double>(size);
    triangle_ = std::span<double>(array_.mutable_data(), static_cast<std::size_t>(size));
  }
  // Taken here, with the GIL held, so finish() can write the array without it.
  data_ = array_.mutable_data();
}

void MatrixOut::finish() {
  // Only square results have a packed buffer; for packed ones the array already holds the result.
  if (packed_.empty()) return;
  double* square = data_;
  const auto n = static_cast<std::size_t>(n_);
  std::size_t k = 0;
  // Each entry goes to (i, j) and (j, i) in C order: for order 2, k = 0 fills element 0, k = 1
  // elements 1 and 2, and k = 2 element 3.
  for (std::size_t j = 0; j < n; ++j) {
    for (std::size_t i = 0; i <= j; ++i) {
      square[i * n + j] = packed_[k];
      square[j * n + i] = packed_[k];
      ++k;
    }
  }
}

py::object in_given_form(const py::object& frame, const py::array& result) {
  if (frame.is_none()) return result;
  // frame being a DataFrame means pandas is already in sys.modules, so no import is needed; the
  // result keeps its index and columns.
  const py::object pandas = py::module_::import("sys").attr("modules")["pandas"];
  return pandas.attr("DataFrame")(result, py::arg("index") = frame.attr("index"),
                                  py::arg("columns") = frame.attr("columns"));
}

}  // namespace pyqsm
