// Escaping and number forms of the summary page.
#include "summary/markup.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>

#include "textio/shortest.hpp"
#include "textio/utf8.hpp"

namespace summary {
// Counts a code point before it looks at its bytes, so a byte that is not UTF-8 counts as one, the
// same as the U+FFFD that replaces it. For example, with max_code_points 3, "abcd" gives "abc…".
std::string escaped(std::string_view text, std::size_t max_code_points) {
  std::string out;
  out.reserve(text.size());
  std::size_t code_points = 0;
  for (std::size_t i = 0; i < text.size();) {
    // The check runs only while bytes remain, so a text of exactly max_code_points code points
    // ends without an ellipsis.
    if (code_points == max_code_points) {
      out += "\u2026";
      break;
    }
    ++code_points;
    const std::size_t length = textio::utf8_sequence(text.substr(i));
    const char c = text[i];
    // A length of 0 means no valid sequence starts at i. Stepping one byte lets the next byte
    // start afresh. Tab and newline are below 0x20 and become U+FFFD too.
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
      // Bytes of a multi-byte sequence are all 0x80 or more, so none of them needs an entity.
      out.append(text.substr(i, length));
    }
    i += length;
  }
  return out;
}

std::string isolated(std::string_view text, std::size_t max_code_points) {
  // U+2066 to U+2069 in UTF-8: E2 81 A6 to E2 81 A9; the escaped text is
  // UTF-8 throughout, so E2 starts a sequence wherever it stands.
  static constexpr std::string_view first_isolate = "\u2068";
  static constexpr std::string_view pop_isolate = "\u2069";
  const std::string shown = escaped(text, max_code_points);
  std::string out(first_isolate);
  out.reserve(shown.size() + 2 * pop_isolate.size());
  // open counts the isolates (U+2066 to U+2068) copied so far, less the U+2069 pops that closed
  // one of them.
  std::size_t open = 0;
  for (std::size_t i = 0; i < shown.size(); ++i) {
    // Before reading the third byte, the code checks that it exists. A text that ends after E2 81
    // is copied byte by byte.
    const bool isolate_control = shown.compare(i, 2, "\xE2\x81") == 0 && i + 2 < shown.size() &&
                                 static_cast<unsigned char>(shown[i + 2]) >= 0xA6 &&
                                 static_cast<unsigned char>(shown[i + 2]) <= 0xA9;
    if (!isolate_control) {
      out += shown[i];
      continue;
    }
    const bool pop = static_cast<unsigned char>(shown[i + 2]) == 0xA9;
    if (pop && open == 0) {
      out += "\uFFFD";
    } else {
      out.append(shown, i, 3);
      open = pop ? open - 1 : open + 1;
    }
    // Together with the loop's ++i, this passes all three bytes of the control.
    i += 2;
  }
  for (; open > 0; --open) out += pop_isolate;
  out += pop_isolate;
  return out;
}

// Counts the same way escaped does: an entity such as &amp; counts as one, and a bad byte counts
// as one. When the text is cut, the result is max_code_points + 1, the ellipsis included.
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
  // Inf and NaN go through exact, so they read "Inf", "-Inf" and "NaN", not the forms to_chars
  // would give.
  if (!std::isfinite(x)) return exact(x);
  char text[64];
  const auto result = std::to_chars(text, text + sizeof text, x, std::chars_format::general, digits);
  return std::string(text, result.ptr);
}

std::string fixed(double x, int decimals) {
  // A non-finite value gets no decimals; it is written as in exact.
  if (!std::isfinite(x)) return exact(x);
  char text[400];
  const auto result = std::to_chars(text, text + sizeof text, x, std::chars_format::fixed, decimals);
  std::string out(text, result.ptr);
  // A negative value that rounds to zero shows as zero, not "-0.00".
  if (out.front() == '-' && out.find_first_not_of("-0.") == std::string::npos) out.erase(0, 1);
  return out;
}

std::string coordinate(double x) {
  // Rounded to hundredths first, so that -0.001 does not show as "-0.00".
  double rounded = std::round(x * 100.0) / 100.0;
  // std::round(-0.1) is -0.0, which compares equal to 0.0. This assignment drops the sign that
  // would otherwise print.
  if (rounded == 0.0) rounded = 0.0;
  char text[64];
  const auto result = std::to_chars(text, text + sizeof text, rounded, std::chars_format::fixed, 2);
  return std::string(text, result.ptr);
}

}  // namespace summary
