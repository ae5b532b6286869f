// Escaping and number forms of the summary page.
#include "summary/markup.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>

#include "textio/shortest.hpp"
#include "textio/utf8.hpp"

namespace summary {
std::string escaped(std::string_view text, std::size_t max_code_points) {
  std::string out;
  out.reserve(text.size());
  std::size_t code_points = 0;
  for (std::size_t i = 0; i < text.size();) {
    if (code_points == max_code_points) {
      out += "\u2026";
      break;
    }
    ++code_points;
    const std::size_t length = textio::utf8_sequence(text.substr(i));
    const char c = text[i];
    if (length == 0 || (length == 1 && (static_cast<unsigned char>(c) < 0x20 || c == 0x7F))) {
      out += "\uFFFD";
      ++i;
      continue;
    }
    if (length == 1) {
      switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += c;
      }
    } else {
      out.append(text.substr(i, length));
    }
    i += length;
  }
  return out;
}

std::size_t shown_length(std::string_view text, std::size_t max_code_points) {
  std::size_t code_points = 0;
  for (std::size_t i = 0; i < text.size(); ++code_points) {
    if (code_points == max_code_points) return code_points + 1;
    const std::size_t length = textio::utf8_sequence(text.substr(i));
    i += length == 0 ? 1 : length;
  }
  return code_points;
}

std::string exact(double x) { return textio::shortest_text(x); }

std::string readable(double x, int digits) {
  if (!std::isfinite(x)) return exact(x);
  char text[64];
  const auto result = std::to_chars(text, text + sizeof text, x, std::chars_format::general, digits);
  return std::string(text, result.ptr);
}

std::string coordinate(double x) {
  // Rounded to hundredths first, so that -0.001 does not show as "-0.00".
  double rounded = std::round(x * 100.0) / 100.0;
  if (rounded == 0.0) rounded = 0.0;
  char text[64];
  const auto result = std::to_chars(text, text + sizeof text, rounded, std::chars_format::fixed, 2);
  return std::string(text, result.ptr);
}

}  // namespace summary
