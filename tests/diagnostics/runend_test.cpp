// Pause, stop and the closing sequence: texts, line ends, order, files closed, status.
#include "diagnostics/runend.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "diagnostics/runfail.hpp"
#include "support/capture.hpp"

namespace {

// Records into a shared log when it is closed, so the test sees the order of
// closing against the console text.
class FakeFile final : public diagnostics::OpenFile {
 public:
  // Keeps references to the log and to the captured standard error, so both must outlive the file;
  // the error text lets each close record how much of the console had been written by then.
  FakeFile(std::string name, std::vector<std::string>& log, std::string& err)
      : name_(std::move(name)), log_(log), err_(err) {}
  // Logs the byte count of standard error at the moment of closing; comparing it with the
  // diagnostic's length shows whether the close came after the diagnostic and before the
  // completion prompt.
  void close_at_finish() override { log_.push_back(name_ + " closed after " + std::to_string(err_.size()) + " bytes"); }

 private:
  std::string name_;
  std::vector<std::string>& log_;
  std::string& err_;
};

// The two closing lines that end every run in these tests, written after any stop message or
// diagnostic.
constexpr const char* completion = "Program Completed\r\nPress Enter to Continue.\r\n";

// The pause writes a blank line and then its prompt, and the stop writes the completion lines;
// everything goes to standard error and nothing to standard output.
TEST(RunEnd, NormalEndShowsBothPromptsAndExitsZero) {
  testsupport::Capture console;
  const int status = diagnostics::run_guarded([] {
    diagnostics::runpause();
    diagnostics::runstop();
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(console.err, std::string("\r\nPress Enter to Continue.\r\n") + completion);
  EXPECT_EQ(console.out, "");
}

// A stop message is printed ahead of the completion lines without raising the status, so the run
// still returns 0.
TEST(RunEnd, StopWithMessageKeepsTheStatus) {
  testsupport::Capture console;
  const int status = diagnostics::run_guarded([] { diagnostics::runstop(" Bad dimension in JADIAG"); });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(console.err, std::string(" Bad dimension in JADIAG\r\n") + completion);
}

// Of three registered files, one is unregistered before the failure. The other two close in
// reverse order of registration, each seeing exactly the diagnostic's bytes written, so the closes
// fall between the diagnostic and the completion lines.
TEST(RunEnd, DiagnosticThenFilesClosedThenPrompt) {
  testsupport::Capture console;
  std::vector<std::string> log;
  FakeFile first("first", log, console.err);
  FakeFile second("second", log, console.err);
  FakeFile closed("closed", log, console.err);
  const int status = diagnostics::run_guarded([&] {
    diagnostics::register_open(first);
    diagnostics::register_open(closed);
    diagnostics::register_open(second);
    diagnostics::unregister_open(closed);
    diagnostics::runfail(diagnostics::Diag::endfile, 111);
  });
  EXPECT_EQ(status, 12);
  const std::string diagnostic = "An endfile record was detected in a READ statement (unit=111).\r\n";
  EXPECT_EQ(console.err, diagnostic + completion);
  const std::string after = std::to_string(diagnostic.size());
  EXPECT_EQ(log, (std::vector<std::string>{"second closed after " + after + " bytes",
                                           "first closed after " + after + " bytes"}));
}

// The 12 raised by the first run must not carry into the second, which returns 0.
TEST(RunEnd, EachRunStartsFromStatusZero) {
  testsupport::Capture console;
  EXPECT_EQ(diagnostics::run_guarded([] { diagnostics::runfail(diagnostics::Diag::permission, 777); }), 12);
  EXPECT_EQ(diagnostics::run_guarded([] { diagnostics::runstop(); }), 0);
}

// An allocation failure thrown out of the body is caught by run_guarded and reported as a level-12
// diagnostic, followed by the usual completion lines.
TEST(RunEnd, StorageThatCannotBeObtainedEndsTheRun) {
  testsupport::Capture console;
  EXPECT_EQ(diagnostics::run_guarded([] { throw std::bad_alloc(); }), 12);
  EXPECT_EQ(console.err, std::string("Not enough memory to continue the run.\r\n") + completion);
}

// Offset 1 counts from zero, so the reported position is 2 and the marker line is one blank
// followed by "?"; each of the four lines ends in CR LF.
TEST(RunEnd, ContextLinesEachEndInCrLf) {
  testsupport::Capture console;
  diagnostics::FailInfo info;
  info.value = "x";
  info.record = "1x5";
  info.offset = 1;
  EXPECT_EQ(diagnostics::run_guarded([&] { diagnostics::runfail(diagnostics::Diag::bad_character, 111, info); }), 4);
  EXPECT_EQ(console.err, std::string("Invalid decimal character x was detected (unit=111).\r\n"
                                     "(the relative position causing an error in a record = 2 )\r\n"
                                     "1x5\r\n"
                                     " ?\r\n") +
                             completion);
}

// A file whose last bytes cannot be written when the end of the run closes it.
class FullDiskFile final : public diagnostics::OpenFile {
 public:
  // Defers the failure instead of raising it, so the end of the run decides whether to report it.
  void close_at_finish() override { diagnostics::defer_failure_io(777, {"write", 28, "No space left on device"}); }
};

// A failure deferred at close shows only when no diagnostic preceded it, and it raises the status
// to 12 only in that case.
TEST(RunEnd, CloseFailureAtTheEndIsReportedOnlyWhenNoDiagnosticCameBefore) {
  const std::string full = "No space left on device (write, errno=28, unit=777).\r\n";
  const std::string endfile = "An endfile record was detected in a READ statement (unit=111).\r\n";
  struct Row {
    const char* reason;
    void (*end)();
    int status;
    std::string err;
  };
  // First row: the stop leaves the status at 0, so the deferred failure prints after the stop's
  // line and raises the status to 12. Second row: the endfile diagnostic already holds 12 and the
  // deferred line is dropped. Third row: the status stays at 4 although the deferred failure is
  // level 12.
  const Row rows[] = {
      {"after the dimension stop: its line, then the failure", [] { diagnostics::runstop(" Bad dimension in JADIAG"); },
       12, " Bad dimension in JADIAG\r\n" + full},
      {"after a diagnostic: never a second one", [] { diagnostics::runfail(diagnostics::Diag::endfile, 111); }, 12,
       endfile},
      {"after a diagnostic of a lower level: the status stays",
       [] { diagnostics::runfail(diagnostics::Diag::text_for_number, 111); }, 4,
       "A LIST-DIRECTED input data item for a non-character list item is a character constant (unit=111).\r\n"},
  };
  // Each row gets its own capture and file, so the rows share no console text or registration.
  for (const Row& row : rows) {
    testsupport::Capture console;
    FullDiskFile report;
    const int status = diagnostics::run_guarded([&] {
      diagnostics::register_open(report);
      row.end();
    });
    EXPECT_EQ(status, row.status) << row.reason;
    EXPECT_EQ(console.err, row.err + completion) << row.reason;
  }
  // A failure deferred by a run is not carried into the next one.
  testsupport::Capture console;
  // This run registers nothing and defers nothing, so a plain stop returns 0 with only the
  // completion lines.
  EXPECT_EQ(diagnostics::run_guarded([] { diagnostics::runstop(); }), 0);
  EXPECT_EQ(console.err, completion);
}

}  // namespace
