// Fuzz target of the readers of an input named on the command line: square CSV tables and .npy arrays.
//
// Input layout: byte 0 chooses the reader (bit 0: .npy, else CSV), the
// decimal mark of a CSV (bits 1-2: detected, point, comma) and the most bytes
// the source hands out per call (bits 3-5: 1..8); the rest is the file. A CSV
// is read twice, in reads of that size and whole, and both must end alike:
// the values, the names and the diagnostic byte for byte. Every read that
// succeeds has handed every element of its order exactly once (a triangle for
// a packed array), inside the matrix; every failure is one diagnostic line
// with status 8 or 12.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "diagnostics/runend.hpp"
#include "support/memory_source.hpp"
#include "textio/npy_read.hpp"
#include "textio/square_csv.hpp"

namespace {

class Checked final : public textio::SquareValues {
 public:
  std::string order(std::int64_t order, textio::ValueOrder how) override {
    if (order < 1 || order > 64) return "order outside 1 to 64";
    n = order;
    packed = how == textio::ValueOrder::packed;
    seen.assign(static_cast<std::size_t>(n * n), 0);
    return {};
  }
  std::string value(std::int64_t row, std::int64_t column, double x) override {
    if (row < 0 || column < 0 || row >= n || column >= n) __builtin_trap();
    if (packed && row > column) __builtin_trap();
    if (++seen[static_cast<std::size_t>(row * n + column)] > 1) __builtin_trap();
    trace += std::to_string(row) + "," + std::to_string(column) + "=" + std::to_string(x) + ";";
    return x == 7777.0 ? "refused" : "";
  }
  void complete() const {
    for (std::int64_t row = 0; row < n; ++row) {
      for (std::int64_t column = packed ? row : 0; column < n; ++column) {
        if (seen[static_cast<std::size_t>(row * n + column)] != 1) __builtin_trap();
      }
    }
  }

  std::int64_t n = 0;
  bool packed = false;
  std::vector<int> seen;
  std::string trace;
};

struct Outcome {
  std::string trace;
  std::vector<std::string> names;
  std::optional<diagnostics::RunEnd> end;
};

void check_end(const diagnostics::RunEnd& end) {
  if (end.lines.size() != 1 || (end.status != 8 && end.status != 12)) __builtin_trap();
}

Outcome read(std::string_view file, bool npy, char decimal, std::size_t max_read) {
  testsupport::MemorySource source{std::string(file), 111, max_read};
  Checked values;
  Outcome outcome;
  try {
    if (npy) {
      textio::read_npy(source, "in.npy", values);
    } else {
      textio::CsvSettings settings;
      settings.decimal = decimal;
      outcome.names = textio::read_square_csv(source, "in.csv", settings, values).names;
      if (!outcome.names.empty() && static_cast<std::int64_t>(outcome.names.size()) != values.n) __builtin_trap();
    }
    values.complete();
  } catch (const diagnostics::RunEnd& end) {
    check_end(end);
    outcome.end = end;
  }
  outcome.trace = values.trace;
  return outcome;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const bool npy = (data[0] & 1) != 0;
  const char marks[] = {0, '.', ',', 0};
  const char decimal = marks[(data[0] >> 1) & 3];
  const std::size_t max_read = 1 + ((data[0] >> 3) & 7);
  const std::string_view file(reinterpret_cast<const char*>(data) + 1, size - 1);
  const Outcome small = read(file, npy, decimal, max_read);
  const Outcome whole = read(file, npy, decimal, 1 << 20);
  if (small.trace != whole.trace || small.names != whole.names || small.end.has_value() != whole.end.has_value()) {
    __builtin_trap();
  }
  if (small.end && (small.end->lines != whole.end->lines || small.end->status != whole.end->status)) __builtin_trap();
  return 0;
}
