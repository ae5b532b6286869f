// Fuzz target of the free-format reader: item kinds and buffer sizes from the first bytes, the channel's bytes after them.
//
// Input layout: byte 0 chooses the record buffer size (1..16), byte 1 the most
// bytes the channel hands out per call (1..8), byte 2 the number of items
// (0..15), then one byte per item; the rest are the channel's bytes. Every
// input is read twice, once through the tiny buffer and once through the
// default one, and both reads must end alike: the buffer may never show.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/capture.hpp"
#include "support/memory_source.hpp"
#include "textio/readvalues.hpp"
#include "textio/records.hpp"

namespace {

struct Outcome {
  std::vector<std::uint64_t> numbers;
  std::vector<std::string> texts;
  std::optional<diagnostics::RunEnd> end;
};

// Item byte % 5: 0 integer, 1 double, 2 text of 70, 3 text of 1..8, 4 End and
// the Begin of a new read.
Outcome read_all(std::string_view items, std::string_view bytes, std::size_t buffer_size, std::size_t max_read) {
  testsupport::MemorySource source{std::string(bytes), 111, max_read};
  textio::RecordSource records(source, buffer_size);
  Outcome out;
  out.numbers.assign(items.size(), 0x5a5a5a5a5a5a5a5a);
  out.texts.assign(items.size(), std::string());
  out.end = testsupport::run_until_end([&] {
    std::optional<textio::readvalues> read;
    read.emplace(records);
    for (std::size_t k = 0; k < items.size(); ++k) {
      const unsigned char item = static_cast<unsigned char>(items[k]);
      switch (item % 5) {
        case 0: {
          auto value = static_cast<std::int32_t>(out.numbers[k]);
          read->integer(value);
          out.numbers[k] = static_cast<std::uint32_t>(value);
          break;
        }
        case 1: {
          double value = std::bit_cast<double>(out.numbers[k]);
          read->real(value);
          out.numbers[k] = std::bit_cast<std::uint64_t>(value);
          break;
        }
        case 4:
          read->end();
          read.emplace(records);
          break;
        default:
          out.texts[k].assign(item % 5 == 2 ? 70 : 1 + item / 5 % 8, '#');
          read->text(out.texts[k]);
          break;
      }
    }
    read->end();
  });
  return out;
}

bool same(const Outcome& a, const Outcome& b) {
  if (a.numbers != b.numbers || a.texts != b.texts || a.end.has_value() != b.end.has_value()) return false;
  return !a.end || (a.end->status == b.end->status && a.end->lines == b.end->lines);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const std::size_t buffer_size = 1 + data[0] % 16;
  const std::size_t max_read = 1 + data[1] % 8;
  const std::size_t count = data[2] % 16;
  if (size < 3 + count) return 0;
  const std::string_view all(reinterpret_cast<const char*>(data), size);
  const std::string_view items = all.substr(3, count);
  const std::string_view bytes = all.substr(3 + count);

  const Outcome tiny = read_all(items, bytes, buffer_size, max_read);
  const Outcome plain = read_all(items, bytes, textio::RecordSource::default_buffer_size, 1 << 20);
  if (!same(tiny, plain)) __builtin_trap();
  // Every ending of a read is a diagnostic of the reader with its level.
  if (tiny.end) {
    const int status = tiny.end->status;
    if (tiny.end->lines.empty() || (status != 4 && status != 8 && status != 12)) __builtin_trap();
  }
  return 0;
}
