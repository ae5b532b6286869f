// A matrix in a NumPy .npy file: the header's dtype and shape, the values converted exactly.
#pragma once

#include <string>
#include <string_view>

#include "textio/source.hpp"
#include "textio/square_values.hpp"

namespace textio {

// The six bytes every .npy file begins with.
inline constexpr std::string_view npy_magic = "\x93NUMPY";

// What the header of a .npy file said: "float64 (4, 4)".
struct NpyArray {
  std::string dtype;
  std::string shape;
  bool packed = false;  // a 1-D triangle, not a square
};

// Reads a .npy file (format 1.0, 2.0 or 3.0) from source: a square 2-D array
// (C or Fortran order) or a 1-D array of N(N+1)/2 entries in the packed
// order, of float64, float32 or integers of 8 to 64 bits in either byte
// order, each converted to the double of exactly its value (an integer that
// has none is refused). Anything else, a header that cannot be read or a file
// whose data do not fit its shape ends the run with a diagnostic naming file.
NpyArray read_npy(ByteSource& source, std::string_view file, SquareValues& values);

}  // namespace textio
