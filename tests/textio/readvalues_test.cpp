// The free-format reader: separators, nulls, slash, repeats, quoted texts, conversions and their diagnostics.
#include "textio/readvalues.hpp"

#include <gtest/gtest.h>

#include "support/bits.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cfloat>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "support/capture.hpp"
#include "support/memory_source.hpp"

namespace {

using diagnostics::RunEnd;
using testsupport::MemorySource;
using textio::readvalues;
using textio::RecordSource;

// Values are compared as hex bit patterns. This keeps +0 and -0 and NaN payloads apart; for
// example, the "-0" row expects the bits of +0.0.
std::string d(double x) {
  char hex[32];
  std::snprintf(hex, sizeof hex, "0x%016llx", static_cast<unsigned long long>(std::bit_cast<std::uint64_t>(x)));
  return hex;
}

// Input with its line ends and tabs visible, for the trace of a failing row.
std::string shown(const std::string& input) {
  std::string out;
  for (char c : input) {
    if (c == '\n')
      out += "\\n";
    else if (c == '\r')
      out += "\\r";
    else if (c == '\t')
      out += "\\t";
    else
      out.push_back(c);
  }
  // Input longer than 200 characters is cut so that megabyte rows keep the trace readable.
  return out.size() > 200 ? out.substr(0, 200) + "..." : out;
}

// A destination still holding -77 after the run is shown as "=". A read of -77 looks the same,
// which is why stored() is tested separately below.
constexpr std::int32_t int_sentinel = -77;
constexpr std::uint64_t real_sentinel = 0x7ff0000000dead01;  // a signalling NaN no read produces

// Destinations of one test read. items: 'i' integer, 'r' double, 't' text of
// 70, 'u' text of 3, '|' End of the read and Begin of the next one.
struct Outcome {
  std::vector<std::string> values;  // "=" where a destination kept its value
  std::optional<RunEnd> end;
};

// Runs items in order against one RecordSource, with one destination slot per item. After the run,
// it renders each slot as its value, "=" if untouched, or "[text]" with trailing blanks removed.
Outcome run_read(const std::string& input, const std::string& items, std::size_t buffer_size,
                 std::size_t max_read = 1 << 20) {
  MemorySource bytes(input, 111, max_read);
  RecordSource records(bytes, buffer_size);
  // Slots are sized to items.size(), including '|' positions, so slot k always belongs to
  // items[k].
  std::vector<std::int32_t> ints(items.size(), int_sentinel);
  std::vector<double> reals(items.size(), std::bit_cast<double>(real_sentinel));
  std::vector<std::string> texts(items.size());
  // A 'u' field is 3 characters and every other text field 70, all prefilled with '#'. A field
  // still all '#' was never written.
  for (std::size_t k = 0; k < items.size(); ++k) texts[k].assign(items[k] == 'u' ? 3 : 70, '#');

  Outcome out;
  out.end = testsupport::run_until_end([&] {
    // An optional holds the read so that '|' can end it and construct a new one on the same
    // records.
    std::optional<readvalues> read;
    read.emplace(records);
    for (std::size_t k = 0; k < items.size(); ++k) {
      switch (items[k]) {
        case 'i': read->integer(ints[k]); break;
        case 'r': read->real(reals[k]); break;
        case '|':
          read->end();
          read.emplace(records);
          break;
        // Covers 't' and 'u', and any other letter, as a text item into the matching field.
        default: read->text(std::span<char>(texts[k])); break;
      }
    }
    // The final End also runs for an empty item string. This is how the "Begin finds no record"
    // row meets end of file at Begin.
    read->end();
  });
  for (std::size_t k = 0; k < items.size(); ++k) {
    switch (items[k]) {
      case 'i': out.values.push_back(ints[k] == int_sentinel ? "=" : std::to_string(ints[k])); break;
      case 'r': {
        // The sentinel is compared by bits, since NaN never compares equal as a double.
        const bool kept = std::bit_cast<std::uint64_t>(reals[k]) == real_sentinel;
        out.values.push_back(kept ? "=" : d(reals[k]));
        break;
      }
      case '|': break;
      default: {
        // A text that was written is blank-filled to its field length. Trimming trailing blanks
        // makes the quoted '' show as "[]".
        if (texts[k].find_first_not_of('#') == std::string::npos) {
          out.values.push_back("=");
        } else {
          const std::size_t last = texts[k].find_last_not_of(' ');
          out.values.push_back("[" + texts[k].substr(0, last == std::string::npos ? 0 : last + 1) + "]");
        }
      }
    }
  }
  return out;
}

struct Row {
  std::string input;
  std::string items;
  std::vector<std::string> values;  // per item, '|' excluded
  const char* reason;
  std::vector<std::string> lines = {};  // diagnostic lines; empty when the read completes
  // Expected run-end status. The failing tables use 4, 8 or 12; 0 goes with an empty lines list.
  int status = 0;
};

const std::string unit = " (unit=111).";
const std::string endfile = "An endfile record was detected in a READ statement" + unit;
const std::string bad_repeat = "The invalid REPEAT count was detected in LIST-DIRECTED or NAMELIST input data" + unit;
const std::string text_for_number =
    "A LIST-DIRECTED input data item for a non-character list item is a character constant" + unit;

// Builds the four lines of a bad-character diagnostic. For example, 'x' at 2 in "1x5" gives the
// message, the position line, "1x5", and " ?". Position counts from 1, so the marker has
// position-1 blanks.
std::vector<std::string> bad_char(char c, std::size_t position, const std::string& record) {
  return {std::string("Invalid decimal character ") + c + " was detected" + unit,
          "(the relative position causing an error in a record = " + std::to_string(position) + " )", record,
          std::string(position - 1, ' ') + "?"};
}
std::vector<std::string> int_range(const std::string& value) {
  return {"Integer*1, integer*2 or integer*4 number (" + value + ")is out of range" + unit};
}
std::vector<std::string> real_range(const std::string& value) {
  return {"Real number (" + value + ")is out of range" + unit};
}

using testsupport::inf;
using testsupport::nan;
// The default NaN with the sign bit set, which the "-nan" token must yield bit for bit.
const double negative_nan = std::bit_cast<double>(std::bit_cast<std::uint64_t>(nan) | (std::uint64_t{1} << 63));

std::vector<Row> completing_rows() {
  // 75 characters, so the 70-character field must drop exactly "bcdef".
  const std::string t75 = std::string(70, 'a') + "bcdef";
  return {
      // Texts.
      {"Set A", "t", {"[Set]"}, "unquoted text ends at the blank"},
      {"'Set A'", "t", {"[Set A]"}, "quoted text keeps its blank"},
      {"Set A\nnext", "t|t", {"[Set]", "[next]"}, "End discards the rest of the record"},
      {t75, "t", {"[" + t75.substr(0, 70) + "]"}, "75 characters cut to 70"},
      {"abcdef", "u", {"[abc]"}, "cut to a short field"},
      {"'It''s'", "t", {"[It's]"}, "doubled apostrophe"},
      {"\"say \"\"hi\"\"\"", "t", {"[say \"hi\"]"}, "doubled quotation mark"},
      {"\"it's\"", "t", {"[it's]"}, "the other delimiter is ordinary"},
      {"''", "t", {"[]"}, "empty quoted text is all blanks"},
      {"'ab\ncd'", "t", {"[abcd]"}, "quoted text continues on the next record"},
      {"'a\n\nb'", "t", {"[ab]"}, "quoted text over an empty record"},
      {"'a\n''b'", "t", {"[a'b]"}, "doubled delimiter at the start of the next record"},
      {"'ab'\n'cd'", "tt", {"[ab]", "[cd]"}, "a delimiter ending a record closes the text"},
      {"'ab'cd", "tt", {"[ab]", "[cd]"}, "the next item starts right after the delimiter"},
      {"'a b',,'c'", "ttt", {"[a b]", "=", "[c]"}, "null between quoted texts"},
      {"it's (x) *y", "ttt", {"[it's]", "[(x)]", "[*y]"}, "quotes, parentheses, asterisk inside text tokens"},
      {"3*abc", "ttt", {"[abc]", "[abc]", "[abc]"}, "repeated text"},
      {"x*3", "t", {"[x*3]"}, "asterisk after a non-digit is text"},
      {"-3*a", "t", {"[-3*a]"}, "signed count is text for a text item"},
      {"2**3", "tt", {"[*3]", "[*3]"}, "text value starting with an asterisk"},
      {"2*'a b' c", "ttt", {"[a b]", "[a b]", "[c]"}, "repeated quoted text"},
      {"2*abcdef", "ut", {"[abc]", "[abcdef]"}, "a repeated text is cut per field"},
      {"2*3*x", "tt", {"[3*x]", "[3*x]"}, "no second count after a count"},
      {"a\tb,c/d", "tttt", {"[a]", "[b]", "[c]", "="}, "tab, comma, slash end a text token"},
      // Separators and nulls.
      {"5\n15", "ii", {"5", "15"}, "two records"},
      {"5,15", "ii", {"5", "15"}, "comma"},
      {"5 , 15", "ii", {"5", "15"}, "comma between blanks"},
      {"  5 \t15  ", "ii", {"5", "15"}, "blanks and a tab"},
      {"1\n\n  \n\t\n2\r\n\r\n3", "iii", {"1", "2", "3"}, "empty and blank records are passed over"},
      {",7", "ii", {"=", "7"}, "comma at the start is a null"},
      {",,7", "iii", {"=", "=", "7"}, "two leading nulls"},
      {"5,,7", "iii", {"5", "=", "7"}, "second comma is a null"},
      {"5, ,7", "iii", {"5", "=", "7"}, "blank between commas"},
      {"5,\n,7", "iii", {"5", "=", "7"}, "the record end is a blank"},
      {"5,\n6", "i|i", {"5", "6"}, "trailing comma, End"},
      {"1 2 / 3", "iii", {"1", "2", "="}, "slash ends the read"},
      {"1/\n2", "ii|i", {"1", "=", "2"}, "nothing after a slash is read; next read takes the next record"},
      {"/", "trti", {"=", "=", "=", "="}, "slash first"},
      {"a\nb", "|t", {"[b]"}, "Begin with no items takes and discards a record"},
      // Repeats.
      {"3*", "iii", {"=", "=", "="}, "r* is r nulls"},
      {"3*", "rtr", {"=", "=", "="}, "nulls for every kind"},
      {"2*4.5", "rr", {d(4.5), d(4.5)}, "repeated real"},
      {"2*7 8", "iii", {"7", "7", "8"}, "repeat, then the next value"},
      {"2*5", "ir", {"5", d(5.0)}, "a numeric token converted again"},
      {"3*,5", "iiii", {"=", "=", "=", "5"}, "comma after r* separates"},
      {"2*,,5", "iiii", {"=", "=", "=", "5"}, "a second comma after r* is a null"},
      {"2* 5", "iii", {"=", "=", "5"}, "blank after r* consumed"},
      {"2*\n5", "iii", {"=", "=", "5"}, "r* at the end of the record"},
      {"2*/ 5", "ii", {"=", "="}, "slash after the asterisk"},
      {"3*7\n5", "i|i", {"7", "5"}, "unused repeats end with the read"},
      {"010*1 2", "iiiiiiiiiii", {"1", "1", "1", "1", "1", "1", "1", "1", "1", "1", "2"}, "count with a leading zero"},
      // Integers.
      {"2147483647 -2147483648", "ii", {"2147483647", "-2147483648"}, "the 32-bit limits"},
      {"-5 +-5 0-5 -+0-5", "iiii", {"-5", "-5", "-5", "-5"}, "leading mix of signs and zeros"},
      {"0 - +", "iii", {"0", "0", "0"}, "no nonzero digit"},
      {"0000000000002147483647", "i", {"2147483647"}, "leading zeros are not significant"},
      {"-0002147483648", "i", {"-2147483648"}, "negative limit after zeros"},
      // Reals.
      {"1.5D2 1.5d+02 150 +1.5E2 1.5+2", "rrrrr", {d(150.0), d(150.0), d(150.0), d(150.0), d(150.0)}, "exponent forms"},
      {"1.5q2 1.5Q+2 15e1 1500e-1 1.5E0+2",
       "rrrrr",
       {d(150.0), d(150.0), d(150.0), d(150.0), d(150.0)},
       "Q, zeros before the exponent sign"},
      {".5 . -0 INF -inf", "rrrrr", {d(0.5), d(0.0), d(0.0), d(inf), d(-inf)}, "point, zero, infinities"},
      {"+ - E3 -0.0 0e99999", "rrrrr", {d(0.0), d(0.0), d(0.0), d(0.0), d(0.0)}, "no digit or a zero gives +0"},
      {"1.5E 1.5E+ 1.5- 1.5d", "rrrr", {d(1.5), d(1.5), d(1.5), d(1.5)}, "exponent without digits"},
      {"1.5-3 1.5e-3 -0-1.5-3", "rrr", {d(1.5e-3), d(1.5e-3), d(-1.5e-3)}, "bare signed exponent"},
      {"nan NaN -nan +iNf", "rrrr", {d(nan), d(nan), d(negative_nan), d(inf)}, "INF and NAN in any case"},
      {"12 12. .5e1 012.50", "rrrr", {d(12.0), d(12.0), d(5.0), d(12.5)}, "mantissa forms"},
      {"1.23456789012345678999", "r", {d(1.2345678901234567)}, "digits after the 17th are dropped"},
      {"1.00000000000000019", "r", {d(1.0)}, "dropped, not rounded (rounding would give 1+2^-52)"},
      {"123456789012345678901234567890", "r", {d(1.2345678901234567e29)}, "dropped digits count for the magnitude"},
      {"0.000000000000000000000000000012345", "r", {d(1.2345e-29)}, "zeros after the point"},
      {"1.7976931348623157e308", "r", {d(DBL_MAX)}, "largest double"},
      {"179769313486231570000000e285", "r", {d(DBL_MAX)}, "largest double, other spelling"},
      {"4.9406564584124655e-324",
       "r",
       {d(std::numeric_limits<double>::denorm_min())},
       "just above the smallest subnormal"},
      {"2.2250738585072011e-308",
       "r",
       {d(std::bit_cast<double>(std::uint64_t{0x000fffffffffffff}))},
       "largest subnormal"},
      {"1e-320 -1e-320", "rr", {d(1e-320), d(-1e-320)}, "subnormals"},
      {"1e00000000000000000000000000000000000000005", "r", {d(1e5)}, "exponent with many zeros"},
      {"0.1 0.3 9007199254740993", "rrr", {d(0.1), d(0.3), d(9007199254740992.0)}, "nearest double"},
  };
}

std::vector<Row> failing_rows() {
  // A 40-digit exponent, far beyond any integer type, which still must end in the out-of-range
  // diagnostic rather than wrapping.
  const std::string huge_exponent = "1e" + std::string(40, '9');
  return {
      {"1x5", "r", {"="}, "the documented example", bad_char('x', 2, "1x5"), 4},
      {"1X5", "i", {"="}, "{char} keeps its case", bad_char('X', 2, "1X5"), 4},
      {"1.5", "i", {"="}, "decimal point in an integer", bad_char('.', 2, "1.5"), 4},
      {"0.5", "i", {"="}, "point before the first nonzero digit", bad_char('.', 2, "0.5"), 4},
      {" \t 12a", "i", {"="}, "position counts blanks and tabs", bad_char('a', 6, " \t 12a"), 4},
      {"1\n  2y 3", "ii", {"1", "="}, "the record of the failing value", bad_char('y', 4, "  2y 3"), 4},
      {"7 12345678901x",
       "ii",
       {"7", "="},
       "a bad character wins over the digit count",
       bad_char('x', 14, "7 12345678901x"),
       4},
      {"2*1.5", "ri", {d(1.5), "="}, "repeated token converted for an integer", bad_char('.', 4, "2*1.5"), 4},
      {"1x*5", "i", {"="}, "bad count", bad_char('x', 2, "1x*5"), 4},
      {"2*3*4", "i", {"="}, "no second count after a count", bad_char('*', 4, "2*3*4"), 4},
      {"5'", "i", {"="}, "apostrophe inside a numeric token", bad_char('\'', 2, "5'"), 4},
      {"1.5.2", "r", {"="}, "second decimal point", bad_char('.', 4, "1.5.2"), 4},
      {"1.5E3.2", "r", {"="}, "point in the exponent", bad_char('.', 6, "1.5E3.2"), 4},
      {"1e+-3", "r", {"="}, "two exponent signs", bad_char('-', 4, "1e+-3"), 4},
      {"1.5E3E", "r", {"="}, "second exponent letter", bad_char('E', 6, "1.5E3E"), 4},
      {"INFINITY", "r", {"="}, "nothing may follow INF", bad_char('I', 4, "INFINITY"), 4},
      {"IN", "r", {"="}, "INF cut short", bad_char('I', 1, "IN"), 4},
      {"-nax", "r", {"="}, "NAN misspelt", bad_char('x', 4, "-nax"), 4},
      {"1inf", "r", {"="}, "INF only right after the leading part", bad_char('i', 2, "1inf"), 4},
      {"x", "r", {"="}, "a letter", bad_char('x', 1, "x"), 4},
      {"2147483648", "i", {"="}, "above the largest integer", int_range("2147483648"), 8},
      {"-2147483649", "i", {"="}, "below the smallest integer", int_range("-2147483649"), 8},
      {"12345678901", "i", {"="}, "eleven significant digits", int_range("12345678901"), 8},
      {"-09999999999", "i", {"="}, "ten digits above the limit", int_range("-09999999999"), 8},
      {"99999999999*5", "i", {"="}, "count out of range", int_range("99999999999"), 8},
      {"3e-324", "r", {"="}, "below the smallest subnormal, though it would round to it", real_range("3e-324"), 8},
      {"4.9406564584124654e-324",
       "r",
       {"="},
       "just below the smallest subnormal",
       real_range("4.9406564584124654e-324"),
       8},
      {"1.7976931348623158e308",
       "r",
       {"="},
       "above DBL_MAX, though it would round to it",
       real_range("1.7976931348623158e308"),
       8},
      {"-1.5E999", "r", {"="}, "{value} in lower case", real_range("-1.5e999"), 8},
      {huge_exponent, "r", {"="}, "exponent of 40 digits", real_range(huge_exponent), 8},
      {"1e-" + std::string(40, '9'),
       "r",
       {"="},
       "negative exponent of 40 digits",
       real_range("1e-" + std::string(40, '9')),
       8},
      {"2*5",
       "it",
       {"5", "="},
       "repeated number for a text item",
       {"The LIST-DIRECTED input data for a character type list item must be a character constant" + unit, "2*5"},
       8},
      {"'5'", "i", {"="}, "quoted text for an integer", {text_for_number}, 4},
      {"\"5\"", "r", {"="}, "quoted text for a real", {text_for_number}, 4},
      {"2*'a'", "i", {"="}, "repeated quoted text for an integer", {text_for_number}, 4},
      {"2*abc", "ti", {"[abc]", "="}, "repeated text for an integer", {text_for_number}, 4},
      {" (1.0,2.0)",
       "r",
       {"="},
       "parenthesis for a number",
       {"An invalid complex constant was detected in LIST-DIRECTED or NAMELIST input data" + unit, " (1.0,2.0)"},
       8},
      {"2*(1",
       "i",
       {"="},
       "parenthesis after a count",
       {"An invalid complex constant was detected in LIST-DIRECTED or NAMELIST input data" + unit, "2*(1"},
       8},
      {"*5", "i", {"="}, "asterisk at the start", {bad_repeat, "*5"}, 8},
      {"0*5", "i", {"="}, "count zero", {bad_repeat, "0*5"}, 8},
      {"-1*5", "r", {"="}, "negative count", {bad_repeat, "-1*5"}, 8},
      {"1 0*abc", "it", {"1", "="}, "count zero for text", {bad_repeat, "1 0*abc"}, 8},
      {"*", "i", {"="}, "a lone asterisk", {bad_repeat, "*"}, 8},
      {"2**3", "i", {"="}, "asterisk right after a count", {bad_repeat, "2**3"}, 8},
      {"", "", {}, "Begin finds no record", {endfile}, 12},
      {"", "i", {"="}, "empty channel", {endfile}, 12},
      {"1", "ii", {"1", "="}, "values run out", {endfile}, 12},
      {"1\n\n \n", "ii", {"1", "="}, "only blank records left", {endfile}, 12},
      {"'abc", "t", {"="}, "end of file inside quoted text", {endfile}, 12},
      {"'abc\n", "t", {"="}, "end of file after a record inside quoted text", {endfile}, 12},
      {"a", "t|t", {"[a]", "="}, "the next Begin finds no record", {endfile}, 12},
  };
}

// The parameter is the RecordSource buffer size.
class ReaderTable : public ::testing::TestWithParam<std::size_t> {};

// Each row gets a fresh source and reader. The values list is always compared, even for failing
// rows, because items read before the failure must keep their values.
void check_rows(const std::vector<Row>& rows, std::size_t buffer_size, std::size_t max_read) {
  for (const Row& row : rows) {
    SCOPED_TRACE("input \"" + shown(row.input) + "\" items \"" + row.items + "\": " + row.reason);
    const Outcome out = run_read(row.input, row.items, buffer_size, max_read);
    EXPECT_EQ(out.values, row.values);
    if (row.lines.empty()) {
      // On an unexpected end, the first diagnostic line is printed to show what stopped the read.
      EXPECT_FALSE(out.end.has_value()) << (out.end && !out.end->lines.empty() ? out.end->lines[0] : "");
    } else {
      // ASSERT returns from check_rows, so a row whose expected failure never happens also skips
      // the rows after it.
      ASSERT_TRUE(out.end.has_value());
      EXPECT_EQ(out.end->lines, row.lines);
      EXPECT_EQ(out.end->status, row.status);
    }
  }
}

TEST_P(ReaderTable, CompletingReads) {
  check_rows(completing_rows(), GetParam(), 1 << 20);
  // The second pass hands over one byte per read, so every token is assembled across many reads.
  check_rows(completing_rows(), GetParam(), 1);
}

TEST_P(ReaderTable, FailingReads) {
  check_rows(failing_rows(), GetParam(), 1 << 20);
  // The failing rows run a second time with reads of 2 bytes rather than 1.
  check_rows(failing_rows(), GetParam(), 2);
}

// Line-end variants read alike, whatever the buffer size.
TEST_P(ReaderTable, LineEndVariants) {
  // "\rjunk\n" checks that a CR and the text after it end one record. "\n\r\n" and "\r\n\n" add an
  // empty record, which must be passed over.
  for (const char* sep : {"\n", "\r\n", "\rjunk\n", "\r\r\n", "\n\r\n", "\r\n\n"}) {
    const std::string input = std::string("'a") + sep + "b' 1" + sep + sep + "2.5" + sep + "3";
    SCOPED_TRACE(shown(input));
    // Text "ab" spans records, then 1 and 2.5 are read. The '|' drops the rest of the 2.5 record,
    // and the new read finds "3" after the blank record.
    const Outcome out = run_read(input, "tir|i", GetParam());
    EXPECT_EQ(out.values, (std::vector<std::string>{"[ab]", "1", d(2.5), "3"}));
    EXPECT_FALSE(out.end.has_value());
  }
}

INSTANTIATE_TEST_SUITE_P(BufferSizes, ReaderTable,
                         ::testing::Values(std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{7},
                                           RecordSource::default_buffer_size));

// stored() tells a caller that reads into a temporary whether to copy it on.
TEST(Reader, StoredTellsWhetherTheItemGotAValue) {
  // Stored items are 5, 7 and -77. The doubled comma, the two nulls of "2*," and the two items
  // after the slash store nothing, giving 8 results. -77 equals the sentinel, so only stored()
  // tells it was read.
  MemorySource bytes("5,,7 2*,-77 / 8");
  // A 3-byte buffer splits "-77" and "2*," across refills.
  RecordSource records(bytes, 3);
  std::vector<bool> stored;
  std::vector<std::int32_t> values;
  const auto end = testsupport::run_until_end([&] {
    readvalues read(records);
    for (int k = 0; k < 8; ++k) {
      std::int32_t value = int_sentinel;
      read.integer(value);
      stored.push_back(read.stored());
      values.push_back(value);
    }
    read.end();
  });
  EXPECT_FALSE(end.has_value());
  EXPECT_EQ(stored, (std::vector<bool>{true, false, true, false, false, true, false, false}));
  EXPECT_EQ(values, (std::vector<std::int32_t>{5, int_sentinel, 7, int_sentinel, int_sentinel, -77, int_sentinel,
                                               int_sentinel}));
}

// A whole matrix list on one line of several megabytes, through a 7-byte buffer.
std::string matrix_line(int pairs) {
  // Writes " k k.mmmE-2" with mmm = k % 1000 zero-padded. For example, k = 1001 gives " 1001
  // 1001.001E-2". The list ends in CRLF, so all pairs form one record.
  std::string line;
  char number[40];
  for (int k = 1; k <= pairs; ++k) {
    std::snprintf(number, sizeof number, " %d %d.%03dE-2", k, k, k % 1000);
    line += number;
  }
  return line + "\r\n";
}

// Reads pairs index-value pairs through 5-byte reads and a 7-byte buffer. It stores each real at
// the index just read, so values needs pairs + 1 slots, and returns the elapsed seconds.
double read_matrix_line(const std::string& input, int pairs, std::vector<double>& values) {
  MemorySource bytes(input, 111, 5);
  RecordSource records(bytes, 7);
  values.assign(static_cast<std::size_t>(pairs) + 1, 0.0);
  const auto start = std::chrono::steady_clock::now();
  const auto end = testsupport::run_until_end([&] {
    readvalues read(records);
    for (int k = 0; k < pairs; ++k) {
      std::int32_t index = 0;
      read.integer(index);
      read.real(values[static_cast<std::size_t>(index)]);
    }
    read.end();
  });
  EXPECT_FALSE(end.has_value());
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

TEST(ReaderLongRecord, SeveralMegabytesWithTinyBuffer) {
  constexpr int small = 50000;
  constexpr int large = 8 * small;  // about 8 MB
  const std::string small_input = matrix_line(small);
  const std::string large_input = matrix_line(large);
  // Ensures the large line really spans several megabytes: about 20 bytes per pair times 400,000
  // pairs.
  ASSERT_GT(large_input.size(), std::size_t{6} << 20);

  std::vector<double> values;
  const double t_large_first = read_matrix_line(large_input, large, values);
  // The samples include both ends and 999 to 1001, where the zero-padded fraction wraps to 000 and
  // then 001.
  for (int k : {1, 2, 999, 1000, 1001, large / 2, large}) {
    char text[40];
    std::snprintf(text, sizeof text, "%d.%03dE-2", k, k % 1000);
    double expected = 0.0;
    std::from_chars(text, text + std::strlen(text), expected);
    EXPECT_EQ(d(values[static_cast<std::size_t>(k)]), d(expected)) << text;
  }
  // The fastest of three runs of each size: other work on the machine (or a
  // sanitizer's bookkeeping) only ever slows a run down, so minima compare the
  // reader itself. Eight times the input: a linear reader takes about eight
  // times as long, a quadratic one sixty-four times.
  double t_small = read_matrix_line(small_input, small, values);
  double t_large = t_large_first;
  for (int run = 0; run < 2; ++run) {
    t_small = std::min(t_small, read_matrix_line(small_input, small, values));
    t_large = std::min(t_large, read_matrix_line(large_input, large, values));
  }
  // The large input is eight times the small. The bound of 24 times plus 50 ms gives a linear
  // reader room, and stays well below the 64 times a quadratic one would need.
  EXPECT_LT(t_large, 24.0 * t_small + 0.05) << "small " << t_small << " s, large " << t_large << " s";
}

// Tokens of millions of characters are gathered whole across refills.
TEST(ReaderLongRecord, MegabyteTokensAndQuotedText) {
  // "1" with three million zeros, scaled by e-2999990, is exactly 1e10. This holds only if every
  // dropped digit counts toward the magnitude.
  const std::string digits = "1" + std::string(3'000'000, '0') + "e-2999990";
  // A quoted text of three million characters over two records. The field keeps its first 70 'q's,
  // the doubled apostrophe is inside the value, and 42 follows.
  const std::string quoted = "'" + std::string(1'500'000, 'q') + "\n" + std::string(1'500'000, 'r') + "''s' 42";
  // A 3-byte buffer and 2-byte reads, so each token spans about a million refills.
  const Outcome out = run_read(digits + "\n" + quoted, "rti", 3, 2);
  EXPECT_EQ(out.values, (std::vector<std::string>{d(1e10), "[" + std::string(70, 'q') + "]", "42"}));
  EXPECT_FALSE(out.end.has_value());

  // 1 at the two-millionth-and-first decimal place, far below the smallest subnormal, must give
  // status 8 rather than a quiet zero.
  const std::string tiny = "0." + std::string(2'000'000, '0') + "1";
  const Outcome under = run_read(tiny, "r", 5, 3);
  ASSERT_TRUE(under.end.has_value());
  EXPECT_EQ(under.end->status, 8);
}

// Diagnostics show at most shown_text_cap characters of a record or a value,
// then "..."; up to the cap they show everything.
constexpr std::size_t cap = textio::shown_text_cap;

// Lines of a megabyte are compared without printing them: a mismatch shows the
// line, both lengths and the text around the first difference.
void expect_same_lines(const std::vector<std::string>& got, const std::vector<std::string>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t k = 0; k < got.size(); ++k) {
    if (got[k] == want[k]) continue;
    const auto diff = std::mismatch(got[k].begin(), got[k].end(), want[k].begin(), want[k].end());
    const auto at = static_cast<std::size_t>(diff.first - got[k].begin());
    // Shows 60 characters starting up to 20 before the first difference, escaped by shown().
    const std::size_t from = at < 20 ? 0 : at - 20;
    ADD_FAILURE() << "line " << k << ": length " << got[k].size() << ", wanted " << want[k].size()
                  << "; first difference at " << at << ": \"" << shown(got[k].substr(from, 60)) << "\" wanted \""
                  << shown(want[k].substr(from, 60)) << "\"";
  }
}

// Expected display of anything longer than the cap: its first cap characters followed by "...".
std::string cut(const std::string& text) { return text.substr(0, cap) + "..."; }

TEST(ReaderDisplayCap, RecordsAndValuesBeyondTheCapAreCut) {
  const std::string two_mib(std::size_t{2} << 20, '1');
  const std::string signs(std::size_t{2} << 20, '-');
  // cap-10 blanks then "1x5", so 'x' is at position cap-8. This is inside the shown part, so the
  // marker line remains even though the record is cut.
  const std::string before = std::string(cap - 10, ' ') + "1x5" + std::string(200, '7');
  const std::string exact = std::string(cap - 3, ' ') + "1x5";
  // Length cap+1, with 'x' at position cap: the last character shown before "...".
  const std::string one_over = std::string(cap - 2, ' ') + "1x5";
  const std::string zero_count = "0*5 " + std::string(cap, '7');
  const std::string text_repeat = "2*5 " + std::string(cap, 'z');
  const std::string complex = "(" + std::string(cap, '1');
  const std::string long_count = std::string(cap + 5, '9') + "*5";
  // "1" followed by 2 MiB of zeros overflows the double range, and the value in the message is
  // cut.
  const std::string huge_real = "1" + std::string(std::size_t{2} << 20, '0');
  const Row rows[] = {
      {before, "i", {"="}, "bad character before the cap: the marker stays", bad_char('x', cap - 8, cut(before)), 4},
      {exact, "i", {"="}, "a record of exactly the cap is shown whole", bad_char('x', cap - 1, exact), 4},
      {one_over,
       "i",
       {"="},
       "one character over the cap; the bad one is the last shown",
       bad_char('x', cap, cut(one_over)),
       4},
      {two_mib, "i", {"="}, "171 of a 2 MiB token", int_range(cut(two_mib)), 8},
      {two_mib.substr(0, cap), "i", {"="}, "171 of a token of exactly the cap", int_range(two_mib.substr(0, cap)), 8},
      {long_count, "i", {"="}, "171 of a long repeat count", int_range(cut(long_count)), 8},
      {huge_real, "r", {"="}, "176 of a 2 MiB token", real_range(cut(huge_real)), 8},
      {"2*" + signs + "12345678901",
       "ri",
       {d(-12345678901.0), "="},
       "171 of a repeated token kept cut",
       int_range(cut(signs + "12345678901")),
       8},
      {zero_count, "i", {"="}, "185 shows the record cut", {bad_repeat, cut(zero_count)}, 8},
      {text_repeat,
       "it",
       {"5", "="},
       "180 shows the record cut",
       {"The LIST-DIRECTED input data for a character type list item must be a character constant" + unit,
        cut(text_repeat)},
       8},
      {complex,
       "r",
       {"="},
       "184 shows the record cut",
       {"An invalid complex constant was detected in LIST-DIRECTED or NAMELIST input data" + unit, cut(complex)},
       8},
  };
  // A 7-byte window and the default, so cut display must not depend on how much of the record is
  // buffered.
  for (std::size_t window : {std::size_t{7}, RecordSource::default_buffer_size}) {
    for (const Row& row : rows) {
      SCOPED_TRACE(std::string(row.reason) + ", window " + std::to_string(window));
      const Outcome out = run_read(row.input, row.items, window);
      EXPECT_EQ(out.values, row.values);
      ASSERT_TRUE(out.end.has_value());
      expect_same_lines(out.end->lines, row.lines);
      EXPECT_EQ(out.end->status, row.status);
    }
  }
}

// The position stays exact beyond the cap, and the record is shown cut. (The
// marker line, which the diagnostic writes under the character, belongs to
// the next test.)
TEST(ReaderDisplayCap, BadCharacterBeyondTheCap) {
  // cap+10 blanks, then '1' at cap+11 and 'x' at cap+12. This is beyond the shown part, yet the
  // position line must state the exact offset.
  const std::string record = std::string(cap + 10, ' ') + "1x5";
  const Outcome out = run_read(record, "i", RecordSource::default_buffer_size);
  ASSERT_TRUE(out.end.has_value());
  ASSERT_GE(out.end->lines.size(), 3u);
  const std::vector<std::string> want = bad_char('x', cap + 12, cut(record));
  // Only the message, position and record lines are compared here.
  expect_same_lines({out.end->lines.begin(), out.end->lines.begin() + 3}, {want.begin(), want.begin() + 3});
  EXPECT_EQ(out.end->status, 4);
}

// No marker line when the offending character lies beyond the shown part of
// the record (the reader passes the exact offset and the cut record).
TEST(ReaderDisplayCap, NoMarkerBeyondTheCap) {
  const std::string record = std::string(cap + 10, ' ') + "1x5";
  const Outcome out = run_read(record, "i", RecordSource::default_buffer_size);
  ASSERT_TRUE(out.end.has_value());
  std::vector<std::string> want = bad_char('x', cap + 12, cut(record));
  // Drops the marker line that bad_char builds, since 'x' lies past the cut.
  want.pop_back();
  expect_same_lines(out.end->lines, want);
}

// A repeated text keeps the first item's length, and at least the cap, for
// the items after it: a later field longer than both gets blanks beyond.
TEST(ReaderDisplayCap, RepeatedTextKeptUpToTheCap) {
  // A 2 MiB value repeated twice. The second field is longer than the value, so it shows how much
  // of the repeated text is kept.
  const std::string value(std::size_t{2} << 20, 'b');
  MemorySource bytes("2*" + value);
  RecordSource records(bytes, 4096);
  std::string first(3, '#');
  std::string second(value.size() + 10, '#');
  const auto end = testsupport::run_until_end([&] {
    readvalues read(records);
    read.text(first);
    read.text(second);
    read.end();
  });
  EXPECT_FALSE(end.has_value());
  EXPECT_EQ(first, "bbb");
  // The first field holds 3 characters, yet the second gets 'b's up to exactly cap: the kept
  // length is the larger of the first field and the cap.
  EXPECT_EQ(second.find_first_not_of('b'), cap);
  EXPECT_EQ(second.find_first_not_of(' ', cap), std::string::npos);
}

// The whole record was always read before any of its values, so a read error
// anywhere in a record wins over a conversion failure in it, and a read that
// ends inside a record still meets the error.
TEST(ReaderReadError, ErrorInTheRecordWins) {
  // Each case must end in this I/O error with status 12, never in the conversion diagnostic its
  // bytes would cause.
  const std::vector<std::string> io_error = {"Input/output error (read, errno=5, unit=111)."};
  struct Case {
    std::string bytes;  // the read fails after these
    std::string items;
    const char* reason;
  };
  const Case cases[] = {
      {"1x5 2 3", "i", "bad character before the error"},
      {"99999999999 2", "i", "integer out of range before the error"},
      {"1e999 2", "r", "real out of range before the error"},
      {"'a' 2", "i", "quoted text for a number before the error"},
      {"2*5 2", "it", "repeated number for a text before the error"},
      {"(1 2", "r", "parenthesis before the error"},
      {"0*5 2", "i", "repeat count before the error"},
      {"5 7", "i", "End reads the rest of the record"},
      {"title", "", "Begin and End of an empty read"},
  };
  for (std::size_t window : {std::size_t{2}, RecordSource::default_buffer_size}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.reason) + ", window " + std::to_string(window));
      // The final true makes the source fail with an error once these bytes are handed over.
      MemorySource bytes(c.bytes, 111, 1 << 20, true);
      RecordSource records(bytes, window);
      std::int32_t integer = int_sentinel;
      double real = 0.0;
      std::array<char, 3> text{};
      const auto end = testsupport::run_until_end([&] {
        readvalues read(records);
        for (char item : c.items) {
          if (item == 'i') read.integer(integer);
          if (item == 'r') read.real(real);
          if (item == 't') read.text(text);
        }
        // End runs even for the "5 7" and "title" cases, whose items succeed. The error shows up
        // because the whole record is read.
        read.end();
      });
      ASSERT_TRUE(end.has_value());
      EXPECT_EQ(end->lines, io_error);
      EXPECT_EQ(end->status, 12);
    }
  }
}

}  // namespace
