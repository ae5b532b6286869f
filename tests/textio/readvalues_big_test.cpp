// The free-format reader on inputs far larger than its window: a gigabyte token, a 100 MB matrix list, in bounded
// memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/capture.hpp"
#include "textio/readvalues.hpp"
#include "textio/records.hpp"
#include "textio/source.hpp"

// The memory of a run is measured in a child process: POSIX only.
#if !defined(_WIN32)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using textio::readvalues;
using textio::RecordSource;

constexpr std::size_t cap = textio::shown_text_cap;

// The channel's bytes made as they are read: a head, then count bytes that
// repeat a pattern, then a tail. The body is never held whole.
class PatternSource final : public textio::ByteSource {
 public:
  PatternSource(std::string head, const std::string& pattern, std::uint64_t count, std::string tail)
      : head_(std::move(head)), tail_(std::move(tail)), count_(count), period_(pattern.size()) {
    while (block_.size() < (std::size_t{1} << 16) + period_) block_ += pattern;
  }

  std::size_t read_some(std::span<char> out) override {
    std::size_t n = 0;
    while (n < out.size()) {
      const std::string_view piece = next_piece();
      if (piece.empty()) break;
      const std::size_t take = std::min(piece.size(), out.size() - n);
      std::copy_n(piece.data(), take, out.data() + n);
      n += take;
      pos_ += take;
    }
    return n;
  }
  int channel_number() const override { return 111; }

 private:
  std::string_view next_piece() const {
    if (pos_ < head_.size()) return std::string_view(head_).substr(static_cast<std::size_t>(pos_));
    const std::uint64_t in_body = pos_ - head_.size();
    if (in_body < count_) {
      const auto offset = static_cast<std::size_t>(in_body % period_);
      const std::uint64_t left = count_ - in_body;
      return std::string_view(block_).substr(
          offset, static_cast<std::size_t>(std::min<std::uint64_t>(left, block_.size() - offset)));
    }
    const std::uint64_t in_tail = in_body - count_;
    return in_tail < tail_.size() ? std::string_view(tail_).substr(static_cast<std::size_t>(in_tail))
                                  : std::string_view{};
  }

  std::string head_;
  std::string tail_;
  std::uint64_t count_;
  std::size_t period_;
  std::string block_;
  std::uint64_t pos_ = 0;
};

// The text of the value of pair k: 13 to 16 significant digits in the fixed
// form, every seventh in the exponent form, every eleventh negative.
std::string value_text(std::uint64_t k) {
  std::uint64_t x = k * 0x9E3779B97F4A7C15u;
  x ^= x >> 29;
  std::string text = (k % 11 == 0) ? "-" : "";
  char digits[24];
  const std::uint64_t whole = x % 300;
  const std::uint64_t fraction = (x >> 16) % 10000000000000u;
  text.append(digits, std::to_chars(digits, digits + sizeof digits, whole).ptr);
  text += '.';
  const std::string f = std::to_string(fraction);
  text.append(13 - f.size(), '0');
  text += f;
  if (k % 7 == 0) {
    text += "E-";
    text.append(digits, std::to_chars(digits, digits + sizeof digits, x % 40).ptr);
  }
  return text;
}

// A matrix list on one line, made pair by pair as it is read: " k value".
class MatrixListSource final : public textio::ByteSource {
 public:
  explicit MatrixListSource(std::uint64_t pairs) : pairs_(pairs) {}

  std::size_t read_some(std::span<char> out) override {
    std::size_t n = 0;
    while (n < out.size()) {
      if (at_ == pending_.size()) {
        pending_.clear();
        at_ = 0;
        while (pending_.size() < 4096 && next_ <= pairs_) {
          pending_ += ' ' + std::to_string(next_) + ' ' + value_text(next_);
          ++next_;
        }
        if (next_ > pairs_ && !ended_) {
          pending_ += "\r\n";
          ended_ = true;
        }
        if (pending_.empty()) break;
      }
      const std::size_t take = std::min(pending_.size() - at_, out.size() - n);
      std::copy_n(pending_.data() + at_, take, out.data() + n);
      n += take;
      at_ += take;
      bytes_ += take;
    }
    return n;
  }
  int channel_number() const override { return 111; }
  std::uint64_t bytes() const { return bytes_; }

 private:
  std::uint64_t pairs_;
  std::uint64_t next_ = 1;
  bool ended_ = false;
  std::string pending_;
  std::size_t at_ = 0;
  std::uint64_t bytes_ = 0;
};

std::string joined(const std::optional<diagnostics::RunEnd>& end) {
  if (!end) return "no end";
  std::string text = std::to_string(end->status);
  for (const std::string& line : end->lines) text += "\n" + line;
  return text;
}

// What a body run in a child process reported, and how far the child's peak
// resident memory rose while it ran. The child starts from the test process
// as it is, so nothing the parent ever held counts.
struct Measured {
  long growth_kib = -1;
  std::string report;
};

template <typename Body>
Measured in_child(Body body) {
  int fds[2];
  if (pipe(fds) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    const std::string report = body();
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    const std::string out = std::to_string(after.ru_maxrss - before.ru_maxrss) + "\n" + report;
    for (std::size_t done = 0; done < out.size();) {
      const ssize_t n = write(fds[1], out.data() + done, out.size() - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    _exit(0);
  }
  close(fds[1]);
  std::string got;
  char buffer[1 << 16];
  for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) got.append(buffer, static_cast<std::size_t>(n));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  Measured out;
  const std::size_t newline = got.find('\n');
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || newline == std::string::npos) return out;
  out.growth_kib = std::stol(got.substr(0, newline));
  out.report = got.substr(newline + 1);
  return out;
}

// The sanitizers' allocator holds freed memory back, which makes resident sizes
// meaningless, and runs a gigabyte a minute long: these runs are for plain builds.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool sanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool sanitized = true;
#else
constexpr bool sanitized = false;
#endif
#else
constexpr bool sanitized = false;
#endif

// Far above what the window and the few capped copies of a diagnostic take,
// far below the gigabyte that holding a whole record would take.
constexpr long bound_kib = 32 * 1024;

// The measurement itself sees memory that a child takes: 256 MiB touched
// show as at least 200 MiB of growth. Without this the bounds below could
// pass on a measurement that never moves.
TEST(ReaderBoundedMemory, MeasurementSeesGrowth) {
  if (sanitized) GTEST_SKIP() << "sanitized build";
  const Measured m = in_child([] {
    std::vector<char> held(std::size_t{256} << 20, 1);
    return std::to_string(held[held.size() / 2]);
  });
  EXPECT_EQ(m.report, "1");
  RecordProperty("growth_kib", std::to_string(m.growth_kib));
  EXPECT_GE(m.growth_kib, 200 * 1024);
}

// Tokens of a gigabyte of digits, read as integers and as reals. The values
// depend on the last characters and on the count of all digits, so they show
// that the whole token was taken; the diagnostics name the first characters
// only; the memory stays bounded.
TEST(ReaderBoundedMemory, GigabyteTokensOfDigits) {
  if (sanitized) GTEST_SKIP() << "sanitized build";
  constexpr std::uint64_t gigabyte = std::uint64_t{1} << 30;
  const std::string digits = "1234567890";
  std::string head_of_token;
  while (head_of_token.size() < cap) head_of_token += digits;
  head_of_token.resize(cap);
  const std::string unit = " (unit=111).";
  double big = 0.0;
  const std::string big_text = "1.2345678901234567e33";
  std::from_chars(big_text.data(), big_text.data() + big_text.size(), big);
  char big_bits[24];
  *std::to_chars(big_bits, big_bits + sizeof big_bits, std::bit_cast<std::uint64_t>(big), 16).ptr = '\0';

  struct Case {
    bool integer;
    std::string pattern;
    std::string tail;
    std::string report;  // status and diagnostic lines, or the values
    const char* reason;
  };
  const Case cases[] = {
      {true, "0", "42 7\n", "no end\n42 7", "a gigabyte of leading zeros, then the value"},
      {true, digits, " 7\n",
       "8\nInteger*1, integer*2 or integer*4 number (" + head_of_token + "...)is out of range" + unit,
       "171 for a gigabyte of digits"},
      {false, digits, "e-1073741790 7\n", std::string("no end\n") + big_bits + " 7",
       "every dropped digit counts: 0.12345678901234567 x 10^(2^30 - 1073741790)"},
      {false, digits, " 7\n", "8\nReal number (" + head_of_token + "...)is out of range" + unit,
       "176 for a gigabyte of digits"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    const Measured m = in_child([&] {
      PatternSource bytes(" ", c.pattern, gigabyte, c.tail);
      RecordSource records(bytes);
      std::int32_t integer = -77;
      double real = -77.0;
      std::int32_t next = -77;
      const auto end = testsupport::run_until_end([&] {
        readvalues read(records);
        if (c.integer) {
          read.integer(integer);
        } else {
          read.real(real);
        }
        read.integer(next);
        read.end();
      });
      if (end) return joined(end);
      char bits[24];
      *std::to_chars(bits, bits + sizeof bits, std::bit_cast<std::uint64_t>(real), 16).ptr = '\0';
      return "no end\n" + (c.integer ? std::to_string(integer) : std::string(bits)) + " " + std::to_string(next);
    });
    EXPECT_TRUE(m.report == c.report) << "report of " << m.report.size() << " characters begins "
                                      << m.report.substr(0, 120);
    RecordProperty(std::string("growth_kib_") + (c.integer ? "integer_" : "real_") + std::to_string(&c - cases),
                   std::to_string(m.growth_kib));
    EXPECT_GE(m.growth_kib, 0);
    EXPECT_LT(m.growth_kib, bound_kib);
  }
}

// A matrix list of 100 MB on a single line: every pair read as the text says,
// in bounded memory.
TEST(ReaderBoundedMemory, HundredMegabyteMatrixListOnOneLine) {
  if (sanitized) GTEST_SKIP() << "sanitized build";
  constexpr std::uint64_t pairs = 4'200'000;
  const Measured m = in_child([&] {
    MatrixListSource bytes(pairs);
    RecordSource records(bytes);
    std::uint64_t wrong = 0;
    std::string first_wrong;
    const auto end = testsupport::run_until_end([&] {
      readvalues read(records);
      for (std::uint64_t k = 1; k <= pairs; ++k) {
        std::int32_t index = 0;
        double value = 0.0;
        read.integer(index);
        read.real(value);
        const std::string text = value_text(k);
        double expected = 0.0;
        std::from_chars(text.data(), text.data() + text.size(), expected);
        if (static_cast<std::uint64_t>(index) != k ||
            std::bit_cast<std::uint64_t>(value) != std::bit_cast<std::uint64_t>(expected)) {
          if (wrong++ == 0) first_wrong = std::to_string(k) + " " + text;
        }
      }
      read.end();
    });
    return joined(end) + "\n" + std::to_string(wrong) + " wrong " + first_wrong + "\n" + std::to_string(bytes.bytes());
  });
  const std::size_t last = m.report.rfind('\n');
  ASSERT_NE(last, std::string::npos) << m.report;
  EXPECT_EQ(m.report.substr(0, last), "no end\n0 wrong ");
  EXPECT_GE(std::stoull(m.report.substr(last + 1)), std::uint64_t{100'000'000});
  RecordProperty("growth_kib", std::to_string(m.growth_kib));
  EXPECT_GE(m.growth_kib, 0);
  EXPECT_LT(m.growth_kib, bound_kib);
}

// A bad character 2 GiB into its record: the position line counts it exactly,
// the record is shown cut, and no marker line follows, since the character is
// not among those shown (a marker there would be 2 GiB of blanks).
TEST(ReaderBoundedMemory, BadCharacterBeyondTwoGigabytes) {
  if (sanitized) GTEST_SKIP() << "sanitized build";
  constexpr std::uint64_t blanks = (std::uint64_t{1} << 31) + 5;
  const std::string want =
      "4\nInvalid decimal character x was detected (unit=111).\n"
      "(the relative position causing an error in a record = 2147483655 )\n" +
      std::string(cap, ' ') + "...";
  const Measured m = in_child([&] {
    PatternSource bytes("", " ", blanks, "1x5\n");
    RecordSource records(bytes);
    std::int32_t value = 0;
    return joined(testsupport::run_until_end([&] {
      readvalues read(records);
      read.integer(value);
      read.end();
    }));
  });
  EXPECT_TRUE(m.report == want) << "report of " << m.report.size() << " characters begins " << m.report.substr(0, 160);
  EXPECT_GE(m.growth_kib, 0);
  EXPECT_LT(m.growth_kib, bound_kib);
}

}  // namespace

#endif
