// The limits of the matrix list: the largest order, lowered by a test, is the one the diagnostic names.
#include "driver/matrixfile.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/reading.hpp"
#include "driver/rundata.hpp"
#include "hooks/hooks.hpp"
#include "support/capture.hpp"
#include "support/memory_source.hpp"

namespace {

// The end of reading a whole matrix file from bytes; no value when it read through.
std::string read_end(const std::string& bytes) {
  testsupport::MemorySource source(bytes);
  textio::RecordSource records(source);
  driver::RunData run;
  const auto end = testsupport::run_until_end([&] {
    driver::read_matrix_head(records, run);
    driver::read_matrix_list(records, run);
  });
  return end ? end->lines.front() : "read through";
}

TEST(MatrixList, LoweredOrderLimitIsTheOneEnforcedAndNamed) {
  driver::set_order_limit_for_tests(12);
  const std::string at_limit = read_end("t\r\n 12 1\r\n 78 1.0\r\n");
  const std::string above = read_end("t\r\n 13 1\r\n 1 1.0\r\n");
  driver::set_order_limit_for_tests(driver::max_order);
  EXPECT_EQ(at_limit, "read through");
  EXPECT_EQ(above, "Matrix order (13) is above the largest order 12 (unit=111).");
  EXPECT_EQ(read_end("t\r\n 13 1\r\n 1 1.0\r\n"), "read through") << "the limit is back at the largest order";
  EXPECT_EQ(read_end("t\r\n 8193 1\r\n 1 1.0\r\n"), "Matrix order (8193) is above the largest order 8192 (unit=111).");
}

// What a check learns of the values after the last pair, which a run never
// reads; nothing after a slash, and nothing that is no number (the lines a
// refinement report holds after its list, a comment).
struct LeftoverRow {
  std::string list;      // the lines after "t" and " 2 3" (or the sizes given)
  std::string expected;  // "line:column `text`", with " after comma"; "none"
  const char* reason;
  std::string sizes = " 2 3";
};

std::string leftover_of(const LeftoverRow& row, std::size_t window, std::size_t max_read) {
  testsupport::MemorySource source("t\r\n" + row.sizes + "\r\n" + row.list, 111, max_read);
  textio::RecordSource records(source, window);
  driver::RunData run;
  driver::InputReading reading;
  const auto end = testsupport::run_until_end([&] {
    driver::read_matrix_head(records, run, &reading);
    driver::read_matrix_list(records, run, nullptr, &reading);
  });
  if (end) return "ended: " + end->lines.front();
  EXPECT_EQ(reading.stage, driver::ReadStage::done);
  if (!reading.leftover) return "none";
  const driver::Leftover& left = *reading.leftover;
  return std::to_string(left.line) + ":" + std::to_string(left.column) + " `" + left.text + "`" +
         (left.after_comma ? " after comma" : "");
}

TEST(MatrixList, ValuesLeftAfterTheLastPair) {
  const std::string long_rest = "4 " + std::string(60, '7');
  const std::vector<LeftoverRow> rows = {
      {"1 1.0 2 0.5 3 70,2\r\n", "3:18 `2` after comma", "a decimal comma in the last value"},
      {"1 1.0 2 0.5\r\n3 70,25 \r\n", "4:6 `25` after comma", "the same, one pair a line"},
      {"1 1.0 2 0.5 3 70 ,2\r\n", "3:19 `2`", "a blank before the comma: a separator meant"},
      {"1 1.0 2 0.5 3 70, -2\r\n", "3:19 `-2`", "a blank after the comma"},
      {"1 1.0 2 0.5 3 1.0\r\n4 0.1 5 0.2\r\n", "4:1 `4 0.1 5 0.2`", "further pairs on the next line"},
      {"1 1.0 2 0.5 3 1.0\r\n\r\n  \r\n  4 0.1", "6:3 `4 0.1`", "further pairs after empty lines"},
      {"1 1.0 2 0.5 3 1.0 ,,4\r\n", "3:21 `4`", "nulls between"},
      {"1 1.0 2 0.5 3 ,,4\r\n", "3:17 `4`", "the last value a null: no decimal comma"},
      {"1 1.0 2 0.5 3 1.0 " + long_rest, "3:19 `4 " + std::string(38, '7') + "...`", "a long rest is cut"},
      {"1 1.0 2 0.5 3 1.0\r\n", "none", "nothing after the list"},
      {"1 1.0 2 0.5 3 1.0 / 4 0.1\r\n", "none", "a slash after the last pair"},
      {"1 1.0 / 2 0.5 3 1.0\r\n", "none", "a slash ends the list early"},
      {"1 1.0 2 0.5 3 1.0  ! measured 2024\r\n", "none", "a comment after the list"},
      {"1 1.0 2 0.5 3 1.0\r\n ---\r\n ---EJR refined Similarity Eigenvalues---\r\n 1 0.5 2 1.5\r\n", "none",
       "a refinement report read back"},
      {"1 1.0\r\n", "3:1 `1 1.0`", "pairs although M is 0", " 2 0"},
  };
  for (const std::size_t window : {std::size_t{7}, textio::RecordSource::default_buffer_size}) {
    for (const std::size_t max_read : {std::size_t{1}, std::size_t{1} << 20}) {
      for (const LeftoverRow& row : rows) {
        SCOPED_TRACE(std::string(row.reason) + ", window " + std::to_string(window) + " read " +
                     std::to_string(max_read));
        EXPECT_EQ(leftover_of(row, window, max_read), row.expected);
      }
    }
  }
}

}  // namespace
