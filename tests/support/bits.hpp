// Test support: doubles as bit patterns, for exact comparisons that show the bits on failure.
#pragma once

#include <bit>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace testsupport {

inline std::uint64_t bits(double x) { return std::bit_cast<std::uint64_t>(x); }
inline double from_bits(std::uint64_t b) { return std::bit_cast<double>(b); }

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
