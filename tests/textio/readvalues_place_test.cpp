// Where a failed read stood: line and column of every reader diagnostic, and where a value begins, through any window.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "diagnostics/runfail.hpp"
#include "support/capture.hpp"
#include "support/memory_source.hpp"
#include "textio/lines80.hpp"
#include "textio/readvalues.hpp"

namespace {

using testsupport::MemorySource;
using textio::readvalues;
using textio::RecordSource;

// The place a failure hands over, written as the lines a check's notes
// would follow the diagnostic with.
class PlaceNotes final : public diagnostics::DiagnosticNotes {
 public:
  // Gives two note lines: the failure's line and column, then the record's line number with the
  // current record and the one before it in brackets. Every row in the table is compared against
  // exactly these two strings.
  std::vector<std::string> notes(diagnostics::Diag, const diagnostics::FileRef&,
                                 const diagnostics::FailInfo& info) const override {
    // A failure that hands over no place gives this single line instead, so a row that expects two
    // lines fails visibly rather than crashing.
    if (info.place == nullptr) return {"no place"};
    const diagnostics::ReadPlace& place = *info.place;
    return {"line " + std::to_string(place.line) + " column " + std::to_string(place.column),
            "line " + std::to_string(place.record_line) + " [" + std::string(place.record) + "] after [" +
                std::string(place.previous) + "]"};
  }
};

// Only LF and CR are escaped, which is enough for the inputs in this file. Tabs pass through
// unchanged.
std::string visible(const std::string& input) {
  std::string out;
  for (char c : input) {
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else {
      out.push_back(c);
    }
  }
  return out;
}

// Reads items ('i' integer, 'r' double, 't' text, 'T' a title line, '|' End
// and a new Begin) and gives the lines the notes added to the diagnostic.
std::vector<std::string> place_of_failure(const std::string& input, const std::string& items, std::size_t window,
                                          std::size_t max_read) {
  // The last argument caps the bytes the source hands over per read. The tests run it at 1 and at
  // 1 MiB, so a record, and often a token, arrives in pieces.
  MemorySource bytes(input, 111, max_read);
  RecordSource records(bytes, window);
  // The rows expect the record before the failing one in the "after [...]" part of the second note
  // line.
  records.keep_previous();
  const PlaceNotes notes;
  // The notes are added only while this registration object lives. The last test in the file shows
  // a diagnostic without them.
  const diagnostics::NotesRegistered registered(notes);
  std::int32_t integer = 0;
  double real = 0.0;
  std::array<char, 70> text{};
  std::array<char, textio::title_length> title{};
  const auto end = testsupport::run_until_end([&] {
    // The read is built lazily at the first non-title item. This lets a 'T' item read a title line
    // with readline80 before any Begin. A '|' ends the read and resets it, so the next item begins
    // a new one.
    std::optional<readvalues> read;
    for (const char item : items) {
      if (item == 'T') {
        textio::readline80(records, title);
        continue;
      }
      if (!read) read.emplace(records);
      if (item == 'i') read->integer(integer);
      if (item == 'r') read->real(real);
      if (item == 't') read->text(text);
      if (item == '|') {
        // End runs before reset, so the rest of the record is taken by this read. The next Begin
        // then starts on a fresh record.
        read->end();
        read.reset();
      }
    }
  });
  // A completed read gives one marker line. Otherwise the notes are the last two lines, after the
  // diagnostic's own lines.
  if (!end) return {"read through"};
  // The diagnostic's own lines come first; the notes follow them.
  return std::vector<std::string>(end->lines.end() - 2, end->lines.end());
}

// When record is empty, the outcome must be the single place string. This is used for "read
// through".
struct PlaceRow {
  std::string input;
  std::string items;
  std::string place;   // "line L column C"
  std::string record;  // "line R [record] after [previous]"
  const char* reason;
};

const std::vector<PlaceRow> place_rows = {
    {"1 2 x", "iii", "line 1 column 5", "line 1 [1 2 x] after []", "bad character in a short token"},
    {"1 2222222x9 3", "ii", "line 1 column 10", "line 1 [1 2222222x9 3] after []",
     "bad character in a token that the window cuts"},
    {"1\r\n2\r\n3.5", "iii", "line 3 column 2", "line 3 [3.5] after [2]", "CR LF lines"},
    {"1\rjunk\n2 3.5", "iii", "line 2 column 4", "line 2 [2 3.5] after [1]", "a CR and what follows it end one line"},
    {"1\n\n  \n7 x", "iii", "line 4 column 3", "line 4 [7 x] after [  ]", "empty and blank lines are counted"},
    {"'a\nb\nc' 1\n x", "tii", "line 4 column 2", "line 4 [ x] after [c' 1]", "quoted text over three lines"},
    {"1 1,5\n2 3.0", "iiiii", "line 2 column 4", "line 2 [2 3.0] after [1 1,5]", "the line before is kept"},
    {"1 '2'", "ii", "line 1 column 3", "line 1 [1 '2'] after []", "quoted text for a number: at the quote"},
    {"  99999999999 1", "i", "line 1 column 3", "line 1 [  99999999999 1] after []",
     "integer out of range: where it begins"},
    {"1\n  -1e999", "ir", "line 2 column 3", "line 2 [  -1e999] after [1]", "real out of range: where it begins"},
    {"2*1e999", "rr", "line 1 column 3", "line 1 [2*1e999] after []",
     "real out of range after a count: where the value begins"},
    {"2*1.5", "ri", "line 1 column 4", "line 1 [2*1.5] after []",
     "a repeated value that the next item cannot take: at its character"},
    {"7 (1", "ii", "line 1 column 3", "line 1 [7 (1] after []", "parenthesis: at it"},
    {"x 0*5", "ti", "line 1 column 3", "line 1 [x 0*5] after []", "repeat count below 1: where the count begins"},
    {"2*5", "it", "line 1 column 4", "line 1 [2*5] after []", "repeated number for a text: after the value"},
    {"1\n2\n", "iii", "line 2 column 0", "line 2 [2] after []", "end of file: the last line"},
    {"1\n2", "i|i|i", "line 2 column 0", "line 2 [2] after []", "end of file at a Begin"},
    {"", "i", "line 0 column 0", "line 0 [] after []", "an empty file has no line"},
    {"", "T", "line 0 column 0", "line 0 [] after []", "no title line"},
    {"title\n", "Ti", "line 1 column 0", "line 1 [title] after []", "the title line, then the end"},
    {"'abc\ndef", "t", "line 2 column 0", "line 2 [def] after []", "end of file inside quoted text"},
    {"1 2", "ii", "read through", "", "no failure"},
};

class ReaderPlace : public ::testing::TestWithParam<std::size_t> {};

TEST_P(ReaderPlace, EveryFailureNamesItsLineAndColumn) {
  // Each row runs with whole-input reads and with one-byte reads, times each window size from the
  // suite parameter.
  for (const std::size_t max_read : {std::size_t{1}, std::size_t{1} << 20}) {
    for (const PlaceRow& row : place_rows) {
      SCOPED_TRACE("\"" + visible(row.input) + "\" items " + row.items + ": " + row.reason);
      const std::vector<std::string> got = place_of_failure(row.input, row.items, GetParam(), max_read);
      // The rows that read through have an empty record field, so only "read through" is expected.
      if (row.record.empty()) {
        EXPECT_EQ(got, std::vector<std::string>{row.place});
      } else {
        EXPECT_EQ(got, (std::vector<std::string>{row.place, row.record}));
      }
    }
  }
}

// Columns count from the start of the record however far it runs beyond the
// window.
TEST_P(ReaderPlace, ColumnFarIntoALongLine) {
  // 100,000 blanks, then "12 4.5x". The 'x' is at column 100000 + 7 = 100007. The blanks far
  // exceed every window, so the column must be counted rather than taken from the buffer.
  const std::string line = std::string(100'000, ' ') + "12 4.5x";
  // The first record is a title line read by readline80. The integer takes 12, and the real fails
  // at the 'x'. The max_read of 3 splits the line into tiny reads.
  const std::vector<std::string> got = place_of_failure("t\n" + line, "Tir", GetParam(), 3);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0], "line 2 column 100007");
}

// Where each stored value begins: values taken on the spot and by the rules
// (a plus sign, a token the window cuts, a repeat), one after the other on a
// line, after blanks, commas and lines.
TEST_P(ReaderPlace, WhereAValueBegins) {
  // Each run uses a read size of 2 bytes and then 1 MiB, so tokens split across reads as well as
  // across windows.
  for (const std::size_t max_read : {std::size_t{2}, std::size_t{1} << 20}) {
    MemorySource bytes("  12 , 345\r\n\r\n -8 +5 66\n\t123456789 2*7", 111, max_read);
    RecordSource records(bytes, GetParam());
    std::vector<std::string> places;
    const auto end = testsupport::run_until_end([&] {
      readvalues read(records);
      for (int k = 0; k < 8; ++k) {
        std::int32_t value = 0;
        read.integer(value);
        // value_place is taken after each integer(). The last two items, both from the repeat,
        // therefore give the same place.
        const diagnostics::ReadPlace place = read.value_place();
        places.push_back(std::to_string(value) + " at " + std::to_string(place.line) + ":" +
                         std::to_string(place.column));
      }
      read.end();
    });
    EXPECT_FALSE(end.has_value());
    EXPECT_EQ(places, (std::vector<std::string>{"12 at 1:3", "345 at 1:8", "-8 at 3:2", "5 at 3:5", "66 at 3:8",
                                                "123456789 at 4:2", "7 at 4:12", "7 at 4:12"}))
        << "read " << max_read;
  }
}

// Window sizes from 1 byte up to the default. Small windows cut every token of the rows above.
INSTANTIATE_TEST_SUITE_P(Windows, ReaderPlace,
                         ::testing::Values(std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{7},
                                           RecordSource::default_buffer_size));

// Without notes registered a diagnostic is its own lines alone.
TEST(ReaderPlace, NoNotesWithoutRegistration) {
  // The second integer fails at the 'x'. No NotesRegistered object exists here, so nothing is
  // appended.
  MemorySource bytes("1 x");
  RecordSource records(bytes);
  const auto end = testsupport::run_until_end([&] {
    readvalues read(records);
    std::int32_t value = 0;
    read.integer(value);
    read.integer(value);
  });
  ASSERT_TRUE(end.has_value());
  // The four lines are the message, the position (3, counted from 1), the record, and a marker of
  // position-1 blanks then '?'.
  EXPECT_EQ(end->lines,
            (std::vector<std::string>{"Invalid decimal character x was detected (unit=111).",
                                      "(the relative position causing an error in a record = 3 )", "1 x", "  ?"}));
}

}  // namespace
