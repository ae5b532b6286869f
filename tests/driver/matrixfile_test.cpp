// The limits of the matrix list: the largest order, lowered by a test, is the one the diagnostic names.
#include "driver/matrixfile.hpp"

#include <gtest/gtest.h>

#include <string>

#include "driver/rundata.hpp"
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

}  // namespace
