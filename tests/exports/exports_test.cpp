// The exports: CSV and .npy bytes, the shortest text of doubles, the export file names.
#include "exports/exports.hpp"

#include <gtest/gtest.h>

#include "support/bits.hpp"
#include "textio/shortest.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace {

using testsupport::bits;
using testsupport::from_bits;
using testsupport::hex;
using testsupport::inf;
using testsupport::nan;

// Keeps every byte and the size of the largest piece, which bounds the memory
// a writer held at once.
class RecordingSink final : public textio::RecordSink {
 public:
  void put(std::string_view bytes) override {
    text.append(bytes);
    // Each put call is measured on its own, so largest_piece shows the biggest single piece a
    // writer handed over, not the total it wrote.
    largest_piece = std::max(largest_piece, bytes.size());
  }
  std::string text;
  std::size_t largest_piece = 0;
};

std::string shortest(double x) {
  char text[textio::max_shortest_text];
  // format_shortest fills the buffer and returns how many bytes it used; the string takes exactly
  // those bytes.
  return std::string(text, textio::format_shortest(x, text));
}

std::string matrix_csv(const std::vector<std::string>& names, const std::vector<double>& packed) {
  RecordingSink sink;
  // The order comes from the count of names, so each test gives one name per row and column, and
  // packed must hold n(n+1)/2 values.
  exports::write_matrix_csv(sink, names, static_cast<std::int32_t>(names.size()), packed);
  return sink.text;
}

std::string matrix_npy(std::int32_t n, const std::vector<double>& packed) {
  RecordingSink sink;
  exports::write_matrix_npy(sink, n, packed);
  return sink.text;
}

// A(i, j) = i + j/10 in packed order, so each element names its own place:
// (1,1) (1,2) (2,2) (1,3) (2,3) (3,3) ...
std::vector<double> tagged_packed(std::int32_t n) {
  std::vector<double> packed;
  for (std::int32_t j = 1; j <= n; ++j) {
    // Column j takes rows 1 to j only, so n = 3 gives 1 + 2 + 3 = 6 values, the size of the packed
    // triangle.
    for (std::int32_t i = 1; i <= j; ++i) packed.push_back(i + j / 10.0);
  }
  return packed;
}

// The double stored little-endian at bytes[at, at + 8).
double little_endian_double(std::string_view bytes, std::size_t at) {
  std::uint64_t word = 0;
  // k runs from 7 down to 0, so bytes[at + 7] ends up most significant: the bytes 08 07 06 05 04
  // 03 02 01 give 0x0102030405060708.
  for (std::size_t k = 8; k-- > 0;) word = word << 8 | static_cast<unsigned char>(bytes[at + k]);
  return from_bits(word);
}

TEST(ExportsCsv, SquareTableFromPackedTriangle) {
  // The lower half mirrors the upper one: phenol's row shows A(3,1) = A(1,3) = 1.3. The header row
  // opens with an empty corner cell, and every line ends in CR LF.
  const std::string csv = matrix_csv({"benzene", "toluene", "phenol"}, tagged_packed(3));
  EXPECT_EQ(csv,
            ",benzene,toluene,phenol\r\n"
            "benzene,1.1,1.2,1.3\r\n"
            "toluene,1.2,2.2,2.3\r\n"
            "phenol,1.3,2.3,3.3\r\n");
}

TEST(ExportsCsv, NamesQuotedWhereReadersWouldMisreadThem) {
  struct Row {
    std::string name;
    std::string_view field;
    const char* reason;
  };
  const Row rows[] = {
      {"benzene", "benzene", "plain name"},
      {"β-carotene", "β-carotene", "UTF-8 passes through unquoted"},
      {"2,4-D", "\"2,4-D\"", "comma"},
      {"say \"cheese\"", "\"say \"\"cheese\"\"\"", "double quotes doubled inside quotes"},
      {"\"", "\"\"\"\"", "a lone double quote"},
      {" lead", "\" lead\"", "leading blank"},
      {"trail ", "\"trail \"", "trailing blank"},
      {"in side", "in side", "inner blank"},
      {"", "\"\"", "empty name"},
      {"=SUM(A1)", "\"=SUM(A1)\"", "formula start ="},
      {"+1", "\"+1\"", "formula start +"},
      {"-ethyl", "\"-ethyl\"", "formula start -"},
      {"@home", "\"@home\"", "formula start @"},
      {"a=b", "a=b", "= inside is no formula"},
      {"123", "123", "a number is a fine label"},
      {"NaN", "NaN", "quotes would not stop NA readers"},
      {"two\r\nlines", "\"two\r\nlines\"", "line break"},
  };
  for (const Row& row : rows) {
    const std::string field(row.field);
    // One name makes a 1 by 1 matrix, so its field appears twice, after the empty corner in the
    // header and as the row label, with 0.5 as the only value.
    EXPECT_EQ(matrix_csv({row.name}, {0.5}), "," + field + "\r\n" + field + ",0.5\r\n") << row.reason;
  }
}

TEST(ExportsCsv, EigenvalueTable) {
  RecordingSink sink;
  const std::vector<double> values = {-1.5, 0.1, -0.0, nan, 1e23};
  exports::write_eigenvalues_csv(sink, values);
  // Indices count from 1; -0.0 keeps its sign as "-0", and 1e23 takes the exponent form because it
  // is shorter.
  EXPECT_EQ(sink.text, "index,eigenvalue\r\n1,-1.5\r\n2,0.1\r\n3,-0\r\n4,NaN\r\n5,1e+23\r\n");

  RecordingSink empty;
  exports::write_eigenvalues_csv(empty, {});
  // With no eigenvalues the writer still emits the header line.
  EXPECT_EQ(empty.text, "index,eigenvalue\r\n");
}

// The forms a reader meets: R, pandas and spreadsheets read all of them.
TEST(FormatShortest, TextOfSpecialAndAwkwardValues) {
  struct Row {
    double x;
    std::string_view text;
    const char* reason;
  };
  const Row rows[] = {
      {inf, "Inf", "positive infinity"},
      {-inf, "-Inf", "negative infinity"},
      {nan, "NaN", "quiet NaN"},
      {-nan, "NaN", "NaN with the sign bit"},
      {from_bits(0x7ff0000000000001), "NaN", "signalling NaN, smallest payload"},
      {from_bits(0xfff8dead00000000), "NaN", "negative NaN with a payload"},
      {0.0, "0", "zero"},
      {-0.0, "-0", "negative zero keeps its sign"},
      {0.1, "0.1", "shortest, not the 17 digits of the binary value"},
      {0.30000000000000004, "0.30000000000000004", "17 digits needed"},
      {100.0, "100", "integral, fixed form"},
      {1e23, "1e+23", "exponent form where shorter"},
      {1e-7, "1e-07", "two-digit exponent"},
      {123456789012345683968.0, "123456789012345683968", "fixed form when not longer than the exponent form"},
      {5e-324, "5e-324", "smallest subnormal"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e+308", "largest finite"},
      {-std::numeric_limits<double>::min(), "-2.2250738585072014e-308", "longest text: sign, 17 digits, e-308"},
  };
  // The bits go into the message because NaNs with different payloads all print as "NaN".
  for (const Row& row : rows) EXPECT_EQ(shortest(row.x), row.text) << row.reason << " " << hex(row.x);
}

// Reading the text back gives the same bits, for the awkward values and for
// every binary exponent with random significands.
TEST(FormatShortest, ReadsBackBitForBit) {
  std::vector<double> values = {
      5e-324,
      from_bits(0x0000000000000003),
      from_bits(0x000fffffffffffff),  // largest subnormal
      std::numeric_limits<double>::min(),
      std::numeric_limits<double>::max(),
      from_bits(0x7fefffffffffffff - 1),
      0.1,
      0.2,
      0.30000000000000004,
      1e23,
      9007199254740993.0,  // 2^53 + 1 rounds to 2^53
      9007199254740995.0,
      1.0 / 3.0,
      2.0 / 3.0,
      -0.0,
      0.0,
  };
  // A fixed seed makes the random values the same in every run.
  std::mt19937_64 random(20240611);
  // The exponent field runs from 0, the subnormals, to 0x7fe, the largest finite values; 0x7ff,
  // the field of Inf and NaN, is left out because the text "NaN" cannot carry a payload. 64 values
  // for each of 2047 fields adds 131008 cases.
  for (std::uint64_t exponent = 0; exponent < 0x7ff; ++exponent) {
    for (int k = 0; k < 64; ++k) {
      const std::uint64_t sign = random() & 0x8000000000000000;
      // The exponent shifted by 52 fills bits 52 to 62, and the mask keeps the 52 significand
      // bits, so sign, exponent and significand never overlap.
      values.push_back(from_bits(sign | exponent << 52 | (random() & 0x000fffffffffffff)));
    }
  }
  for (const double x : values) {
    char text[textio::max_shortest_text];
    const std::size_t length = textio::format_shortest(x, text);
    // The formatter must never report more bytes than the buffer holds.
    ASSERT_LE(length, textio::max_shortest_text) << hex(x);
    // back starts as NaN, so a read that leaves it unchanged cannot match the bits of any finite
    // value here.
    double back = nan;
    const std::from_chars_result read = std::from_chars(text, text + length, back);
    // The whole text has to be consumed; a stray trailing character would leave ptr short of the
    // end.
    ASSERT_EQ(read.ptr, text + length) << hex(x) << " as " << std::string_view(text, length);
    ASSERT_EQ(bits(back), bits(x)) << hex(x) << " as " << std::string_view(text, length);
  }
}

TEST(ExportsNpy, MatrixBytes) {
  // 0x0102030405060708 has eight different bytes, so any byte order but
  // little-endian shows.
  const double distinct = from_bits(0x0102030405060708);
  using namespace std::string_literals;
  // 10 bytes before the header and its 118 make the data start at byte 128.
  const std::string header =
      "{'descr': '<f8', 'fortran_order': False, 'shape': (2, 2), }"s + std::string(58, ' ') + "\n";
  // 1.0 is 0x3ff0000000000000 and -2.0 is 0xc000000000000000, stored lowest byte first. The packed
  // input {1, distinct, -2} is (1,1), (1,2), (2,2), and the off-diagonal value appears twice in
  // the square.
  const std::string data = "\x00\x00\x00\x00\x00\x00\xf0\x3f"s     // A(1,1) = 1
                           + "\x08\x07\x06\x05\x04\x03\x02\x01"s   // A(1,2)
                           + "\x08\x07\x06\x05\x04\x03\x02\x01"s   // A(2,1) = A(1,2)
                           + "\x00\x00\x00\x00\x00\x00\x00\xc0"s;  // A(2,2) = -2
  // 0x76 0x00 is 118 little-endian: 59 bytes of dict, 58 blanks and the line feed.
  const std::string expected = "\x93NUMPY\x01\x00\x76\x00"s + header + data;
  EXPECT_EQ(matrix_npy(2, {1.0, distinct, -2.0}), expected);
}

TEST(ExportsNpy, MatrixRowsInCOrder) {
  const std::int32_t n = 4;
  const std::string npy = matrix_npy(n, tagged_packed(n));
  // With n = 4 the header still ends at byte 128, followed by 16 doubles.
  ASSERT_EQ(npy.size(), 128 + 8 * static_cast<std::size_t>(n * n));
  for (std::int32_t i = 1; i <= n; ++i) {
    for (std::int32_t j = 1; j <= n; ++j) {
      // The lower half mirrors the upper one, so A(3,2) expects the tag of (2,3): 2 + 3/10 = 2.3.
      const double expected = std::min(i, j) + std::max(i, j) / 10.0;
      // C order is row-major: for n = 4, A(2,3) sits at 128 + 8 * (1 * 4 + 2) = 176.
      const std::size_t at = 128 + 8 * static_cast<std::size_t>((i - 1) * n + (j - 1));
      EXPECT_EQ(bits(little_endian_double(npy, at)), bits(expected)) << "A(" << i << "," << j << ")";
    }
  }
}

// NumPy's reader checks the magic, version and length; readers that map the
// file need the data at a multiple of 64 bytes.
TEST(ExportsNpy, HeaderAlignsTheDataFor64Bytes) {
  struct Row {
    bool matrix;
    std::int32_t n;
    std::string_view shape;
  };
  const Row rows[] = {
      {true, 0, "(0, 0)"},       {true, 1, "(1, 1)"},      {true, 9, "(9, 9)"},          {true, 10, "(10, 10)"},
      {true, 100, "(100, 100)"}, {false, 0, "(0,)"},       {false, 1, "(1,)"},           {false, 9, "(9,)"},
      {false, 10, "(10,)"},      {false, 1000, "(1000,)"}, {false, 123456, "(123456,)"},
  };
  for (const Row& row : rows) {
    RecordingSink sink;
    // A matrix of order n writes n * n values, although its writer receives only the n(n+1)/2 of
    // the packed triangle; a vector writes n.
    const std::size_t values = row.matrix ? static_cast<std::size_t>(row.n) * static_cast<std::size_t>(row.n)
                                          : static_cast<std::size_t>(row.n);
    if (row.matrix) {
      exports::write_matrix_npy(sink, row.n, std::vector<double>(static_cast<std::size_t>(row.n * (row.n + 1) / 2)));
    } else {
      exports::write_vector_npy(sink, std::vector<double>(static_cast<std::size_t>(row.n)));
    }
    const std::string& npy = sink.text;
    ASSERT_GE(npy.size(), 10u) << row.shape;
    EXPECT_EQ(npy.substr(0, 8), std::string_view("\x93NUMPY\x01\x00", 8)) << row.shape;
    const std::size_t header_length =
        static_cast<unsigned char>(npy[8]) | static_cast<std::size_t>(static_cast<unsigned char>(npy[9])) << 8;
    const std::size_t data_start = 10 + header_length;
    EXPECT_EQ(data_start % 64, 0u) << row.shape;
    ASSERT_EQ(npy.size(), data_start + 8 * values) << row.shape;
    const std::string dict = "{'descr': '<f8', 'fortran_order': False, 'shape': " + std::string(row.shape) + ", }";
    const std::string_view header = std::string_view(npy).substr(10, header_length);
    EXPECT_TRUE(header.starts_with(dict)) << header;
    // The first byte after the dict that is not a blank must be the last byte of the header, so
    // only blanks lie between the dict and the line feed.
    EXPECT_EQ(header.find_first_not_of(' ', dict.size()), header_length - 1) << row.shape << ": blanks, then the end";
    EXPECT_EQ(header.back(), '\n') << row.shape;
  }
}

// At n = 4096 the matrix is 16.7 million values: no piece may hold more than
// one row, so the writers' memory grows with n, not n * n.
TEST(Exports, MatrixWritersStreamRowByRow) {
  const std::int32_t n = 300;
  // n = 300 keeps the test quick: 45150 packed values, 90000 in the square.
  const std::vector<double> packed(static_cast<std::size_t>(n * (n + 1) / 2), 0.123456789012345);
  std::vector<std::string> names;
  for (std::int32_t i = 0; i < n; ++i) names.push_back("molecule " + std::to_string(i));

  RecordingSink csv;
  exports::write_matrix_csv(csv, names, n, packed);
  std::size_t longest_line = 0;
  // Each pass finds the next CR LF; end + 2 - start is that line's length, including the line end.
  for (std::size_t start = 0, end = 0; (end = csv.text.find("\r\n", start)) != std::string::npos; start = end + 2) {
    longest_line = std::max(longest_line, end + 2 - start);
  }
  // No piece longer than the longest line means the CSV writer hands over at most one row at a
  // time.
  EXPECT_LE(csv.largest_piece, longest_line);

  RecordingSink npy;
  exports::write_matrix_npy(npy, n, packed);
  EXPECT_EQ(npy.text.size(), 128 + 8 * static_cast<std::size_t>(n * n));
  // The largest piece equals one row of doubles, 8 * 300 = 2400 bytes, which is more than the 128
  // bytes of magic, version, length and header.
  EXPECT_EQ(npy.largest_piece, 8 * static_cast<std::size_t>(n));
}

TEST(ExportNames, BesideTheirOutput) {
  struct Row {
    std::string_view output;
    std::string_view extension;
    std::string_view export_file;
    std::string_view eigenvalues_file;
  };
  const Row rows[] = {
      {"QSM_R_A.txt", ".csv", "QSM_R_A.csv", "QSM_R_A_eigenvalues.csv"},
      {"results", ".npy", "results.npy", "results_eigenvalues.npy"},
      {"a.TXT", ".csv", "a.TXT.csv", "a.TXT_eigenvalues.csv"},      // case matters: appended
      {"a.txt.txt", ".npy", "a.txt.npy", "a.txt_eigenvalues.npy"},  // only the final .txt goes
      {"atxt", ".csv", "atxt.csv", "atxt_eigenvalues.csv"},
      {"dir.txt/r", ".csv", "dir.txt/r.csv", "dir.txt/r_eigenvalues.csv"},
  };
  for (const Row& row : rows) {
    // Only a final, lowercase ".txt" is dropped before the extension goes on; ".TXT", a name with
    // no dot, and ".txt" in a directory part stay as they are.
    EXPECT_EQ(exports::export_name(row.output, row.extension), row.export_file) << row.output;
    // "_eigenvalues" goes between the shortened name and the extension, so "QSM_R_A.txt" with
    // ".csv" becomes "QSM_R_A_eigenvalues.csv".
    EXPECT_EQ(exports::eigenvalues_name(row.output, row.extension), row.eigenvalues_file) << row.output;
  }
}

}  // namespace
