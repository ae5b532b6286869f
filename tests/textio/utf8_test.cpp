// UTF-8 sequences: the boundaries of RFC 3629's table, and every lead and second byte against a decoding model.
#include "textio/utf8.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

// Turns byte values 0 to 255 into a string of one char each; values above 127 become the char with
// that bit pattern.
std::string bytes(std::initializer_list<int> list) {
  std::string out;
  for (const int b : list) out.push_back(static_cast<char>(b));
  return out;
}

TEST(Utf8, Boundaries) {
  struct Row {
    std::string text;
    std::size_t length;
    const char* reason;
  };
  const Row rows[] = {
      {bytes({0x00}), 1, "a zero byte is one character"},
      {bytes({0x7F, 0x80}), 1, "the last one-byte character"},
      {bytes({0x80}), 0, "a continuation byte cannot lead"},
      {bytes({0xC1, 0xBF}), 0, "overlong two-byte form"},
      {bytes({0xC2, 0x80}), 2, "U+0080"},
      {bytes({0xDF, 0xBF}), 2, "U+07FF"},
      {bytes({0xC2, 0x7F}), 0, "second byte not a continuation"},
      {bytes({0xC2}), 0, "cut short"},
      {bytes({0xE0, 0x9F, 0xBF}), 0, "overlong three-byte form"},
      {bytes({0xE0, 0xA0, 0x80}), 3, "U+0800"},
      {bytes({0xED, 0x9F, 0xBF}), 3, "U+D7FF, below the surrogates"},
      {bytes({0xED, 0xA0, 0x80}), 0, "U+D800, a surrogate"},
      {bytes({0xEE, 0x80, 0x80}), 3, "U+E000, above the surrogates"},
      {bytes({0xEF, 0xBF, 0xBF}), 3, "U+FFFF"},
      {bytes({0xE2, 0x82}), 0, "three-byte form cut short"},
      {bytes({0xE2, 0x82, 0xC0}), 0, "third byte not a continuation"},
      {bytes({0xF0, 0x8F, 0xBF, 0xBF}), 0, "overlong four-byte form"},
      {bytes({0xF0, 0x90, 0x80, 0x80}), 4, "U+10000"},
      {bytes({0xF4, 0x8F, 0xBF, 0xBF}), 4, "U+10FFFF"},
      {bytes({0xF4, 0x90, 0x80, 0x80}), 0, "above U+10FFFF"},
      {bytes({0xF5, 0x80, 0x80, 0x80}), 0, "no lead above F4"},
      {bytes({0xF0, 0x90, 0x80, 0x7F}), 0, "fourth byte not a continuation"},
  };
  // utf8_sequence measures only the sequence at the start of the text and gives 0 when it is
  // invalid, so {0x7F, 0x80} gives 1 despite the stray continuation byte after it.
  for (const Row& row : rows) EXPECT_EQ(textio::utf8_sequence(row.text), row.length) << row.reason;
}

// A plain model: the length the lead byte announces, continuation bytes, then
// the decoded value checked for overlong forms, surrogates and the top.
std::size_t decoded_length(const std::string& text) {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(text[i])); };
  const std::uint32_t lead = byte(0);
  // Bytes below 0x80, zero included, stand alone.
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  // Leads 0x80–0xBF and 0xF8–0xFF match none of the masks and keep length 0.
  if ((lead & 0xE0) == 0xC0) length = 2;
  if ((lead & 0xF0) == 0xE0) length = 3;
  if ((lead & 0xF8) == 0xF0) length = 4;
  if (length == 0 || text.size() < length) return 0;
  // Keeps the lead's payload bits: 0x1F for length 2, 0x0F for 3, 0x07 for 4. Example: C2 80 gives
  // 0x02 << 6 | 0 = 0x80, the smallest two-byte value. C1 BF gives 0x7F and is overlong.
  std::uint32_t value = lead & (0x7Fu >> length);
  for (std::size_t k = 1; k < length; ++k) {
    if ((byte(k) & 0xC0) != 0x80) return 0;
    value = value << 6 | (byte(k) & 0x3F);
  }
  // Indexed by length. The first two entries are never read, because one-byte sequences return
  // earlier.
  const std::uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (value < smallest[length] || (value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF) return 0;
  return length;
}

TEST(Utf8, EveryLeadAndSecondByteAgreesWithTheModel) {
  // Builds 256·256·4 four-byte texts. The rest bytes 0x7F, 0x80, 0xBF and 0xC0 sit on both edges
  // of the continuation range 0x80–0xBF. ASSERT stops at the first disagreement rather than
  // reporting thousands.
  for (int lead = 0; lead < 256; ++lead) {
    for (int second = 0; second < 256; ++second) {
      for (const int rest : {0x7F, 0x80, 0xBF, 0xC0}) {
        const std::string text = bytes({lead, second, rest, rest});
        ASSERT_EQ(textio::utf8_sequence(text), decoded_length(text)) << lead << " " << second << " " << rest;
      }
    }
  }
}

}  // namespace
