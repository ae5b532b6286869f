// The reader's fast paths against its rules: the same bits for every token both take, and no value from a cut window.
#include "textio/plain_numbers.hpp"

#include <gtest/gtest.h>

#include <cfloat>
#include <charconv>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "support/bits.hpp"
#include "textio/number_rules.hpp"

namespace {

using testsupport::bits;
using testsupport::hex;
using textio::Converted;

Converted by_integer_rules(const std::string& token) {
  textio::IntegerDigits rules;
  for (const char c : token) {
    if (!rules.take(c)) return Converted{Converted::Fail::bad_character, c, 0};
  }
  return rules.converted();
}

Converted by_real_rules(const std::string& token) {
  textio::RealDigits rules;
  for (std::size_t k = 0; k < token.size(); ++k) {
    if (!rules.take(token[k], k)) return Converted{Converted::Fail::bad_character, token[k], k};
  }
  return rules.converted();
}

// Tokens of the shapes the fast path looks at and of the shapes around them:
// signs, leading zeros, points, 1 to 24 digits, exponents of either letter
// case and sign across the whole range and beyond, and the shortest texts of
// random doubles of every binary exponent.
std::vector<std::string> real_tokens() {
  std::vector<std::string> tokens = {
      "0",
      "-0",
      "0.0",
      "-0.000e5",
      ".0",
      "0.",
      ".5",
      "5.",
      "1.7976931348623157e308",
      "1.7976931348623158e308",
      "17976931348623157e292",
      "2.2250738585072014e-308",
      "2.2250738585072011e-308",
      "4.9406564584124654e-324",
      "1e-320",
      "1e309",
      "1e-400",
      "123456789012345678",
      "0.000123456789012345678",
      "00000000000000000001.5",
      "1.00000000000000019",
      "9007199254740993",
      "99999999999999999999e-5",
      "1.2345678901234567",
      "12345678901234567.0",
      "-12345678901234567.0e-3",
      "1e",
      "1e+",
      "1.5E-",
      "1..5",
      "-.e1",
      "1e5.5",
  };
  std::mt19937_64 random(20260101);
  const auto pick = [&](std::uint64_t n) { return static_cast<std::size_t>(random() % n); };
  for (int k = 0; k < 60000; ++k) {
    std::string token;
    if (pick(3) == 0) token += '-';
    token.append(pick(4) == 0 ? pick(4) : 0, '0');
    const std::size_t digits = 1 + pick(24);
    const std::size_t point = pick(digits + 3);  // beyond digits: no point
    for (std::size_t d = 0; d < digits; ++d) {
      if (d == point) token += '.';
      token += static_cast<char>('0' + pick(10));
    }
    if (point == digits) token += '.';
    if (pick(2) == 0) {
      token += pick(2) == 0 ? 'e' : 'E';
      const int sign = static_cast<int>(pick(3));
      if (sign == 1) token += '-';
      if (sign == 2) token += '+';
      token += std::to_string(pick(340));
    }
    tokens.push_back(token);
  }
  for (int k = 0; k < 60000; ++k) {
    const double x = testsupport::from_bits(random() & 0x7fffffffffffffffu);
    char text[64];
    const auto scientific = std::to_chars(text, text + sizeof text, x, std::chars_format::scientific);
    tokens.emplace_back(text, scientific.ptr);
    const auto fixed = std::to_chars(text, text + sizeof text, testsupport::from_bits(random() % 0x4340000000000000u));
    tokens.emplace_back(text, fixed.ptr);
  }
  return tokens;
}

TEST(PlainReal, SameBitsAsTheRulesForEveryTokenItTakes) {
  std::size_t taken = 0;
  for (const std::string& token : real_tokens()) {
    const char* const first = token.data();
    const char* const stop = first + token.size();
    double value = 0.0;
    const textio::PlainScan scan = textio::plain_real(first, stop, true, value);
    if (scan.end == nullptr) continue;
    ++taken;
    ASSERT_EQ(scan.end, stop) << token;
    const Converted rules = by_real_rules(token);
    ASSERT_EQ(rules.fail, Converted::Fail::none) << token;
    ASSERT_EQ(bits(value), bits(rules.real)) << token << ": fast " << hex(value) << ", rules " << hex(rules.real);
  }
  // Most tokens of the sweep have a common shape; a fast path that took none
  // would agree with the rules vacuously.
  EXPECT_GT(taken, std::size_t{100000});
}

// A window that ends inside a token, before the record does, never gives a
// value: the fast path asks for more or leaves the token to the rules.
TEST(PlainReal, NoValueFromACutWindow) {
  std::size_t asked_for_more = 0;
  std::vector<std::string> tokens = real_tokens();
  tokens.resize(4000);
  for (const std::string& token : tokens) {
    for (std::size_t cut = 0; cut < token.size(); ++cut) {
      double value = -1.0;
      const textio::PlainScan scan = textio::plain_real(token.data(), token.data() + cut, false, value);
      ASSERT_EQ(scan.end, nullptr) << token << " cut after " << cut;
      ASSERT_EQ(bits(value), bits(-1.0)) << token << " cut after " << cut;
      if (scan.cut) ++asked_for_more;
    }
  }
  EXPECT_GT(asked_for_more, std::size_t{0});
}

// What may follow a token: a blank, tab, comma or slash ends it; any other
// character makes it a shape for the rules.
TEST(PlainNumbers, WhatEndsAToken) {
  for (const char next : {' ', '\t', ',', '/', '*', 'x', '\'', '('}) {
    const std::string text = std::string("125") + next + "9";
    const char* const stop = text.data() + text.size();
    const bool ends = next == ' ' || next == '\t' || next == ',' || next == '/';
    double real = 0.0;
    std::int32_t integer = 0;
    const textio::PlainScan as_real = textio::plain_real(text.data(), stop, true, real);
    const textio::PlainScan as_integer = textio::plain_integer(text.data(), stop, true, integer);
    EXPECT_EQ(as_real.end, ends ? text.data() + 3 : nullptr) << "after " << next;
    EXPECT_EQ(as_integer.end, ends ? text.data() + 3 : nullptr) << "after " << next;
    if (ends) {
      EXPECT_EQ(bits(real), bits(125.0));
      EXPECT_EQ(integer, 125);
    }
  }
}

TEST(PlainInteger, SameValueAsTheRulesForEveryTokenItTakes) {
  std::vector<std::string> tokens = {"0",          "-0",         "7",          "-7",          "000000001", "999999999",
                                     "-999999999", "1000000000", "2147483647", "-2147483648", "+5",        "--5",
                                     "-",          "",           "1.0",        "12345678901"};
  std::mt19937_64 random(7);
  for (int k = 0; k < 50000; ++k) {
    std::string token = random() % 3 == 0 ? "-" : "";
    const std::size_t digits = 1 + random() % 12;
    for (std::size_t d = 0; d < digits; ++d) token += static_cast<char>('0' + random() % 10);
    tokens.push_back(token);
  }
  std::size_t taken = 0;
  for (const std::string& token : tokens) {
    const char* const stop = token.data() + token.size();
    std::int32_t value = -77;
    const textio::PlainScan scan = textio::plain_integer(token.data(), stop, true, value);
    if (scan.end == nullptr) {
      EXPECT_EQ(value, -77) << token;
      continue;
    }
    ++taken;
    ASSERT_EQ(scan.end, stop) << token;
    const Converted rules = by_integer_rules(token);
    ASSERT_EQ(rules.fail, Converted::Fail::none) << token;
    ASSERT_EQ(value, rules.integer) << token;
    for (std::size_t cut = 0; cut < token.size(); ++cut) {
      ASSERT_EQ(textio::plain_integer(token.data(), token.data() + cut, false, value).end, nullptr) << token;
    }
  }
  EXPECT_GT(taken, std::size_t{10000});
}

// Eight characters read as one word: every byte value at every place of the
// word, after digits, gives the length of the run of digits before it.
TEST(DigitRun, EveryByteAtEveryPlace) {
  for (int place = 0; place < 8; ++place) {
    for (int byte = 0; byte < 256; ++byte) {
      char word[8] = {'0', '1', '2', '3', '4', '5', '6', '9'};
      word[place] = static_cast<char>(byte);
      const bool digit = byte >= '0' && byte <= '9';
      EXPECT_EQ(textio::digit_run8(word), digit ? 8 : place) << "byte " << byte << " at " << place;
    }
  }
}

TEST(DigitRun, SkipDigitsStopsWhereTheRunEnds) {
  for (std::size_t run = 0; run <= 40; ++run) {
    for (const char after : {'.', 'e', ':', '/', ' '}) {
      const std::string text = std::string(run, '7') + after + "123456789";
      EXPECT_EQ(textio::skip_digits(text.data(), text.data() + text.size()), text.data() + run)
          << run << " digits then " << after;
      // A bound inside the run stops the scan there.
      const std::size_t bound = run / 2;
      EXPECT_EQ(textio::skip_digits(text.data(), text.data() + bound), text.data() + bound) << run;
    }
  }
}

}  // namespace
