// A plain model of the names file's rules, for the fuzz targets that read names files: its lines and what they name.
#pragma once

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "driver/namesfile.hpp"

namespace namesmodel {

inline constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";

// The length of the UTF-8 scalar value at the start of text, or nothing when
// it is not one: a lead byte gives the length, each further byte must be 10xxxxxx,
// and the code point must need that length (no overlong form), lie outside
// the surrogates and not above U+10FFFF.
inline std::optional<std::size_t> utf8_length(std::string_view text) {
  const auto lead = static_cast<unsigned char>(text[0]);
  std::size_t length = 0;
  char32_t code = 0;
  if (lead < 0x80) return 1;
  if ((lead & 0xE0) == 0xC0) {
    length = 2;
    code = lead & 0x1Fu;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3;
    code = lead & 0x0Fu;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4;
    code = lead & 0x07u;
  } else {
    return std::nullopt;
  }
  if (text.size() < length) return std::nullopt;
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(text[i]);
    if ((next & 0xC0) != 0x80) return std::nullopt;
    code = code << 6 | (next & 0x3Fu);
  }
  constexpr char32_t least_of_length[] = {0, 0, 0x80, 0x800, 0x10000};
  if (code < least_of_length[length] || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) return std::nullopt;
  return length;
}

// A name a names file may hold: not empty, not too long, UTF-8 without any
// control character (C0 or DEL).
inline bool acceptable(std::string_view name) {
  if (name.empty() || name.size() > driver::max_name_bytes) return false;
  for (std::size_t i = 0; i < name.size();) {
    const auto c = static_cast<unsigned char>(name[i]);
    if (c < 0x20 || c == 0x7F) return false;
    const std::optional<std::size_t> length = utf8_length(name.substr(i));
    if (!length) return false;
    i += *length;
  }
  return true;
}

// What the file's rules make of bytes: the names, or the 1-based line of the
// first fault in file order (0 when there is none).
struct Expected {
  std::vector<std::string> names;
  std::size_t fault_line = 0;
};

// Lines end at LF, and a CR before it belongs to the line end; the last line
// may lack its line end, or only the LF of it. A byte order mark at the start
// of the file is passed over, empty lines after the last name are too, and
// every other line is one name. A file with too few names fails on the line
// after its last one.
inline Expected model(std::string_view file, std::size_t n) {
  std::vector<std::string_view> lines;
  while (!file.empty()) {
    const std::size_t lf = file.find('\n');
    std::string_view line = file.substr(0, lf);
    file.remove_prefix(lf == std::string_view::npos ? file.size() : lf + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
  }
  if (!lines.empty() && lines[0].starts_with(byte_order_mark)) lines[0].remove_prefix(byte_order_mark.size());
  std::size_t named = lines.size();
  while (named > 0 && lines[named - 1].empty()) --named;

  Expected expected;
  for (std::size_t i = 0; i < named; ++i) {
    const std::string_view name = lines[i];
    const bool repeated = std::find(expected.names.begin(), expected.names.end(), name) != expected.names.end();
    if (!acceptable(name) || repeated || expected.names.size() == n) {
      expected.fault_line = i + 1;
      return expected;
    }
    expected.names.emplace_back(name);
  }
  if (expected.names.size() < n) expected.fault_line = lines.size() + 1;
  return expected;
}

}  // namespace namesmodel
