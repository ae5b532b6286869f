// Reads the numbers of the classic files with the program's own reader, as bit patterns, for the exports' oracle.
//
//   qsm_report_values matrix FILE       the matrix list: "k <hex>" per pair
//   qsm_report_values report FILE       the same, then "E i <hex>" per eigenvalue
//   qsm_report_values as-written HEX... for each double, the value a report
//                                       line holds for it: its free-format
//                                       text read back by the same reader
// Bit patterns are 16 hexadecimal digits. A failure of the reader is printed
// as its diagnostic, with status 1.
#include <array>
#include <bit>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "diagnostics/runend.hpp"
#include "driver/matrixfile.hpp"
#include "driver/rundata.hpp"
#include "support/capture.hpp"
#include "support/memory_source.hpp"
#include "textio/datafile.hpp"
#include "textio/readvalues.hpp"
#include "textio/records.hpp"
#include "textio/writevalues.hpp"

namespace {

void print_bits(const char* prefix, long long index, double value) {
  std::printf("%s%lld %016" PRIx64 "\n", prefix, index, std::bit_cast<std::uint64_t>(value));
}

void read_classic_file(const char* path, bool with_eigenvalues) {
  driver::RunData data;
  textio::DataFile file(111);
  file.open(path, platform::PipeEnd::reader, platform::Creation::existing_for_reading);
  textio::RecordSource records(file);
  driver::read_matrix_head(records, data);
  driver::read_matrix_list(records, data);
  for (std::int32_t k = 1; k <= data.m; ++k) print_bits("", k, data.z[static_cast<std::size_t>(k - 1)]);
  if (!with_eigenvalues) return;
  // The three heading lines, each one text value.
  for (int line = 0; line < 3; ++line) {
    std::array<char, 80> heading{};
    textio::readvalues read(records);
    read.text(heading);
    read.end();
  }
  textio::readvalues read(records);
  for (std::int32_t i = 1; i <= data.n; ++i) {
    std::int32_t index = 0;
    double value = 0.0;
    read.integer(index);
    read.real(value);
    print_bits("E ", index, value);
  }
  read.end();
}

// The free-format text of x, read back by the reader.
double as_written(double x) {
  std::array<char, textio::max_double_text> text{};
  const std::size_t length = textio::format_double(x, text.data());
  testsupport::MemorySource source(std::string(text.data(), length) + "\r\n");
  textio::RecordSource records(source);
  double value = 0.0;
  textio::readvalues read(records);
  read.real(value);
  read.end();
  return value;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const std::string_view mode = argv[1];
  testsupport::Capture console;  // a diagnostic's lines arrive in the RunEnd
  const std::optional<diagnostics::RunEnd> end = testsupport::run_until_end([&] {
    if (mode == "matrix" || mode == "report") {
      if (argc != 3) std::exit(2);
      read_classic_file(argv[2], mode == "report");
    } else if (mode == "as-written") {
      for (int i = 2; i < argc; ++i) {
        const std::uint64_t bits = std::strtoull(argv[i], nullptr, 16);
        print_bits("", i - 1, as_written(std::bit_cast<double>(bits)));
      }
    } else {
      std::exit(2);
    }
  });
  if (end) {
    for (const std::string& line : end->lines) std::fprintf(stderr, "%s\n", line.c_str());
    return 1;
  }
  return 0;
}
