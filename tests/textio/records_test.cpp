// Records of a channel: the line-end rule, the last line, refills of a tiny buffer.
#include "textio/records.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/memory_source.hpp"

namespace {

using testsupport::MemorySource;
using textio::RecordSource;

std::string shown(const std::string& input) {
  std::string out;
  for (char c : input) {
    if (c == '\n')
      out += "\\n";
    else if (c == '\r')
      out += "\\r";
    else
      out.push_back(c);
  }
  return out;
}

// The current record, gathered piece by piece through the window.
std::string whole_record(RecordSource& records) {
  std::string out;
  do {
    out.append(records.here(), records.stop());
    records.move_to(records.stop());
  } while (records.more());
  return out;
}

std::vector<std::string> all_records(const std::string& input, std::size_t buffer_size, std::size_t max_read) {
  MemorySource bytes(input, 304, max_read);
  RecordSource records(bytes, buffer_size);
  std::vector<std::string> out;
  while (records.next()) out.push_back(whole_record(records));
  EXPECT_EQ(records.here(), records.stop());
  EXPECT_FALSE(records.more());
  EXPECT_FALSE(records.next()) << "end of file stays end of file";
  return out;
}

struct Row {
  std::string input;
  std::vector<std::string> records;
  const char* reason;
};

const std::vector<Row> rows = {
    {"", {}, "empty channel has no record"},
    {"a", {"a"}, "last line without line end"},
    {"a\n", {"a"}, "LF"},
    {"a\r\n", {"a"}, "CR LF"},
    {"a\rxyz\nb", {"a", "b"}, "after CR everything up to the LF is line end"},
    {"a\r\rb\nc", {"a", "c"}, "a second CR is inside the line end"},
    {"a\r", {"a"}, "CR at the end of the channel"},
    {"a\rb", {"a"}, "a line end cut by the end of the channel"},
    {"\n", {""}, "one empty record"},
    {"\r\n\r\n", {"", ""}, "two empty records"},
    {"a\n\nb\n", {"a", "", "b"}, "empty record between"},
    {"a\n\r\nb", {"a", "", "b"}, "LF then CR LF"},
    {"a\n\rb", {"a", ""}, "CR without a later LF swallows the rest"},
    {" x\ty ,'/ \n", {" x\ty ,'/ "}, "blanks and tabs belong to the record"},
};

TEST(RecordSource, LineEndsWithEveryBufferSize) {
  for (std::size_t buffer_size :
       {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{7}, RecordSource::default_buffer_size}) {
    for (std::size_t max_read : {std::size_t{1}, std::size_t{2}, std::size_t{1} << 20}) {
      for (const Row& row : rows) {
        SCOPED_TRACE("\"" + shown(row.input) + "\" buffer " + std::to_string(buffer_size) + " read " +
                     std::to_string(max_read) + ": " + row.reason);
        EXPECT_EQ(all_records(row.input, buffer_size, max_read), row.records);
      }
    }
  }
}

TEST(RecordSource, LongRecordsThroughTinyBuffer) {
  const std::string first(3'000'003, 'x');
  const std::string second = std::string(1'000'000, 'y') + "z";
  const std::vector<std::string> got = all_records(first + "\r\n" + second + "\n\n", 5, 3);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_TRUE(got[0] == first);
  EXPECT_TRUE(got[1] == second);
  EXPECT_TRUE(got[2].empty());
}

TEST(RecordSource, ReportsItsChannel) {
  MemorySource bytes("", 777);
  RecordSource records(bytes);
  EXPECT_EQ(records.channel_number(), 777);
}

}  // namespace
