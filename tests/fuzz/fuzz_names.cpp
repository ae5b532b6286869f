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
#include <string>
#include <string_view>
#include <vector>

#include "driver/namesfile.hpp"
#include "harness.hpp"
#include "names_model.hpp"
#include "support/capture.hpp"

namespace {

using fuzzharness::check;
using namesmodel::acceptable;

constexpr std::string_view names_file = "names.txt";
constexpr std::string_view diagnostic_start = "The names file names.txt, line ";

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

  const namesmodel::Expected expected = namesmodel::model(file, n);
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
