// Title lines: 80-character fields read from and written as whole records.
#include "textio/lines80.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "support/capture.hpp"
#include "support/memory_source.hpp"
#include "textio/readvalues.hpp"

namespace {

using testsupport::MemorySource;
using textio::readline80;
using textio::RecordSource;
using textio::writeline80;
using Field = std::array<char, textio::title_length>;

// Collects everything writeline80 puts into one string, so a test can compare the whole record,
// line end included.
class StringSink final : public textio::RecordSink {
 public:
  void put(std::string_view bytes) override { text.append(bytes); }
  std::string text;
};

std::string as_string(const Field& field) { return std::string(field.begin(), field.end()); }

// Fills the field with one marker character, so a test can see whether readline80 changed any of
// the 80 positions.
Field filled(char c) {
  Field field;
  field.fill(c);
  return field;
}

struct Row {
  std::string input;
  std::string title;  // the expected 80 characters
  const char* reason;
};

TEST(Lines80, ReadTakesFirstEightyCharacters) {
  const std::string hundred = std::string(50, 'a') + std::string(30, 'b') + std::string(20, 'c');
  const std::string special = "a,b/c 'd' \"e\"\t(f) 2*3 !";
  const Row rows[] = {
      {"0123456789\nnext", "0123456789" + std::string(70, ' '), "10 characters padded"},
      {hundred + "\r\nnext", hundred.substr(0, 80), "characters after 80 dropped"},
      {special + "\r\n", special + std::string(80 - special.size(), ' '), "taken character for character"},
      {"\r\nnext", std::string(80, ' '), "empty record gives blanks"},
      {"   lead", "   lead" + std::string(73, ' '), "leading blanks kept"},
      {std::string(80, 'z'), std::string(80, 'z'), "exactly 80, no line end"},
  };
  // The MemorySource hands out 3 bytes per read, and the record buffers are 1, 7 or the default
  // size. Together they split each record across refills at many points, so the cut at column 80
  // and the search for the line end meet every boundary.
  for (std::size_t buffer_size : {std::size_t{1}, std::size_t{7}, RecordSource::default_buffer_size}) {
    for (const Row& row : rows) {
      SCOPED_TRACE(std::string(row.reason) + ", buffer " + std::to_string(buffer_size));
      MemorySource bytes(row.input, 111, 3);
      RecordSource records(bytes, buffer_size);
      Field field = filled('#');
      readline80(records, field);
      EXPECT_EQ(as_string(field), row.title);
    }
  }
}

// The next read begins with the following record, never with column 81.
TEST(Lines80, NextReadStartsOnTheFollowingRecord) {
  // A 100-digit record read through a 4-byte buffer. readline80 must also skip columns 81 to 100
  // and the line end; otherwise the integer reads would start on the leftover '7's instead of " 2
  // 3".
  MemorySource bytes(std::string(100, '7') + "\n 2 3\n");
  RecordSource records(bytes, 4);
  Field field = filled('#');
  std::int32_t n = 0;
  std::int32_t m = 0;
  const auto end = testsupport::run_until_end([&] {
    readline80(records, field);
    textio::readvalues read(records);
    read.integer(n);
    read.integer(m);
    read.end();
  });
  EXPECT_FALSE(end.has_value());
  EXPECT_EQ(as_string(field), std::string(80, '7'));
  EXPECT_EQ(n, 2);
  EXPECT_EQ(m, 3);
}

TEST(Lines80, ReadAtEndOfFileKeepsTheField) {
  for (const char* input : {"", "only\n"}) {
    MemorySource bytes(input, 111);
    RecordSource records(bytes);
    Field field = filled('#');
    const auto end = testsupport::run_until_end([&] {
      // For "only\n" the single record is consumed here, so both inputs reach readline80 at end of
      // file. The run then ends with status 12 and the endfile diagnostic, and the field keeps its
      // '#' marks.
      if (!std::string_view(input).empty()) records.next();
      readline80(records, field);
    });
    ASSERT_TRUE(end.has_value());
    EXPECT_EQ(end->status, 12);
    EXPECT_EQ(end->lines, std::vector<std::string>{"An endfile record was detected in a READ statement (unit=111)."});
    EXPECT_EQ(as_string(field), std::string(80, '#'));
  }
}

TEST(Lines80, WriteGivesEightyCharactersAndCrLf) {
  StringSink sink;
  // An all-blank field is written as 80 blanks and CR LF. The second half shows that a
  // 10-character record read back is written padded to the full 80.
  Field field = filled(' ');
  writeline80(sink, field);
  EXPECT_EQ(sink.text, std::string(80, ' ') + "\r\n");

  sink.text.clear();
  MemorySource bytes("0123456789\n");
  RecordSource records(bytes);
  readline80(records, field);
  writeline80(sink, field);
  EXPECT_EQ(sink.text, "0123456789" + std::string(70, ' ') + "\r\n");
}

// The whole title record is read before the field changes: a read error in
// the line, even beyond column 80, leaves the field as it was.
TEST(Lines80, ReadErrorInTheTitleLineKeepsTheField) {
  // The record goes on after these bytes.
  MemorySource bytes(std::string(100, 'T'), 111, 1 << 20, true);
  // 100 bytes with no line end, and a failing read after the last byte. Columns 1 to 80 are
  // already in hand when the error comes, so a field that still holds '#' shows it is filled only
  // after the whole record has been read.
  RecordSource records(bytes);
  Field field = filled('#');
  const auto end = testsupport::run_until_end([&] { readline80(records, field); });
  ASSERT_TRUE(end.has_value());
  EXPECT_EQ(end->lines, std::vector<std::string>{"Input/output error (read, errno=5, unit=111)."});
  EXPECT_EQ(as_string(field), std::string(80, '#'));
}

}  // namespace
