// What a reader of a square matrix hands on: the order, then each value with its row and column.
#pragma once

#include <cstdint>
#include <string>

namespace textio {

// Takes the values of a square matrix (or of its packed triangle) as a
// reader meets them. Each call returns what is wrong with what it was handed,
// in words, or an empty text; the reader then ends the run naming its file
// and the place of the value.
// The order in which a reader hands the values: a square matrix row by row
// or column by column, or one triangle, (row, column) with row <= column, in
// the packed order (column by column down to the diagonal).
enum class ValueOrder { rows, columns, packed };

class SquareValues {
 public:
  // The order, before any value.
  virtual std::string order(std::int64_t n, ValueOrder order) = 0;
  // Element (row, column), both 0-based, in that order.
  virtual std::string value(std::int64_t row, std::int64_t column, double x) = 0;

 protected:
  ~SquareValues() = default;
};

}  // namespace textio
