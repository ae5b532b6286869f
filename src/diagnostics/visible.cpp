// Visible escapes of control characters in text shown on the console.
#include "diagnostics/visible.hpp"

namespace diagnostics {
namespace {

// Worked example: byte 0x9B gives the high nibble 9 and the low nibble B, so "\x9B" is appended.
void append_escape(std::string& out, unsigned char byte) {
  constexpr char digits[] = "0123456789ABCDEF";
  out += "\\x";
  out += digits[byte >> 4];
  out += digits[byte & 0x0F];
}

bool is_c0_or_del(unsigned char byte) { return byte < 0x20 || byte == 0x7F; }

// The UTF-8 form of U+0080 to U+009F.
bool is_c1_pair(std::string_view text, std::size_t i) {
  // The bound on i + 1 is tested before the second byte is read, so a C2 as the last byte is no
  // pair and passes unchanged.
  return static_cast<unsigned char>(text[i]) == 0xC2 && i + 1 < text.size() &&
         static_cast<unsigned char>(text[i + 1]) >= 0x80 && static_cast<unsigned char>(text[i + 1]) <= 0x9F;
}

}  // namespace

std::string visible(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    // The pair is tested first so that both of its bytes are escaped; the ++i below steps past the
    // second byte.
    if (is_c1_pair(text, i)) {
      append_escape(out, byte);
      append_escape(out, static_cast<unsigned char>(text[++i]));
    } else if (is_c0_or_del(byte)) {
      append_escape(out, byte);
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace diagnostics
