// The reader's range limits against the whole-record reader's, whose limits come from <limits> and exact decimals.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "fuzz/oracle_readvalues.hpp"
#include "support/capture.hpp"
#include "support/memory_source.hpp"
#include "textio/readvalues.hpp"
#include "textio/records.hpp"

namespace {

// A read of one item: the bits it stored, or the diagnostic it ended with.
struct Outcome {
  std::uint64_t bits = 0;
  std::optional<diagnostics::RunEnd> end;
};

template <typename Records, typename Reader>
Outcome read_one(const std::string& token, bool integer) {
  testsupport::MemorySource bytes(token);
  Records records(bytes, 1 << 16);
  Outcome out;
  out.end = testsupport::run_until_end([&] {
    Reader read(records);
    if (integer) {
      std::int32_t value = 0;
      read.integer(value);
      out.bits = static_cast<std::uint32_t>(value);
    } else {
      double value = 0.0;
      read.real(value);
      out.bits = std::bit_cast<std::uint64_t>(value);
    }
    read.end();
  });
  return out;
}

void expect_same(const std::string& token, bool integer) {
  const Outcome windowed = read_one<textio::RecordSource, textio::readvalues>(token, integer);
  const Outcome whole = read_one<oracle::RecordSource, oracle::readvalues>(token, integer);
  ASSERT_EQ(windowed.end.has_value(), whole.end.has_value()) << token;
  if (windowed.end) {
    EXPECT_EQ(windowed.end->status, whole.end->status) << token;
    EXPECT_EQ(windowed.end->lines, whole.end->lines) << token;
  } else {
    EXPECT_EQ(windowed.bits, whole.bits) << token;
  }
}

// The 17-digit significand s written as d.dddd...e(exponent + 16) and in
// other spellings that read the same digits: all digits before the point,
// zeros in front, dropped digits after the seventeenth, a sign.
std::vector<std::string> spellings(std::uint64_t s, int exponent) {
  const std::string digits = std::to_string(s);
  const std::string point = digits.substr(0, 1) + "." + digits.substr(1);
  return {point + "e" + std::to_string(exponent + 16),
          digits + "e" + std::to_string(exponent),
          "0." + digits + "D" + std::to_string(exponent + 17),
          "-" + point + "99999e" + std::to_string(exponent + 16),
          "+00" + point + "00000000001E+" + std::to_string(exponent + 16),
          point + "1" + std::to_string(exponent + 16)};
}

// Around the limits of the double range: the largest double is
// 1.7976931348623157081...e308 and the smallest subnormal
// 4.9406564584124654417...e-324.
TEST(ReaderLimits, DoubleRangeAgreesWithExactDecimals) {
  for (std::int64_t step = -3; step <= 3; ++step) {
    for (const std::string& token : spellings(17976931348623157u + static_cast<std::uint64_t>(step), 292)) {
      expect_same(token, false);
    }
    for (const std::string& token : spellings(49406564584124654u + static_cast<std::uint64_t>(step), -340)) {
      expect_same(token, false);
    }
  }
  for (const char* token : {"1.8e308", "1.79e308", "1e309", "2e-324", "4.9e-324", "4.95e-324", "5e-324", "1e-325",
                            "0.0000000000000000000000000000001e-293", "179769313486231580000e288"}) {
    expect_same(token, false);
  }
}

TEST(ReaderLimits, IntegerRangeAgreesWithLimits) {
  for (const char* token : {"2147483647", "2147483648", "-2147483648", "-2147483649", "+-02147483648", "0-2147483647",
                            "9999999999", "-9999999999", "00000000002147483647", "10000000000", "4294967296"}) {
    expect_same(token, true);
  }
}

}  // namespace
