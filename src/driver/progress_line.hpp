// The text of the eigenvalue step's progress line: which matrix, the sweep, the time taken and the time left.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace driver {

// The matrix whose eigenvalues a diagonalisation computes, as its caller
// names it for the progress line.
enum class MatrixShown { unnamed, input, refined };

// "Eigenvalues of the refined matrix"; for two diagonalisations that run at
// the same time, both in one: "Eigenvalues, input and refined".
std::string eigenvalues_label(MatrixShown shown);
std::string eigenvalues_label(MatrixShown first, MatrixShown second);

// A duration rounded as the line shows it: "42 s" below 100 s, then "12 min",
// from 100 min on "1 h 45 min", from 100 h on "over 99 h".
std::string duration_text(double seconds);

// The widest line: the line is rewritten in place with a carriage return,
// which goes back only to the start of the screen line it is on.
inline constexpr std::size_t progress_columns = 79;

// "Eigenvalues of the refined matrix: sweep 7, 72 s, about 40 s left";
// "estimating" in place of the time left while there is no estimate. Never
// wider than progress_columns.
std::string progress_line(std::string_view label, std::int32_t sweep, double elapsed, std::optional<double> left);

}  // namespace driver
