// Fuzz target of the names file: any bytes read as the names of n molecules, against a plain model of the file's rules.
//
// Input layout: byte 0 modulo 9 is n, the number of molecules; the rest is the
// names file. The read works in a private folder (so corpus and artifact paths
// must be absolute) and must either return exactly the names the model finds
// or end with the one diagnostic of an invalid names file, on the line where
// the model finds the first fault.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "driver/namesfile.hpp"
#include "harness.hpp"
#include "support/capture.hpp"

namespace {

using fuzzharness::check;

constexpr std::string_view names_file = "names.txt";
constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";
constexpr std::string_view diagnostic_start = "The names file names.txt, line ";

// One UTF-8 scalar value at the start of text, decoded to its code point, or
// nothing: a lead byte gives the length, each further byte must be 10xxxxxx,
// and the code point must need that length (no overlong form), lie outside
// the surrogates and not above U+10FFFF.
std::optional<std::size_t> utf8_length(std::string_view text) {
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
bool acceptable(std::string_view name) {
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
Expected model(std::string_view file, std::size_t n) {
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

// The 1-based line a names-file diagnostic names: "The names file
// names.txt, line L: problem." with no control character in it.
std::size_t diagnostic_line(const std::string& line) {
  check(line.starts_with(diagnostic_start), "a diagnostic that does not name the names file and a line");
  const std::size_t digits_end = line.find(": ", diagnostic_start.size());
  check(digits_end != std::string::npos && digits_end > diagnostic_start.size(), "a diagnostic without a line number");
  std::size_t number = 0;
  for (std::size_t i = diagnostic_start.size(); i < digits_end; ++i) {
    check(line[i] >= '0' && line[i] <= '9', "a line number that is not decimal digits");
    number = number * 10 + static_cast<std::size_t>(line[i] - '0');
  }
  check(line.ends_with('.') && line.size() > digits_end + 3, "a diagnostic without a problem and a full stop");
  check(std::none_of(line.begin(), line.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; }),
        "a control character inside the diagnostic line");
  return number;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzharness::enter_private_folder("/tmp/qsm-fuzz-names-XXXXXX");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return -1;
  const std::size_t n = data[0] % 9u;
  const std::string_view file(reinterpret_cast<const char*>(data) + 1, size - 1);
  fuzzharness::empty_folder();
  fuzzharness::write_whole(std::string(names_file), file);

  std::vector<std::string> names;
  testsupport::Capture console;
  const auto end = testsupport::run_until_end(
      [&] { names = driver::read_names(std::string(names_file), static_cast<std::int32_t>(n)); });
  check(console.out.empty() && console.err.empty(), "the read wrote to the console");
  check(fuzzharness::folder() == fuzzharness::Tree{{std::string(names_file), std::string(file)}},
        "the read changed the names file or made another file");

  const Expected expected = model(file, n);
  if (end) {
    check(end->status == 8 && end->diagnosed && end->lines.size() == 1,
          "a failed read without exactly one diagnostic line of status 8");
    const std::size_t line = diagnostic_line(end->lines.front());
    check(expected.fault_line != 0, "a names file the model accepts was refused");
    if (line != expected.fault_line) {
      std::fprintf(stderr, "the read names line %zu, the model's first fault is on line %zu\n", line,
                   expected.fault_line);
      fuzzharness::fault_found("the diagnostic names another line than the first fault");
    }
    return 0;
  }
  check(names.size() == n, "the read returned another number of names than n");
  for (std::size_t i = 0; i < names.size(); ++i) {
    check(acceptable(names[i]), "a returned name is empty, too long, not UTF-8 or holds a control character");
    check(std::find(names.begin(), names.begin() + static_cast<std::ptrdiff_t>(i), names[i]) ==
              names.begin() + static_cast<std::ptrdiff_t>(i),
          "a returned name is repeated");
  }
  check(expected.fault_line == 0, "a names file the model refuses was accepted");
  check(names == expected.names, "the names returned are not the lines of the file");
  return 0;
}
