// The square CSV and .npy readers: small inputs with the values, names and layout they give, or the diagnostic.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "diagnostics/runend.hpp"
#include "support/memory_source.hpp"
#include "textio/npy_read.hpp"
#include "textio/square_csv.hpp"

namespace {

using diagnostics::RunEnd;
using namespace std::string_literals;

// Takes every value as it comes, in the reader's order, as "row,column=bits".
class Recorder final : public textio::SquareValues {
 public:
  // Overwrites seen with the order and the value order, so a second call would drop anything
  // recorded before it. Returns "order 0" for n below 1, "too large" for n above largest, and an
  // empty string to accept the order.
  std::string order(std::int64_t n, textio::ValueOrder order) override {
    seen = "n=" + std::to_string(n) +
           (order == textio::ValueOrder::columns  ? " columns"
            : order == textio::ValueOrder::packed ? " packed"
                                                  : " rows");
    if (n < 1) return "order 0";
    return n > largest ? "too large" : "";
  }
  // Appends " row,column=bits" for each value in the order the reader hands them over. Returns
  // "refused" only for exactly 7777.0, which lets the tables check where the reader places a
  // refusal from the receiver. A NaN never equals refused, so it is always accepted.
  std::string value(std::int64_t row, std::int64_t column, double x) override {
    seen += " " + std::to_string(row) + "," + std::to_string(column) + "=" + hex(x);
    return x == refused ? "refused" : "";
  }

  // Prints the 64-bit pattern in lowercase hex without leading zeros, so comparisons tell -0.0
  // from 0.0 and match a NaN against a NaN, which == on doubles cannot. Example: 1.0 has the bits
  // 0x3FF0000000000000 and prints "3ff0000000000000".
  static std::string hex(double x) {
    // Sixteen hex digits plus the terminating zero fit in 20 chars.
    char text[20];
    const auto bits = std::bit_cast<std::uint64_t>(x);
    std::snprintf(text, sizeof text, "%llx", static_cast<unsigned long long>(bits));
    return text;
  }

  std::string seen;
  // An order above this is refused through order(); the last check of the bad-input test lowers it
  // to 2.
  std::int64_t largest = 8192;
  double refused = 7777.0;
};

// The outcome of one read: what the recorder saw and the names and layout,
// or the first line of the diagnostic.
struct Outcome {
  std::string seen;
  std::vector<std::string> names;
  std::string layout;
  std::string failure;
};

// Reads bytes as the file "m.csv", passing the decimal mark (0 in the rows that give none) and
// handing max_read to the source as its third argument. Names are limited to 8 bytes.
Outcome read_csv(const std::string& bytes, char decimal, std::size_t max_read) {
  testsupport::MemorySource source(bytes, 111, max_read);
  Recorder recorder;
  Outcome outcome;
  textio::CsvSettings settings;
  settings.decimal = decimal;
  // The "a name too long" row relies on this limit of 8.
  settings.max_name_bytes = 8;
  try {
    const textio::CsvSquare square = textio::read_square_csv(source, "m.csv", settings, recorder);
    outcome.names = square.names;
    // Yields text such as "separated by commas, with a decimal point, header, names column": the
    // layout words, then one suffix for each flag that is set.
    outcome.layout = textio::layout_words(square.layout) + (square.layout.header ? ", header" : "") +
                     (square.layout.names_column ? ", names column" : "");
  } catch (const RunEnd& end) {
    // Keeps only the first line of the diagnostic, or "?" when it has none, so each table row
    // names one expected line.
    outcome.failure = end.lines.empty() ? "?" : end.lines.front();
  }
  // Taken after the try, so a failed read still shows which order and values reached the recorder.
  outcome.seen = recorder.seen;
  return outcome;
}

std::string h(double x) { return Recorder::hex(x); }

// "n=2 rows 0,0=... 0,1=... ..." for a square given row by row.
std::string rows_of(std::int64_t n, const std::vector<double>& values) {
  // Builds the text Recorder holds for a square handed over row by row. Entry k lies at row k/n,
  // column k%n, so for n=2 the fourth value (k=3) becomes "1,1=...".
  std::string text = "n=" + std::to_string(n) + " rows";
  for (std::size_t k = 0; k < values.size(); ++k) {
    text += " " + std::to_string(k / static_cast<std::size_t>(n)) + "," +
            std::to_string(k % static_cast<std::size_t>(n)) + "=" + h(values[k]);
  }
  return text;
}

TEST(SquareCsv, LayoutsValuesAndNames) {
  struct Row {
    std::string bytes;
    char decimal;
    std::string seen;
    std::vector<std::string> names;
    std::string layout;
    const char* reason;
  };
  // The expected values are compared as bit patterns, so the NaN the reader gives for "NaN" must
  // have the same bits as quiet_NaN().
  const double inf = std::numeric_limits<double>::infinity();
  // Each row holds the file's bytes, the mark passed in (0 when none), the recorder text, the
  // names and the layout words expected, and a reason shown on failure.
  const Row rows[] = {
      {"1,2\n2,3\n", 0, rows_of(2, {1, 2, 2, 3}), {}, "separated by commas, with whole numbers only", "bare numbers"},
      {",a,b\r\na,1.5,2\r\nb,2,3e-2\r\n",
       0,
       rows_of(2, {1.5, 2, 2, 0.03}),
       {"a", "b"},
       "separated by commas, with a decimal point, header, names column",
       "the exports' layout, CR LF"},
      {"a;b\n1,5;2\n2;-3,25E1\n",
       0,
       rows_of(2, {1.5, 2, 2, -32.5}),
       {"a", "b"},
       "separated by semicolons, with a decimal comma, header",
       "a European spreadsheet's CSV"},
      {"a,1,2\nb,2,1\n",
       0,
       rows_of(2, {1, 2, 2, 1}),
       {"a", "b"},
       "separated by commas, with whole numbers only, names column",
       "names in the first column only"},
      {"\xEF\xBB\xBF\"a,b\",\"c\"\"d\"\n\"1\",2\n2,\" 3 \"\n",
       0,
       rows_of(2, {1, 2, 2, 3}),
       {"a,b", "c\"d"},
       "separated by commas, with whole numbers only, header",
       "byte order mark, quoted names and numbers"},
      {",1,2\n1,1,Inf\n2,-inf,NaN\n",
       0,
       rows_of(2, {1, inf, -inf, std::numeric_limits<double>::quiet_NaN()}),
       {"1", "2"},
       "separated by commas, with whole numbers only, header, names column",
       "numbered names, infinities and NaN"},
      {"1;2\n\n2;3\n\n\n",
       ',',
       rows_of(2, {1, 2, 2, 3}),
       {},
       "separated by semicolons, with a decimal comma (--decimal comma)",
       "empty lines passed over, the mark given"},
      {"0.1,5e-324\n5e-324,1.7976931348623157e308\n",
       0,
       rows_of(2, {0.1, 5e-324, 5e-324, 1.7976931348623157e308}),
       {},
       "separated by commas, with a decimal point",
       "nearest doubles at the ends of the range"},
      {"1\t2\n2\t3",
       0,
       rows_of(2, {1, 2, 2, 3}),
       {},
       "separated by tabs, with whole numbers only",
       "tabs, no line end at the end"},
  };
  for (const Row& row : rows) {
    // Each input is read once with a max_read of 1 and once with 1 << 20 against the same
    // expectations, so no result may depend on how the bytes are split between reads.
    for (const std::size_t max_read : {std::size_t{1}, std::size_t{1} << 20}) {
      SCOPED_TRACE(std::string(row.reason) + ", reads of " + std::to_string(max_read));
      const Outcome got = read_csv(row.bytes, row.decimal, max_read);
      EXPECT_EQ(got.failure, "");
      EXPECT_EQ(got.seen, row.seen);
      EXPECT_EQ(got.names, row.names);
      EXPECT_EQ(got.layout, row.layout);
    }
  }
}

TEST(SquareCsv, BadInputNamesLineAndColumn) {
  struct Row {
    std::string bytes;
    char decimal;
    std::string failure;
    const char* reason;
  };
  const std::string at = "The input file m.csv, ";
  // Each row gives the first diagnostic line. Positions count lines and cells from 1, and problems
  // that belong to no cell name only the file.
  const Row rows[] = {
      {"1,2,3\n2,3\n", 0, at + "line 2, column 3: the row has 2 cells, the first row of values 3.", "a short row"},
      {"1:2.5\n2.5;,15\n", 0,
       at + "line 2, column 1: the row's name `2.5;` differs from `1:2.5`, the name of column 1 of values in the "
            "header row.",
       "the separator from the first line alone, however much was read (found by the fuzzer)"},
      {"1,2\n2,3,4\n", 0, at + "line 2, column 3: the row has more cells than the 2 of the first row of values.",
       "a long row"},
      {"1,2\n2,x\n", 0, at + "line 2, column 2: `x` is not a number.", "a typo"},
      {"1,2\n2,\n", 0, at + "line 2, column 2: an empty cell where a number belongs.", "an empty cell"},
      {"a,b,c\n1,2\n2,3\n", 0,
       at + "line 1, column 3: the header row has 3 cells, but the rows of values hold 2 values.", "a header too wide"},
      {"", 0, "The input file m.csv: it holds no rows, so the matrix would be of order 0.", "empty"},
      {"a,b\n", 0,
       "The input file m.csv: it holds a header row and no row of values, so the matrix would be of order 0.",
       "a header alone"},
      {"1,2\n2,3\n3,4\n", 0,
       at + "line 3, column 1: a row beyond the 2 rows of values that the 2 columns of values allow.", "too many rows"},
      {"1,2\n", 0,
       "The input file m.csv: the file ends after 1 row of values, but its rows hold 2 values each: a square "
       "matrix needs 2 rows.",
       "too few rows"},
      {"\xFF\xFE"
       "1,2\n",
       0, at + "line 1, column 1: bytes that are not UTF-8 at byte 1: the file is not UTF-8 text.", "UTF-16"},
      {"1,2\n2,\xE9\n", 0,
       at + "line 2, column 2: bytes that are not UTF-8 at byte 1 of the cell: the file is not UTF-8 text.",
       "Latin-1 in a number's cell"},
      {"1,\0\n"s, 0, at + "line 1, column 2: a zero byte: the file is not text.", "a zero byte"},
      {"1;2.5\n2.5;1,5\n", 0,
       at + "line 2, column 2: `1,5` has a decimal comma, but `2.5` on line 1, column 2 has a decimal point: the "
            "numbers would be read differently with the other decimal mark; --decimal point or --decimal comma "
            "says which one the file uses.",
       "both marks: ambiguous"},
      {"1;2\n2;2,5\n", '.', at + "line 2, column 2: `2,5` is not a number with a decimal point (--decimal point).",
       "the mark given refuses the other"},
      {"1,2\n2,\"2,5\"\n", 0,
       at + "line 2, column 2: `2,5` is not a number (a decimal comma needs a separator other than the comma, or "
            "--decimal comma).",
       "a quoted decimal comma among commas"},
      {"1,2e999\n2,3\n", 0, at + "line 1, column 2: `2e999` is outside the range of a double.", "overflow"},
      {",a,a\na,1,2\na,2,1\n", 0, at + "line 1, column 3: the name `a` stands in column 2 already.", "a repeated name"},
      {",a,b\na,1,2\nc,2,1\n", 0,
       at + "line 3, column 1: the row's name `c` differs from `b`, the name of column 2 of values in the header row.",
       "header and column disagree"},
      {",a,toolongname\na,1,2\ntoolongname,2,1\n", 0, at + "line 1, column 3: a name longer than 8 bytes.",
       "a name too long"},
      {",a,\"b\tc\"\na,1,2\nb,2,1\n", 0, at + "line 1, column 3: a control character (code 9) at byte 2.",
       "a tab inside a quoted name"},
      {"\"1,2\n2,3\n", 0, at + "line 1, column 1: a quoted cell that is never closed.", "an open quote"},
      {"1,2\"\n2,3\n", 0, at + "line 1, column 2: a double quote inside a cell that does not begin with one.",
       "a stray quote"},
      {"\"1\"x,2\n2,3\n", 0, at + "line 1, column 1: characters after the closing double quote of the cell.",
       "text after a quote"},
      {"1,2\r3\n2,3\n", 0, at + "line 1, column 2: a carriage return that does not end the line.", "a lone CR"},
      {"1,7777\n7777,1\n", 0, at + "line 1, column 2: refused.", "the matrix's own refusal, placed"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.reason);
    // Every row is read with a max_read of 3, so cells, quotes and line ends fall across reads.
    EXPECT_EQ(read_csv(row.bytes, row.decimal, 3).failure, row.failure);
  }
  // With largest lowered to 2, the 3-by-3 file is refused in order(). seen then holds only "n=3
  // rows", which shows the reader made no value call first.
  SCOPED_TRACE("an order above the limit is refused before any value");
  testsupport::MemorySource source("1,2,3\n2,3,4\n3,4,5\n");
  Recorder recorder;
  recorder.largest = 2;
  // Default settings here, so the 8-byte name limit of read_csv does not apply.
  EXPECT_THROW(textio::read_square_csv(source, "m.csv", {}, recorder), RunEnd);
  EXPECT_EQ(recorder.seen, "n=3 rows");
}

// A .npy file: format 1.0 header padded to 64 bytes, then the data.
std::string npy(const std::string& descr, const std::string& shape, const std::string& data, bool fortran = false,
                char major = 1) {
  // The header is a Python dict literal holding descr, fortran_order and shape, in that order.
  std::string header =
      "{'descr': '" + descr + "', 'fortran_order': " + (fortran ? "True" : "False") + ", 'shape': " + shape + ", }";
  // lead counts the bytes ahead of the header: the magic, two version bytes, and a length field of
  // two bytes for major 1 or four bytes otherwise.
  const std::size_t lead = major == 1 ? 10 : 12;
  while ((lead + header.size() + 1) % 64 != 0) header += ' ';
  header += '\n';
  // The minor version byte is always zero.
  std::string bytes = std::string(textio::npy_magic) + major + '\0';
  const std::size_t length = header.size();
  // The header length goes low byte first. Only lengths below 65536 fit these two bytes; for
  // majors other than 1, two more zero bytes follow them.
  bytes += static_cast<char>(length & 0xFF);
  bytes += static_cast<char>(length >> 8);
  if (major != 1) bytes += std::string(2, '\0');
  return bytes + header + data;
}

template <typename T>
std::string raw(const std::vector<T>& values, bool big_endian = false) {
  std::string bytes;
  for (const T value : values) {
    std::string one(reinterpret_cast<const char*>(&value), sizeof value);
    if (big_endian) one = std::string(one.rbegin(), one.rend());
    bytes += one;
  }
  return bytes;
}

Outcome read_npy_bytes(const std::string& bytes) {
  // Uses a max_read of 5, so the magic, header and data arrive across several reads.
  testsupport::MemorySource source(bytes, 111, 5);
  Recorder recorder;
  Outcome outcome;
  try {
    const textio::NpyArray array = textio::read_npy(source, "m.npy", recorder);
    // Yields text such as "float64 (3,) packed": the dtype name, the shape text, and the packed
    // flag.
    outcome.layout = array.dtype + " " + array.shape + (array.packed ? " packed" : "");
  } catch (const RunEnd& end) {
    outcome.failure = end.lines.empty() ? "?" : end.lines.front();
  }
  outcome.seen = recorder.seen;
  return outcome;
}

TEST(Npy, DtypesShapesAndOrders) {
  struct Row {
    std::string bytes;
    std::string seen;
    std::string layout;
    const char* reason;
  };
  // The square is symmetric, so it cannot tell row order from column order; the Fortran row uses
  // an asymmetric one for that.
  const std::vector<double> square{1.0, 0.5, 0.5, 2.0};
  const std::string rows_seen = rows_of(2, square);
  // In Fortran order the data run down columns: 1, 0.5, 0.25, 2 arrive as (0,0), (1,0), (0,1),
  // (1,1). Three entries in a 1-D array form the packed triangle of N=2, since 2·3/2 = 3,
  // delivered as 0,0, 0,1, 1,1. The values -2^53 and 255 convert to doubles exactly.
  const Row rows[] = {
      {npy("<f8", "(2, 2)", raw(square)), rows_seen, "float64 (2, 2)", "float64, C order"},
      {npy(">f8", "(2, 2)", raw(square, true)), rows_seen, "float64 (2, 2)", "big-endian"},
      {npy("<f4", "(2, 2)", raw(std::vector<float>{1.0F, 0.5F, 0.5F, 2.0F}), false, 2), rows_seen, "float32 (2, 2)",
       "float32 converted, format 2.0"},
      {npy("<f8", "(2, 2)", raw(std::vector<double>{1.0, 0.5, 0.25, 2.0}), true),
       "n=2 columns 0,0=" + h(1.0) + " 1,0=" + h(0.5) + " 0,1=" + h(0.25) + " 1,1=" + h(2.0), "float64 (2, 2)",
       "Fortran order: column by column"},
      {npy("<f8", "(3,)", raw(std::vector<double>{1.0, 0.5, 2.0})),
       "n=2 packed 0,0=" + h(1.0) + " 0,1=" + h(0.5) + " 1,1=" + h(2.0), "float64 (3,) packed", "a packed triangle"},
      {npy("<i8", "(1, 1)", raw(std::vector<std::int64_t>{-(std::int64_t{1} << 53)})),
       "n=1 rows 0,0=" + h(-9007199254740992.0), "int64 (1, 1)", "the largest exact int64"},
      {npy("|u1", "(1, 1)", std::string(1, '\xFF')), "n=1 rows 0,0=" + h(255.0), "uint8 (1, 1)", "uint8"},
      {npy("<i2", "(1,)", raw(std::vector<std::int16_t>{-7})), "n=1 packed 0,0=" + h(-7.0), "int16 (1,) packed",
       "a signed 16-bit integer"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.reason);
    const Outcome got = read_npy_bytes(row.bytes);
    EXPECT_EQ(got.failure, "");
    EXPECT_EQ(got.seen, row.seen);
    EXPECT_EQ(got.layout, row.layout);
  }
}

TEST(Npy, AnythingElseIsRefusedWithItsDtypeAndShape) {
  struct Row {
    std::string bytes;
    std::string problem;
    const char* reason;
  };
  // Two doubles (16 bytes) reused under shapes that want another count: (1, 2) is not square, (2,)
  // is no triangle, (3,) leaves data short, and (1,) leaves bytes over.
  const std::string two = raw(std::vector<double>{1, 2});
  // Triangle sizes run 1, 3, 6, …, so 2 is none. 2^53 + 1 is the first positive int64 that no
  // double holds.
  const Row rows[] = {
      {"x", "the file is shorter than the 8 bytes that begin a .npy file", "not a .npy file"},
      {"PK\x03\x04zipped", "it does not begin with the bytes \\x93NUMPY of a .npy file", "an .npz archive"},
      {npy("<c16", "(1, 1)", std::string(16, '\0')),
       "an array of dtype <c16 and shape (1, 1): only float64, float32 and integer arrays hold a matrix", "complex"},
      {npy("<f2", "(1, 1)", std::string(2, '\0')),
       "an array of dtype <f2 and shape (1, 1): only float64, float32 and integer arrays hold a matrix", "float16"},
      {npy("<f8", "(1, 2)", two),
       "an array of dtype float64 and shape (1, 2): a matrix is a square 2-D array or a packed triangle in a 1-D array",
       "not square"},
      {npy("<f8", "(2,)", two),
       "an array of dtype float64 and shape (2,): a 1-D array holds a packed triangle of N(N+1)/2 entries, and 2 is "
       "no such number",
       "no triangle"},
      {npy("<f8", "(0, 0)", ""), "an array of dtype float64 and shape (0, 0): order 0", "order 0 as the matrix says"},
      {npy("<f8", "(3,)", two), "the file ends after 2 of the 3 values its shape promises", "short data"},
      {npy("<f8", "(1,)", two), "the file holds bytes after the values its shape promises", "long data"},
      {npy("<i8", "(1,)", raw(std::vector<std::int64_t>{(std::int64_t{1} << 53) + 1})),
       "element [0] is an integer that no double holds exactly", "an inexact int64"},
      {npy("<f8", "(1,)", raw(std::vector<double>{7777.0})), "element [0]: refused", "the matrix's own refusal"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.reason);
    // Every refusal is the single line "The input file m.npy: ", then the problem, then a full
    // stop.
    EXPECT_EQ(read_npy_bytes(row.bytes).failure, "The input file m.npy: " + row.problem + ".");
  }
}

}  // namespace
