// The free-format reader on matrix lists: bytes per second for one long line and for one pair per line.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "diagnostics/runend.hpp"
#include "textio/readvalues.hpp"
#include "textio/records.hpp"
#include "textio/source.hpp"
#include "textio/writevalues.hpp"

namespace {

// The channel's bytes from memory, handed out as a file channel would.
class MemoryBytes final : public textio::ByteSource {
 public:
  explicit MemoryBytes(const std::string& bytes) : bytes_(bytes) {}
  std::size_t read_some(std::span<char> out) override {
    const std::size_t n = std::min(out.size(), bytes_.size() - pos_);
    std::copy_n(bytes_.data() + pos_, n, out.data());
    pos_ += n;
    return n;
  }
  int channel_number() const override { return 111; }

 private:
  const std::string& bytes_;
  std::size_t pos_ = 0;
};

// A matrix list as the writer writes it: pair index, then a value of 16
// significant digits (similarity measures of a few units to a few hundred),
// either all pairs on one line or one pair per line.
std::string matrix_list(std::int32_t pairs, bool one_line) {
  std::uint64_t state = 0x9e3779b97f4a7c15u;
  std::string text;
  char number[textio::max_double_text];
  for (std::int32_t k = 1; k <= pairs; ++k) {
    state = state * 6364136223846793005u + 1442695040888963407u;
    const double value = static_cast<double>(state >> 11) * 0x1p-53 * 300.0;
    text += ' ';
    text += std::to_string(k);
    text += ' ';
    text.append(number, textio::format_double(value, number));
    if (!one_line) text += "\r\n";
  }
  if (one_line) text += "\r\n";
  return text;
}

void read_list(benchmark::State& state, bool one_line) {
  const auto pairs = static_cast<std::int32_t>(state.range(0));
  const std::string text = matrix_list(pairs, one_line);
  std::vector<double> z(static_cast<std::size_t>(pairs));
  for (auto _ : state) {
    MemoryBytes bytes(text);
    textio::RecordSource records(bytes);
    textio::readvalues read(records);
    for (std::int32_t pair = 0; pair < pairs; ++pair) {
      std::int32_t k = 0;
      read.integer(k);
      read.real(z[static_cast<std::size_t>(k - 1)]);
    }
    read.end();
    benchmark::DoNotOptimize(z.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}

void matrix_list_one_line(benchmark::State& state) { read_list(state, true); }
void matrix_list_pair_per_line(benchmark::State& state) { read_list(state, false); }

// 11476 pairs: the complete triangle of order 151; 400000 pairs: about 10 MB.
BENCHMARK(matrix_list_one_line)->Arg(11476)->Arg(400000)->Unit(benchmark::kMillisecond);
BENCHMARK(matrix_list_pair_per_line)->Arg(11476)->Arg(400000)->Unit(benchmark::kMillisecond);

}  // namespace
