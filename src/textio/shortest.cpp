// The shortest round-trip text of a double, with the words for infinities and NaN that readers of tables know.
#include "textio/shortest.hpp"

#include <bit>
#include <charconv>
#include <cstdint>
#include <string_view>

namespace textio {

std::size_t format_shortest(double x, char* out) {
  constexpr std::uint64_t exponent_mask = 0x7ff0000000000000;
  constexpr std::uint64_t fraction_mask = 0x000fffffffffffff;
  const std::uint64_t bits = std::bit_cast<std::uint64_t>(x);
  if ((bits & exponent_mask) == exponent_mask) {
    // Every NaN, whatever its sign and payload, is the one text readers know.
    const bool negative = (bits >> 63) != 0;
    const std::string_view text = (bits & fraction_mask) != 0 ? "NaN" : negative ? "-Inf" : "Inf";
    return text.copy(out, text.size());
  }
  // Without a format, to_chars writes the fewest digits that read back to x,
  // fixed or exponent form, whichever is shorter; -0.0 keeps its sign ("-0").
  const std::to_chars_result result = std::to_chars(out, out + max_shortest_text, x);
  return static_cast<std::size_t>(result.ptr - out);
}

std::string shortest_text(double x) {
  char text[max_shortest_text];
  return std::string(text, format_shortest(x, text));
}

}  // namespace textio
