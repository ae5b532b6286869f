// Two runs on two threads at once: each keeps its own status, open files, deferred failure, prompts, console and
// test settings.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "diagnostics/runend.hpp"
#include "driver/matrixfile.hpp"
#include "driver/options.hpp"
#include "driver/run.hpp"
#include "driver/rundata.hpp"
#include "driver/runfiles.hpp"
#include "hooks/hooks.hpp"
#include "platform/console.hpp"
#include "platform/file_fixture.hpp"
#include "support/capture.hpp"
#include "textio/datafile.hpp"
#include "textio/records.hpp"

namespace {

struct Ended {
  int status = -1;
  std::string out;
  std::string err;

  bool operator==(const Ended&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Ended& e) {
  return os << "status " << e.status << "\n--- out\n" << e.out << "--- err\n" << e.err;
}

// One whole run of body on the calling thread, its console captured.
Ended guarded(const std::function<void()>& body) {
  testsupport::Capture console;
  Ended ended;
  ended.status = diagnostics::run_guarded(body);
  ended.out = std::move(console.out);
  ended.err = std::move(console.err);
  return ended;
}

// With the CSV exports, which are written under temporary names first.
void whole_run() {
  driver::RunOptions options;
  options.csv = true;
  driver::run(options);
}

// The input matrix of the whole run, read under a largest order of 2, which
// that run, of order 3, would not survive.
void read_under_lowered_limit() {
  driver::set_order_limit_for_tests(2);
  driver::RunData data;
  textio::DataFile input(driver::input_channel);
  input.open("QSM_Z_A.txt");
  textio::RecordSource records(input);
  driver::read_matrix_head(records, data);
  driver::read_matrix_list(records, data);
  diagnostics::runstop();
}

// A full disk at the first write, in a run without prompts, while a second
// file is still open.
void write_into_full_disk() {
  diagnostics::show_prompts(false);
  textio::DataFile open_meanwhile(driver::index_channel);
  open_meanwhile.open("other_index.txt", platform::PipeEnd::writer);
  open_meanwhile.put("kept\r\n");
  platform::inject_file_fault(platform::FileCall::write, 1, ENOSPC);
  textio::DataFile report(driver::report_channel);
  report.open("other_report.txt", platform::PipeEnd::writer);
  report.put("lost\r\n");
  report.close();
}

// A stop while an export is being written and its close fails: the failure
// is deferred and becomes the run's diagnostic, naming the file.
void stop_with_failing_close() {
  textio::DataFile report(textio::DataFile::no_channel);
  report.open_whole("deferred.csv");
  report.put("line\r\n");
  platform::inject_file_fault(platform::FileCall::close, 1, EIO);
  diagnostics::runstop();
}

void forget_settings() {
  platform::clear_file_fault();
  driver::set_order_limit_for_tests(driver::max_order);
}

const std::vector<void (*)()> other_runs{read_under_lowered_limit, write_into_full_disk, stop_with_failing_close};

TEST(ConcurrentRuns, EachRunKeepsItsOwnStateAndSettings) {
  const testsupport::ScratchDir scratch;
  testsupport::write_bytes("Labelstaff_6.txt", "QSM_\n_A\nZ\nR\nC\n");
  testsupport::write_bytes("QSM_Z_A.txt", "Two threads\n 3 6\n 1 1.0 2 0.5 3 2.0 4 0.25 5 0.125 6 3.0\n");

  // Each run alone first: what it must give whatever runs beside it.
  const Ended whole_alone = guarded(whole_run);
  const std::string report_alone = testsupport::read_bytes("QSM_R_A.txt");
  const std::string index_alone = testsupport::read_bytes("QSM_C_A.txt");
  const std::string export_alone = testsupport::read_bytes("QSM_R_A.csv");
  std::vector<Ended> others_alone;
  for (auto* body : other_runs) {
    others_alone.push_back(guarded(body));
    forget_settings();
  }
  ASSERT_EQ(whole_alone.status, 0) << whole_alone;
  ASSERT_TRUE(export_alone.starts_with(",1,2,3")) << export_alone;
  EXPECT_NE(whole_alone.out.find(" EJR Quantum Similarity Matrix Refinement ----> Success!\r\n"), std::string::npos);
  EXPECT_EQ(whole_alone.err, "\r\nPress Enter to Continue.\r\nProgram Completed\r\nPress Enter to Continue.\r\n");
  const std::vector<Ended> expected_others{
      {8, "",
       "Matrix order (3) is above the largest order 2 (unit=111).\r\nProgram Completed\r\nPress Enter to "
       "Continue.\r\n"},
      {12, "", "No space left on device (write, errno=28, unit=777).\r\n"},
      {12, "",
       "Input/output error (close, errno=5, file=deferred.csv).\r\nProgram Completed\r\nPress Enter to Continue.\r\n"}};
  ASSERT_EQ(others_alone, expected_others);

  constexpr int rounds = 30;
  std::vector<Ended> whole_runs;
  std::vector<Ended> other_ends;
  std::thread whole([&] {
    for (int i = 0; i < rounds; ++i) whole_runs.push_back(guarded(whole_run));
  });
  std::thread others([&] {
    for (int i = 0; i < rounds; ++i) {
      for (auto* body : other_runs) {
        other_ends.push_back(guarded(body));
        forget_settings();
      }
    }
  });
  whole.join();
  others.join();

  ASSERT_EQ(whole_runs.size(), static_cast<std::size_t>(rounds));
  for (const Ended& ended : whole_runs) ASSERT_EQ(ended, whole_alone);
  ASSERT_EQ(other_ends.size(), static_cast<std::size_t>(rounds) * other_runs.size());
  for (std::size_t i = 0; i < other_ends.size(); ++i) ASSERT_EQ(other_ends[i], others_alone[i % other_runs.size()]);
  EXPECT_EQ(testsupport::read_bytes("QSM_R_A.txt"), report_alone);
  EXPECT_EQ(testsupport::read_bytes("QSM_C_A.txt"), index_alone);
  EXPECT_EQ(testsupport::read_bytes("QSM_R_A.csv"), export_alone);
  EXPECT_FALSE(std::filesystem::exists("deferred.csv")) << "an export the run did not complete never appears";
  EXPECT_EQ(testsupport::read_bytes("other_index.txt"), "kept\r\n");
}

}  // namespace
