// The shortest text that reads back to a double exactly: the form of the exports, the check's numbers and the page's.
#pragma once

#include <cstddef>
#include <string>

namespace textio {

// Longest text format_shortest writes: sign, 17 digits, point, "e-308".
inline constexpr std::size_t max_shortest_text = 32;

// The shortest text that reads back to exactly x (std::to_chars' round-trip
// form); infinities as "Inf" and "-Inf" and every NaN as "NaN", which pandas,
// R and spreadsheets all read. Returns the length written to out, which holds
// at least max_shortest_text characters.
std::size_t format_shortest(double x, char* out);

// The same text as a string.
std::string shortest_text(double x);

}  // namespace textio
