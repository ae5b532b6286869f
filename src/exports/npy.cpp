// NumPy .npy files (format 1.0) of a run's results: header, little-endian doubles in C order.
#include <bit>
#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "exports/exports.hpp"
#include "exports/square_row.hpp"

namespace exports {
namespace {

// The file starts with the magic string, the format version (1, 0) and the
// header's length as two bytes, little-endian. The header is a Python dict
// literal, padded with blanks and ended by '\n' so that the data begins at a
// multiple of 64 bytes: NumPy aligns the data so that a memory map of the file
// can be used in place.
constexpr std::string_view magic_and_version("\x93NUMPY\x01\x00", 8);
constexpr std::size_t prefix_size = magic_and_version.size() + 2;
constexpr std::size_t data_alignment = 64;
constexpr std::string_view dict_start = "{'descr': '<f8', 'fortran_order': False, 'shape': ";
constexpr std::string_view dict_end = ", }";

// Format 1.0 holds the header's length in two bytes: even a shape of the
// largest sizes leaves the padded header far below that.
constexpr std::string_view longest_shape = "(18446744073709551615, 18446744073709551615)";
static_assert(prefix_size + dict_start.size() + longest_shape.size() + dict_end.size() + 1 + data_alignment <= 0xffff,
              "the header length must fit format 1.0's two bytes");

std::string shape_of_matrix(std::int32_t n) {
  const std::string side = std::to_string(n);
  return "(" + side + ", " + side + ")";
}

// A one-element tuple keeps its comma: "(5,)".
std::string shape_of_vector(std::size_t length) { return "(" + std::to_string(length) + ",)"; }

void put_header(textio::RecordSink& sink, std::string_view shape) {
  std::string dict(dict_start);
  dict += shape;
  dict += dict_end;
  const std::size_t unpadded = prefix_size + dict.size() + 1;
  const std::size_t padded = (unpadded + data_alignment - 1) / data_alignment * data_alignment;
  const std::size_t header_length = padded - prefix_size;

  std::string bytes(magic_and_version);
  bytes += static_cast<char>(header_length & 0xff);
  bytes += static_cast<char>(header_length >> 8);
  bytes += dict;
  bytes.append(padded - unpadded, ' ');
  bytes += '\n';
  sink.put(bytes);
}

// '<f8': IEEE binary64, least significant byte first, whatever the host's order.
void append_little_endian(std::string& bytes, double x) {
  std::uint64_t bits = std::bit_cast<std::uint64_t>(x);
  for (int k = 0; k < 8; ++k) {
    bytes += static_cast<char>(bits & 0xff);
    bits >>= 8;
  }
}

void put_values(textio::RecordSink& sink, std::span<const double> values, std::string& bytes) {
  bytes.clear();
  for (const double x : values) append_little_endian(bytes, x);
  sink.put(bytes);
}

}  // namespace

void write_matrix_npy(textio::RecordSink& sink, std::int32_t n, std::span<const double> packed) {
  put_header(sink, shape_of_matrix(n));
  // C order: row after row, each row's elements by increasing column.
  std::vector<double> row;
  std::string bytes;
  bytes.reserve(8 * static_cast<std::size_t>(n));
  for (std::int32_t i_1based = 1; i_1based <= n; ++i_1based) {
    square_row(packed, n, i_1based, row);
    put_values(sink, row, bytes);
  }
}

void write_vector_npy(textio::RecordSink& sink, std::span<const double> values) {
  put_header(sink, shape_of_vector(values.size()));
  std::string bytes;
  put_values(sink, values, bytes);
}

}  // namespace exports
