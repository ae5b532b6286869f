// A square matrix in a CSV file: separator and decimal mark, a header row and a first column of names.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "textio/source.hpp"
#include "textio/square_values.hpp"

namespace textio {

// How a CSV file was laid out, as the reader found it.
struct CsvLayout {
  char separator = ',';  // ',', ';' or '\t'
  char decimal = 0;      // '.' or ','; 0 when no number held either
  bool decimal_given = false;
  bool header = false;        // the first row names the columns
  bool names_column = false;  // the first cell of each row names it
};

struct CsvSquare {
  CsvLayout layout;
  std::vector<std::string> names;  // from the header, else from the first column; empty when neither
};

struct CsvSettings {
  char decimal = 0;  // '.' or ',' as given; 0 to detect it from the numbers
  std::size_t max_name_bytes = 1024;
};

// Reads a square table of numbers from source (UTF-8, RFC 4180 fields, LF or
// CR LF line ends, a byte order mark at the start passed over, empty lines
// passed over) and hands its order and values to values, row by row.
//
// The separator is the first of ';' and tab that the first line holds outside
// quotes, else ','. The first row is a header when one of its cells is not a
// number; the first column holds names when the header's first cell is empty
// or the first row of values begins with a cell that is not a number. When
// both name the molecules they must agree. Every failure ends the run with a
// diagnostic naming file, the line and the column (the cell's number).
CsvSquare read_square_csv(ByteSource& source, std::string_view file, const CsvSettings& settings, SquareValues& values);

// The separator and decimal mark in words: "separated by semicolons, with a
// decimal comma".
std::string layout_words(const CsvLayout& layout);

}  // namespace textio
