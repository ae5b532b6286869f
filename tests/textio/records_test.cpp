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
  // A do-while, so the first piece in the window is taken before more() is asked; an empty record
  // appends nothing and ends at once.
  do {
    // The window from here() to stop() holds only part of a long record, so pieces are appended
    // across refills until more() reports nothing left of this record.
    out.append(records.here(), records.stop());
    // Moving to stop() consumes the piece just taken; all_records later relies on here() equalling
    // stop() once the channel ends.
    records.move_to(records.stop());
  } while (records.more());
  return out;
}

// Every record of the input. Each record's line number is the count of
// records so far; with keep_previous, the record before it is kept whole
// (and the last one once the source has ended).
std::vector<std::string> all_records(const std::string& input, std::size_t buffer_size, std::size_t max_read,
                                     bool keep_previous = false) {
  // The third argument varies from 1 to 1 << 20 in the tests below, so the same input arrives in
  // many short reads or all at once.
  MemorySource bytes(input, 304, max_read);
  RecordSource records(bytes, buffer_size);
  if (keep_previous) records.keep_previous();
  std::vector<std::string> out;
  while (records.next()) {
    // line() counts records taken so far, so the record now open has number out.size() + 1.
    EXPECT_EQ(records.line(), out.size() + 1);
    if (keep_previous) {
      EXPECT_EQ(records.previous_record(), out.empty() ? "" : out.back());
    }
    out.push_back(whole_record(records));
  }
  // After next() returns false, line() stays at the count of records and does not step past the
  // end.
  EXPECT_EQ(records.line(), out.size()) << "at the end, the number of lines";
  // Once the channel ended, the kept previous record is the last one, and it stays empty when
  // keep_previous was never called.
  EXPECT_EQ(records.previous_record(), keep_previous && !out.empty() ? out.back() : "");
  EXPECT_EQ(records.here(), records.stop());
  EXPECT_FALSE(records.more());
  EXPECT_FALSE(records.next()) << "end of file stays end of file";
  EXPECT_EQ(records.line(), out.size());
  return out;
}

struct Row {
  std::string input;
  std::vector<std::string> records;
  const char* reason;
};

// A record ends at LF, or at CR, which then swallows everything through the next LF; so
// "a\rxyz\nb" yields "a" and "b", and a CR with no later LF takes the rest of the channel.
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

// Each row runs under 5 buffer sizes times 3 read limits, 15 combinations, once without and once
// with keep_previous, so line ends get split across refills in every way.
TEST(RecordSource, LineEndsWithEveryBufferSize) {
  for (std::size_t buffer_size :
       {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{7}, RecordSource::default_buffer_size}) {
    for (std::size_t max_read : {std::size_t{1}, std::size_t{2}, std::size_t{1} << 20}) {
      for (const Row& row : rows) {
        SCOPED_TRACE("\"" + shown(row.input) + "\" buffer " + std::to_string(buffer_size) + " read " +
                     std::to_string(max_read) + ": " + row.reason);
        EXPECT_EQ(all_records(row.input, buffer_size, max_read), row.records);
        EXPECT_EQ(all_records(row.input, buffer_size, max_read, true), row.records);
      }
    }
  }
}

// A record passed over unread is kept as the previous one all the same, and
// a long one only up to what a diagnostic shows.
TEST(RecordSource, PreviousRecordUnreadOrLong) {
  // One byte longer than textio::shown_text_cap, so the kept copy must be cut.
  const std::string long_line(textio::shown_text_cap + 10, 'x');
  MemorySource bytes("skipped, never looked at\r\n" + long_line + "\nlast", 304, 3);
  RecordSource records(bytes, 7);
  records.keep_previous();
  ASSERT_TRUE(records.next());
  // The first record was never read through here() and stop(), yet it is still the previous record
  // after this next().
  ASSERT_TRUE(records.next());
  EXPECT_EQ(records.previous_record(), "skipped, never looked at");
  ASSERT_TRUE(records.next());
  EXPECT_EQ(records.line(), 3u);
  // The kept copy of the long line is shown_text_cap + 1 bytes, not the whole line.
  EXPECT_EQ(records.previous_record().size(), textio::shown_text_cap + 1);
  EXPECT_FALSE(records.next());
  EXPECT_EQ(records.previous_record(), "last");
}

// A byte-order mark is passed over at the very start only, once, and only
// whole; the window must hold its three bytes.
TEST(RecordSource, ByteOrderMarkAtTheStart) {
  struct MarkRow {
    std::string input;
    bool skipped;
    std::vector<std::string> records;
    const char* reason;
  };
  const std::vector<MarkRow> mark_rows = {
      {"\xEF\xBB\xBFQSM_\r\n_A\r\n", true, {"QSM_", "_A"}, "a mark before the first line"},
      {"QSM_\r\n", false, {"QSM_"}, "no mark"},
      {"\xEF\xBB\xBF", true, {}, "a file of the mark alone has no line"},
      {"\xEF\xBB\xBF\r\nx", true, {"", "x"}, "the mark before an empty first line"},
      {"\xEF\xBB\xBF\xEF\xBB\xBFx", true, {"\xEF\xBB\xBFx"}, "a second mark is text"},
      {"\xEF\xBBx\n", false, {"\xEF\xBBx"}, "part of a mark is text"},
      {"\xEF\xBB", false, {"\xEF\xBB"}, "part of a mark at the end of the file"},
      {"", false, {}, "an empty file"},
      {"x\xEF\xBB\xBF", false, {"x\xEF\xBB\xBF"}, "a mark after the start is text"},
  };
  // Buffer sizes start at 3 because the window must hold the whole three-byte mark.
  for (std::size_t buffer_size : {std::size_t{3}, std::size_t{4}, RecordSource::default_buffer_size}) {
    for (std::size_t max_read : {std::size_t{1}, std::size_t{2}, std::size_t{1} << 20}) {
      for (const MarkRow& row : mark_rows) {
        SCOPED_TRACE("\"" + shown(row.input) + "\" buffer " + std::to_string(buffer_size) + " read " +
                     std::to_string(max_read) + ": " + row.reason);
        MemorySource bytes(row.input, 304, max_read);
        RecordSource records(bytes, buffer_size);
        // skip_at_start is called before any next() and returns whether a whole mark was passed
        // over.
        EXPECT_EQ(records.skip_at_start(textio::byte_order_mark), row.skipped);
        std::vector<std::string> got;
        while (records.next()) got.push_back(whole_record(records));
        EXPECT_EQ(got, row.records);
        // Every byte of the input is consumed by the end, whether the mark was skipped or not.
        EXPECT_EQ(bytes.consumed(), row.input.size());
      }
    }
  }
}

// Once one record has been taken, skip_at_start returns false and the mark stays as text at the
// start of the next record.
TEST(RecordSource, NoMarkIsPassedOverOnceARecordWasTaken) {
  MemorySource bytes(
      "a\n\xEF\xBB\xBF"
      "b\n");
  RecordSource records(bytes);
  ASSERT_TRUE(records.next());
  EXPECT_FALSE(records.skip_at_start(textio::byte_order_mark));
  ASSERT_TRUE(records.next());
  EXPECT_EQ(whole_record(records),
            "\xEF\xBB\xBF"
            "b");
}

// Records of 3,000,003 and 1,000,001 bytes pass through a 5-byte window in reads of 3 bytes; they
// are compared with == so that a failure does not print megabytes.
TEST(RecordSource, LongRecordsThroughTinyBuffer) {
  const std::string first(3'000'003, 'x');
  const std::string second = std::string(1'000'000, 'y') + "z";
  // The trailing "\n\n" closes the second record and then yields a third, empty one.
  const std::vector<std::string> got = all_records(first + "\r\n" + second + "\n\n", 5, 3);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_TRUE(got[0] == first);
  EXPECT_TRUE(got[1] == second);
  EXPECT_TRUE(got[2].empty());
}

TEST(RecordSource, ReportsItsChannel) {
  // The number the source is built with is what the records report as their channel.
  MemorySource bytes("", 777);
  RecordSource records(bytes);
  EXPECT_EQ(records.channel_number(), 777);
}

}  // namespace
