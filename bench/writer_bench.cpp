// The free-format writer on matrix lists: bytes per second of one list written to a sink that keeps nothing.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "textio/sink.hpp"
#include "textio/writevalues.hpp"

namespace {

class NullSink final : public textio::RecordSink {
 public:
  void put(std::string_view bytes) override { size += bytes.size(); }
  std::size_t size = 0;
};

// Values of a refined similarity matrix (a few hundredths to a few hundred)
// or of an index matrix (0 to 1), from a fixed stream.
std::vector<double> values(std::int32_t pairs, double scale) {
  std::uint64_t state = 0x9e3779b97f4a7c15u;
  std::vector<double> v(static_cast<std::size_t>(pairs));
  for (double& x : v) {
    state = state * 6364136223846793005u + 1442695040888963407u;
    x = static_cast<double>(state >> 11) * 0x1p-53 * scale;
  }
  return v;
}

void write_list(benchmark::State& state, double scale) {
  const auto pairs = static_cast<std::int32_t>(state.range(0));
  const std::vector<double> v = values(pairs, scale);
  std::size_t bytes = 0;
  for (auto _ : state) {
    NullSink sink;
    textio::writevalues list(sink);
    for (std::int32_t k = 1; k <= pairs; ++k) {
      list.integer(k);
      list.real(v[static_cast<std::size_t>(k - 1)]);
    }
    list.end();
    bytes = sink.size;
    benchmark::DoNotOptimize(bytes);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(bytes));
  state.counters["ns_per_value"] =
      benchmark::Counter(static_cast<double>(pairs) * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Only the text of doubles, no record assembly.
void format_only(benchmark::State& state) {
  const std::vector<double> v = values(100000, 300.0);
  char text[textio::max_double_text];
  std::size_t total = 0;
  for (auto _ : state) {
    for (const double x : v) total += textio::format_double(x, text);
    benchmark::DoNotOptimize(total);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * 100000);
}

void similarity_values(benchmark::State& state) { write_list(state, 300.0); }
void index_values(benchmark::State& state) { write_list(state, 1.0); }

// 11476 pairs: the complete triangle of order 151; 500500: order 1000.
BENCHMARK(similarity_values)->Arg(11476)->Arg(500500)->Unit(benchmark::kMillisecond);
BENCHMARK(index_values)->Arg(11476)->Arg(500500)->Unit(benchmark::kMillisecond);
BENCHMARK(format_only)->Unit(benchmark::kMillisecond);

}  // namespace
