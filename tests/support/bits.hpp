// Test support: doubles as bit patterns, for exact comparisons that show the bits on failure.
#pragma once

#include <bit>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

namespace testsupport {

inline std::uint64_t bits(double x) { return std::bit_cast<std::uint64_t>(x); }
inline double from_bits(std::uint64_t b) { return std::bit_cast<double>(b); }

inline constexpr double inf = std::numeric_limits<double>::infinity();
inline constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// The bit pattern of x in hex, "0x" and 16 digits.
inline std::string hex(double x) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "0x%016llx", static_cast<unsigned long long>(bits(x)));
  return buf;
}

// The bit patterns of v in hex, one word each, so that an expectation on the
// whole vector compares every bit (NaN payloads and signed zeros included).
inline std::string hex(const std::vector<double>& v) {
  std::string s;
  char buf[24];
  for (double x : v) {
    std::snprintf(buf, sizeof buf, "%016llx ", static_cast<unsigned long long>(bits(x)));
    s += buf;
  }
  return s;
}

}  // namespace testsupport
