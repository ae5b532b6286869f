// Fuzz target of the free-format reader: item kinds and window sizes from the first bytes, the channel's bytes after
// them.
//
// Input layout: byte 0 chooses the record window size (1..64), byte 1 the
// most bytes the channel hands out per call (1..8), byte 2 the number of items
// (0..15), then one byte per item; the rest are the channel's bytes. Every
// input is read three times: through the small window, through the default
// one, and by the whole-record reader kept as the oracle. All three must end
// alike, values and diagnostics byte for byte: neither the window nor the
// streaming may ever show.
#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "oracle_readvalues.hpp"
#include "support/capture.hpp"
#include "support/memory_source.hpp"
#include "textio/lines80.hpp"
#include "textio/readvalues.hpp"
#include "textio/records.hpp"

namespace {

struct Outcome {
  std::vector<std::uint64_t> numbers;
  std::vector<std::string> texts;
  std::vector<bool> stored;
  std::optional<diagnostics::RunEnd> end;
};

// Item byte % 6: 0 integer, 1 double, 2 text of 70, 3 text of 1..8, 4 End and
// the Begin of a new read, 5 End, a title line and the Begin of a new read.
template <typename Records, typename Reader, typename Title>
Outcome read_all(std::string_view items, Records& records, Title title) {
  Outcome out;
  out.numbers.assign(items.size(), 0x5a5a5a5a5a5a5a5a);
  out.texts.assign(items.size(), std::string());
  out.stored.assign(items.size(), false);
  out.end = testsupport::run_until_end([&] {
    std::optional<Reader> read;
    read.emplace(records);
    for (std::size_t k = 0; k < items.size(); ++k) {
      const unsigned char item = static_cast<unsigned char>(items[k]);
      switch (item % 6) {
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
        case 5:
          read->end();
          out.texts[k].assign(textio::title_length, '#');
          title(records, out.texts[k]);
          read.emplace(records);
          break;
        default:
          out.texts[k].assign(item % 6 == 2 ? 70 : 1 + item / 6 % 8, '#');
          read->text(out.texts[k]);
          break;
      }
      if (item % 6 < 4) out.stored[k] = read->stored();
    }
    read->end();
  });
  return out;
}

Outcome read_windowed(std::string_view items, std::string_view bytes, std::size_t window, std::size_t max_read) {
  testsupport::MemorySource source{std::string(bytes), 111, max_read};
  textio::RecordSource records(source, window);
  return read_all<textio::RecordSource, textio::readvalues>(
      items, records, [](textio::RecordSource& r, std::string& field) {
        textio::readline80(r, std::span<char, textio::title_length>(field.data(), textio::title_length));
      });
}

// The title line as it always was: the first 80 characters of the next record.
Outcome read_oracle(std::string_view items, std::string_view bytes) {
  testsupport::MemorySource source{std::string(bytes), 111, 1 << 20};
  oracle::RecordSource records(source, 1 << 16);
  return read_all<oracle::RecordSource, oracle::readvalues>(
      items, records, [](oracle::RecordSource& r, std::string& field) {
        if (!r.next()) diagnostics::runfail(diagnostics::Diag::endfile, r.channel_number());
        const std::string_view record = r.record().substr(0, textio::title_length);
        std::fill(std::copy(record.begin(), record.end(), field.begin()), field.end(), ' ');
      });
}

bool same(const Outcome& a, const Outcome& b) {
  if (a.numbers != b.numbers || a.texts != b.texts || a.stored != b.stored || a.end.has_value() != b.end.has_value()) {
    return false;
  }
  return !a.end || (a.end->status == b.end->status && a.end->lines == b.end->lines);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const std::size_t window = 1 + data[0] % 64;
  const std::size_t max_read = 1 + data[1] % 8;
  const std::size_t count = data[2] % 16;
  if (size < 3 + count) return 0;
  const std::string_view all(reinterpret_cast<const char*>(data), size);
  const std::string_view items = all.substr(3, count);
  const std::string_view bytes = all.substr(3 + count);

  const Outcome small = read_windowed(items, bytes, window, max_read);
  const Outcome plain = read_windowed(items, bytes, textio::RecordSource::default_buffer_size, 1 << 20);
  const Outcome oracle = read_oracle(items, bytes);
  if (!same(small, plain) || !same(plain, oracle)) __builtin_trap();
  // Every ending of a read is a diagnostic of the reader with its level.
  if (small.end) {
    const int status = small.end->status;
    if (small.end->lines.empty() || (status != 4 && status != 8 && status != 12)) __builtin_trap();
  }
  return 0;
}
