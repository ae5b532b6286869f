// The well-formed UTF-8 sequences of RFC 3629, byte by byte.
#include "textio/utf8.hpp"

namespace textio {

// Gets its result from the lead byte alone (the sequence length, and for E0, ED, F0 and F4 a
// narrower range for the second byte), then checks the following bytes against those ranges. Lead
// bytes 0x80 to 0xC1 and 0xF5 to 0xFF fall to the final else and give 0.
std::size_t utf8_sequence(std::string_view text) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  unsigned char low = 0x80;  // the second byte's range, narrowed where the lead allows overlongs or surrogates
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    // E0 needs a second byte of at least A0, so that a three-byte form encodes no less than
    // U+0800; ED stops at 9F, which keeps out U+D800 to U+DFFF.
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    // F0 needs at least 90, so that the form encodes no less than U+10000; F4 stops at 8F, which
    // keeps the value at most U+10FFFF.
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  // The size check comes before any read past byte 0, so a cut-off sequence such as E2 82 (length
  // 3, size 2) gives 0 rather than reading out of range.
  if (text.size() < length || byte(1) < low || byte(1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
  }
  return length;
}

std::string name_character_problem(std::string_view name) {
  for (std::size_t i = 0; i < name.size();) {
    const auto c = static_cast<unsigned char>(name[i]);
    const std::string where = " at byte " + std::to_string(i + 1);
    // The zero byte is tested first so that it gets its own wording, although c < 0x20 would also
    // catch it.
    if (c == 0) return "a zero byte" + where;
    if (c < 0x20 || c == 0x7F) return "a control character (code " + std::to_string(c) + ")" + where;
    // substr(i) is never empty because i < size, so utf8_sequence's precondition holds.
    const std::size_t length = utf8_sequence(name.substr(i));
    if (length == 0) return "bytes that are not UTF-8" + where;
    i += length;
  }
  return {};
}

}  // namespace textio
