// The free-format writer: record layout, the text of doubles, records longer than one piece.
#include "textio/writevalues.hpp"

#include <gtest/gtest.h>

#include "support/bits.hpp"

#include <bit>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace {

using testsupport::hex;

// Collects every put into one string and counts the calls, so a count above 1 shows a record was
// handed over in several pieces.
class StringSink final : public textio::RecordSink {
 public:
  void put(std::string_view bytes) override {
    text.append(bytes);
    ++pieces;
  }
  std::string text;
  int pieces = 0;
};

using Item = std::variant<std::string_view, std::int32_t, double>;

// Calls text, integer or real according to which alternative the variant holds.
void write_item(textio::writevalues& write, const Item& item) {
  if (const auto* text = std::get_if<std::string_view>(&item)) {
    write.text(*text);
  } else if (const auto* integer = std::get_if<std::int32_t>(&item)) {
    write.integer(*integer);
  } else {
    write.real(std::get<double>(item));
  }
}

// Writes one record: each item in turn, then end(). When pieces is given, it receives the number
// of put calls.
std::string write_record(const std::vector<Item>& items, int* pieces = nullptr) {
  StringSink sink;
  textio::writevalues write(sink);
  for (const Item& item : items) write_item(write, item);
  write.end();
  if (pieces != nullptr) *pieces = sink.pieces;
  return sink.text;
}

std::string format(double x) {
  // The return of format_double is used as the number of bytes it wrote; the buffer is sized by
  // max_double_text.
  char text[textio::max_double_text];
  return std::string(text, textio::format_double(x, text));
}

// Long records: on a mismatch show where the bytes part, not 64 KiB of them.
testing::AssertionResult same_bytes(const std::string& actual, const std::string& expected) {
  if (actual == expected) return testing::AssertionSuccess();
  // at stops at the first differing byte, or at the shorter length. The window then starts up to
  // 20 bytes before it and spans 40: at = 65540 shows bytes 65520 to 65559.
  std::size_t at = 0;
  while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) ++at;
  const std::size_t from = at < 20 ? 0 : at - 20;
  return testing::AssertionFailure() << "sizes " << actual.size() << " and " << expected.size()
                                     << ", first difference at " << at << ": got \"" << actual.substr(from, 40)
                                     << "\", expected \"" << expected.substr(from, 40) << "\"";
}

struct RecordRow {
  std::vector<Item> items;
  std::string_view expected;
  const char* reason;
};

TEST(WriteValuesRecord, LayoutOfOneWrite) {
  using namespace std::string_view_literals;
  // These strings must outlive rows, whose expected members are string_views into them.
  const std::string dashes51(51, '-');
  const std::string title80 = std::string("Title") + std::string(75, ' ');
  const std::string dash_line = " " + dashes51 + "\r\n";
  const std::string title_line = " " + title80 + "\r\n";
  // From the rows: a record begins with a blank and ends with CR LF, and a number always gets one
  // blank before it. A text follows directly, unless an integer or double precedes it, and then
  // one blank comes first. Two texts join with no blank, yet a blank owed before the next number
  // survives them, as in "a", "b", 3.
  const RecordRow rows[] = {
      {{5, 15}, " 5 15\r\n", "two integers"},
      {{6}, " 6\r\n", "one integer"},
      {{" QSM Z succesfully read!"sv}, "  QSM Z succesfully read!\r\n", "text keeps its own blank"},
      {{" Original Tri sum : "sv, 1234.5},
       "  Original Tri sum :  1234.500000000000\r\n",
       "text then double: one pending blank"},
      {{1, 1.0, 2, -0.5, 3, 123.456},
       " 1 1.000000000000000 2 -0.5000000000000000 3 123.4560000000000\r\n",
       "matrix pairs"},
      {{4, 1.0E-12, 5, 0.0}, " 4 1.000000000000000E-12 5 0.000000000000000E+00\r\n", "carry and zero"},
      {{0.05, 2.0 / 3.0, 1E16}, " 5.000000000000000E-02 0.6666666666666666 1.000000000000000E+16\r\n", "form switch"},
      {{1.5E300, -4.9E-324}, " 1.500000000000000E+300 -4.940656458412465E-324\r\n", "3-digit exponents"},
      {{"***----Procedure Sweep Number is large---***="sv, 100},
       " ***----Procedure Sweep Number is large---***= 100\r\n",
       "warning line"},
      {{0}, " 0\r\n", "zero integer"},
      {{-2147483647 - 1}, " -2147483648\r\n", "most negative integer"},
      {{"ab"sv, 7}, " ab 7\r\n", "text then integer: one blank"},
      {{7, "ab"sv}, " 7 ab\r\n", "integer then text: the blank after the integer"},
      {{"ab"sv, "cd"sv}, " abcd\r\n", "two texts: no blank"},
      {{"ab  "sv}, " ab  \r\n", "last text keeps trailing blanks"},
      {{1.5, "x"sv, 2.5}, " 1.500000000000000 x 2.500000000000000\r\n", "double, text, double"},
      {{"a"sv, "b"sv, 3}, " ab 3\r\n", "pending blank survives a second text"},
      {{std::string_view(dashes51)}, dash_line, "51 dashes: 52 characters"},
      {{std::string_view(title80)}, title_line, "80-character title: 81 characters"},
      {{}, " \r\n", "no items: one blank"},
  };
  for (const RecordRow& row : rows) {
    EXPECT_EQ(write_record(row.items), row.expected) << row.reason;
  }
  // Confirms the widths the reasons name: the leading blank plus 51 dashes is 52 characters, and
  // plus the 80-character title it is 81, each followed by two line-end bytes.
  EXPECT_EQ(dash_line.size(), 52u + 2u);
  EXPECT_EQ(title_line.size(), 81u + 2u);
}

struct DoubleRow {
  std::uint64_t bits;
  const char* expected;
  const char* reason;
};

// constexpr, so the table can name a value by its double literal and reach its neighbours with ±1
// on the bits.
constexpr std::uint64_t bits_of(double x) { return std::bit_cast<std::uint64_t>(x); }

TEST(FormatDouble, TextOfEachKindOfValue) {
  // By the rows, values from 0.1 up to below 1E16 print in fixed form with 16 significant digits;
  // all others print as one digit, a point, 15 digits and a signed exponent of at least two
  // digits. Exact ties round away from zero, judged on the exact binary value rather than on a
  // 17-digit rounding. Zero prints in exponent form without a sign.
  const DoubleRow rows[] = {
      // Zero, infinities, NaNs.
      {bits_of(0.0), "0.000000000000000E+00", "zero"},
      {bits_of(-0.0), "0.000000000000000E+00", "negative zero has no sign"},
      {0x7FF0000000000000, "Inf", "infinity"},
      {0xFFF0000000000000, "-Inf", "negative infinity"},
      {0x7FF8000000000000, "NaN", "quiet NaN"},
      {0xFFF8000000000000, "-NaN", "NaN with sign bit"},
      {0x7FF0000000000001, "NaN", "signalling NaN"},
      // Fixed form.
      {bits_of(1.0), "1.000000000000000", "k = 1"},
      {bits_of(123.456), "123.4560000000000", "k = 3"},
      {bits_of(-0.5), "-0.5000000000000000", "below 1: 0. and 16 digits"},
      {bits_of(2.0 / 3.0), "0.6666666666666666", "2/3 rounds down"},
      {bits_of(0.7), "0.7000000000000000", "0.69999999999999995559 rounds, not cut"},
      {bits_of(0.1 + 0.2), "0.3000000000000000", "0.30000000000000004441"},
      {bits_of(0.3), "0.3000000000000000", "0.29999999999999998890"},
      {0x3FEFFFFFFFFFFFFF, "0.9999999999999999", "largest below 1"},
      {bits_of(1E14), "100000000000000.0", "k = 15"},
      {bits_of(1E15), "1000000000000000.", "k = 16 ends with the point"},
      {bits_of(1234567890123456.0), "1234567890123456.", "k = 16"},
      {bits_of(9007199254740992.0), "9007199254740992.", "2^53"},
      // Switch at 0.1.
      {bits_of(0.1), "0.1000000000000000", "0.1 is fixed"},
      {bits_of(0.1) - 1, "9.999999999999999E-02", "largest below 0.1"},
      {bits_of(0.1) + 1, "0.1000000000000000", "above 0.1"},
      {bits_of(0.05), "5.000000000000000E-02", "below 0.1"},
      // Switch at 1E16.
      {bits_of(1E16) - 1, "9999999999999998.", "largest below 1E16"},
      {bits_of(1E16), "1.000000000000000E+16", "1E16 is exponent form"},
      {bits_of(1E16) + 1, "1.000000000000000E+16", "10000000000000002"},
      {bits_of(1.2345E20), "1.234500000000000E+20", "large exponent form"},
      {bits_of(-1.5E-5), "-1.500000000000000E-05", "negative exponent form"},
      // Carry into a new leading digit raises the exponent.
      {bits_of(1E-12), "1.000000000000000E-12", "nearest to 1E-12 lies below it"},
      {bits_of(1E99), "1.000000000000000E+99", "nearest to 1E99 lies below it"},
      {0x54E6DC186EF9F45C, "1.000000000000000E+101", "carry with 3-digit exponent"},
      {0x16687E92154EF7AC, "1.000000000000000E-200", "carry with negative 3-digit exponent"},
      {bits_of(1E100) - 1, "9.999999999999998E+99", "below 1E100: no carry"},
      // 3-digit exponents and the ends of the range.
      {bits_of(1E100), "1.000000000000000E+100", "first 3-digit exponent"},
      {bits_of(1E-99), "1.000000000000000E-99", "last 2-digit negative exponent"},
      {bits_of(1E-100), "1.000000000000000E-100", "first 3-digit negative exponent"},
      {bits_of(1.5E300), "1.500000000000000E+300", "1.5E300"},
      {0x7FEFFFFFFFFFFFFF, "1.797693134862316E+308", "largest double"},
      {0xFFEFFFFFFFFFFFFF, "-1.797693134862316E+308", "most negative double"},
      {0x0010000000000000, "2.225073858507201E-308", "smallest normal"},
      {0x000FFFFFFFFFFFFF, "2.225073858507201E-308", "largest subnormal 2.2250738585072008890"},
      {0x0000000000000001, "4.940656458412465E-324", "smallest subnormal"},
      {0x8000000000000001, "-4.940656458412465E-324", "smallest negative subnormal"},
      // Exact halfway values round away from zero.
      {0x3E70000000000000, "5.960464477539063E-08", "2^-24 = 5.9604644775390625E-8"},
      {0xBE70000000000000, "-5.960464477539063E-08", "-2^-24"},
      {0x3E6FFFFFFFFFFFFF, "5.960464477539062E-08", "just below 2^-24"},
      {0x3E70000000000001, "5.960464477539064E-08", "just above 2^-24"},
      {bits_of(123456789012345.25), "123456789012345.3", "tie with k = 15"},
      {bits_of(1234567890123456.5), "1234567890123457.", "tie with k = 16"},
      {bits_of(100001.0 / 131072.0), "0.7629470825195313", "0.76294708251953125"},
      {bits_of(65537.0 / 65536.0), "1.000015258789063", "1.0000152587890625"},
      // 17th digit 5 after rounding to 17 digits, but the exact value is not a tie.
      {0x4077475D66A60AAA, "372.4603029714586", "372.46030297145864551: below halfway"},
      {0x406E8581DA1AFCBC, "244.1721010710806", "244.17210107108064676: below halfway"},
      {0x0BFAF41BD70820FE, "5.882197403775338E-251", "5.8821974037753384839E-251: below halfway"},
      {0x4042CBC3AB889E41, "37.59190887614069", "37.591908876140685436: above halfway"},
      {0x44AFEBD926B94C7F, "7.537199661198715E+22", "75371996611987145490432: above halfway"},
      {0x1272712D15FC899E, "8.163067921962293E-220", "8.1630679219622925205E-220: above halfway"},
  };
  for (const DoubleRow& row : rows) {
    // Each double is built from its bits, so NaN payloads, subnormals and neighbours are exactly
    // those in the table.
    const double x = std::bit_cast<double>(row.bits);
    EXPECT_EQ(format(x), row.expected) << hex(x) << ": " << row.reason;
  }
}

// Records past the spill size reach the sink in pieces; the line must be the
// same as if it had been assembled whole.
TEST(WriteValuesSpill, MatrixListOfTenThousandValuesIsOneLine) {
  // Each k adds the integer and 1/k − 0.25. whole follows the layout rows: a leading blank, then
  // each item followed by a blank, the last blank replaced by CR LF.
  std::vector<Item> items;
  std::string whole = " ";
  for (std::int32_t k = 1; k <= 5000; ++k) {
    const double value = 1.0 / static_cast<double>(k) - 0.25;
    items.emplace_back(k);
    items.emplace_back(value);
    whole += std::to_string(k) + " " + format(value) + " ";
  }
  whole.pop_back();
  whole += "\r\n";
  // Makes sure the record exceeds 65536 bytes and so must spill; pieces above 1 then confirms that
  // it did.
  ASSERT_GT(whole.size(), std::size_t{1} << 16);

  int pieces = 0;
  EXPECT_TRUE(same_bytes(write_record(items, &pieces), whole));
  EXPECT_GT(pieces, 1);
}

TEST(WriteValuesSpill, BoundaryRightAfterANumber) {
  // Leading blank + text + pending blank + "7" + separator = exactly 65536.
  const std::string fill(65532, 'a');
  const std::string_view text(fill);
  // Leading blank + text = exactly 65536.
  const std::string long_fill(65535, 'a');
  // Each "7" ends just short of the spill size, so the blank kept after it falls past the
  // boundary. end() must drop that blank, while a following number or text keeps it as its
  // separator.
  const struct {
    std::vector<Item> items;
    std::string expected;
    const char* reason;
  } rows[] = {
      {{text, 7}, " " + fill + " 7\r\n", "End removes the separator kept after the spill"},
      {{text, 7, 8}, " " + fill + " 7 8\r\n", "a number after the spill"},
      {{text, 7, "b "}, " " + fill + " 7 b \r\n", "a text after the spill keeps its blank"},
      {{text, 7.0}, " " + fill + " 7.000000000000000\r\n", "double crossing the boundary"},
      {{std::string_view(long_fill), "  "},
       " " + long_fill + "  \r\n",
       "text reaching the spill size keeps trailing blanks"},
  };
  // Every row crosses the spill size, so pieces above 1 confirms the boundary was reached in each
  // case.
  for (const auto& row : rows) {
    int pieces = 0;
    const std::string record = write_record(row.items, &pieces);
    EXPECT_TRUE(same_bytes(record, row.expected)) << row.reason;
    EXPECT_GT(pieces, 1) << row.reason;
  }
}

}  // namespace
