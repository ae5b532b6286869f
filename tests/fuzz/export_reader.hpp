// Reading back a run's exports in a fuzz harness: CSV rows (RFC 4180) and NumPy .npy files, as a reader of them would.
#pragma once

#include <bit>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace exportreader {

// The lines of a CSV file, each ended by CR LF; nothing when the text does not
// end with a line end.
inline std::optional<std::vector<std::string_view>> csv_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = text.find("\r\n");
    if (end == std::string_view::npos) return std::nullopt;
    lines.push_back(text.substr(0, end));
    text.remove_prefix(end + 2);
  }
  return lines;
}

// The fields of one CSV row: a field is either plain, without double quotes,
// or quoted, with each double quote inside doubled. Nothing when the row breaks
// these rules.
inline std::optional<std::vector<std::string>> csv_fields(std::string_view row) {
  std::vector<std::string> fields;
  std::size_t i = 0;
  for (;;) {
    std::string field;
    if (i < row.size() && row[i] == '"') {
      for (++i;; ++i) {
        if (i >= row.size()) return std::nullopt;
        if (row[i] != '"') {
          field += row[i];
        } else if (i + 1 < row.size() && row[i + 1] == '"') {
          field += row[++i];
        } else {
          break;
        }
      }
      ++i;
      if (i < row.size() && row[i] != ',') return std::nullopt;
    } else {
      for (; i < row.size() && row[i] != ','; ++i) {
        if (row[i] == '"') return std::nullopt;
        field += row[i];
      }
    }
    fields.push_back(std::move(field));
    if (i == row.size()) return fields;
    ++i;
  }
}

// A value field: a decimal or exponent form that reads back as a double, or
// one of the texts "Inf", "-Inf" and "NaN" that pandas, R and spreadsheets
// read. Nothing for any other text.
inline std::optional<double> csv_value(std::string_view text) {
  if (text == "Inf") return std::numeric_limits<double>::infinity();
  if (text == "-Inf") return -std::numeric_limits<double>::infinity();
  if (text == "NaN") return std::numeric_limits<double>::quiet_NaN();
  // from_chars would also take "inf" and "nan"; the export never writes them.
  if (text.find_first_of("iInN") != std::string_view::npos) return std::nullopt;
  double x = 0.0;
  const std::from_chars_result read = std::from_chars(text.data(), text.data() + text.size(), x);
  if (read.ec != std::errc{} || read.ptr != text.data() + text.size()) return std::nullopt;
  return x;
}

// Bit for bit, and every NaN alike: CSV keeps no NaN payload.
inline bool same_value(double a, double b) {
  return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b) || (std::isnan(a) && std::isnan(b));
}

// The values of a NumPy format 1.0 file of little-endian doubles in C order
// with the shape shape ("(3, 3)", "(3,)") and count values: magic string,
// version 1.0, the header's length in two bytes little-endian, the header (a
// dict literal padded with blanks and ended by a line feed, the data aligned
// to 64 bytes), then the data and nothing after it. Nothing when the file is
// not that.
inline std::optional<std::vector<double>> npy_values(std::string_view file, std::string_view shape, std::size_t count) {
  constexpr std::string_view magic_and_version("\x93NUMPY\x01\x00", 8);
  constexpr std::size_t prefix = magic_and_version.size() + 2;
  if (file.size() < prefix || !file.starts_with(magic_and_version)) return std::nullopt;
  const std::size_t header_length = static_cast<unsigned char>(file[8]) + 256u * static_cast<unsigned char>(file[9]);
  const std::size_t data_start = prefix + header_length;
  if (data_start % 64 != 0 || file.size() != data_start + 8 * count) return std::nullopt;
  std::string_view header = file.substr(prefix, header_length);
  if (!header.starts_with('{') || !header.ends_with('\n')) return std::nullopt;
  header.remove_suffix(1);
  while (header.ends_with(' ')) header.remove_suffix(1);
  if (!header.ends_with('}')) return std::nullopt;
  for (const std::string& entry :
       {std::string("'descr': '<f8'"), std::string("'fortran_order': False"), "'shape': " + std::string(shape)}) {
    if (header.find(entry) == std::string_view::npos) return std::nullopt;
  }
  std::vector<double> values;
  for (std::size_t k = 0; k < count; ++k) {
    std::uint64_t bits = 0;
    for (std::size_t b = 8; b-- > 0;) bits = bits << 8 | static_cast<unsigned char>(file[data_start + 8 * k + b]);
    values.push_back(std::bit_cast<double>(bits));
  }
  return values;
}

}  // namespace exportreader
