// The progress line's text, kept within 79 columns.
#include "driver/progress_line.hpp"

#include <cstdint>
#include <utility>

namespace driver {
namespace {

// An unnamed matrix, or any value outside the enum, gives an empty word; eigenvalues_label deals
// with unnamed before it asks for a word.
std::string_view matrix_word(MatrixShown shown) {
  switch (shown) {
    case MatrixShown::input: return "input";
    case MatrixShown::refined: return "refined";
    case MatrixShown::unnamed: break;
  }
  return "";
}

}  // namespace

std::string eigenvalues_label(MatrixShown shown) {
  if (shown == MatrixShown::unnamed) return "Eigenvalues of the matrix";
  return "Eigenvalues of the " + std::string(matrix_word(shown)) + " matrix";
}

// Two diagonalisations of the same matrix, or with one unnamed, get the general label. Otherwise
// the input comes first, so (refined, input) and (input, refined) both give "Eigenvalues, input
// and refined".
std::string eigenvalues_label(MatrixShown first, MatrixShown second) {
  if (first == MatrixShown::unnamed || second == MatrixShown::unnamed || first == second)
    return "Eigenvalues of two matrices";
  // The input first whichever runs first, as a run names them.
  if (first == MatrixShown::refined) std::swap(first, second);
  return "Eigenvalues, " + std::string(matrix_word(first)) + " and " + std::string(matrix_word(second));
}

// NaN and negative times count as 0 s. Seconds round to the nearest, and minutes round by adding
// 30 s: 99.4 s gives "99 s", while 99.6 s rounds to 100 and so gives (99.6 + 30) / 60 = 2, "2
// min".
std::string duration_text(double seconds) {
  if (!(seconds >= 0.0)) seconds = 0.0;
  // 6000 minutes are 100 h, and 30 s less is the first time whose minutes, after the 30 s added
  // below, reach 6000.
  constexpr double over = 6000.0 * 60.0 - 30.0;  // rounds to 100 h
  if (seconds >= over) return "over 99 h";
  const auto rounded_seconds = static_cast<std::int64_t>(seconds + 0.5);
  if (rounded_seconds < 100) return std::to_string(rounded_seconds) + " s";
  const auto minutes = static_cast<std::int64_t>((seconds + 30.0) / 60.0);
  if (minutes < 100) return std::to_string(minutes) + " min";
  // 105 min gives "1 h 45 min", and 120 min gives "2 h" with no minute part.
  const std::int64_t hours = minutes / 60;
  const std::int64_t rest = minutes % 60;
  return std::to_string(hours) + " h" + (rest == 0 ? "" : " " + std::to_string(rest) + " min");
}

std::string progress_line(std::string_view label, std::int32_t sweep, double elapsed, std::optional<double> left) {
  std::string head = std::string(label) + ": sweep " + std::to_string(sweep) + ", " + duration_text(elapsed) + ", ";
  // An absent, negative or NaN estimate shows "estimating", and one under half a second shows
  // "under 1 s left" rather than "0 s left".
  if (!left || !(*left >= 0.0)) return head + "estimating";
  if (*left < 0.5) return head + "under 1 s left";
  std::string line = head + "about " + duration_text(*left) + " left";
  // A line that is too wide first drops "about ", then is cut at progress_columns. The label comes
  // first in the line, so a long label can be cut as well.
  if (line.size() > progress_columns) line = head + duration_text(*left) + " left";
  if (line.size() > progress_columns) line.resize(progress_columns);
  return line;
}

}  // namespace driver
