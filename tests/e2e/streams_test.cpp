// Standard streams that refuse, break or are missing: the run still completes its files and status.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runner.hpp"

namespace {

using namespace e2e;

struct StreamCase {
  const char* reason;
  const char* golden;  // case folder whose files and status the run must reproduce
  Spawn how;
};

TEST(BrokenStreams, FilesAndStatusAsIfTheStreamsWereFine) {
  const std::vector<StreamCase> cases{
      {"standard output on a full device", "typical", {StreamMode::file, StreamMode::full_device, StreamMode::file}},
      {"standard error on a full device", "typical", {StreamMode::file, StreamMode::file, StreamMode::full_device}},
      {"both on a full device, after a diagnostic",
       "bad-value",
       {StreamMode::file, StreamMode::full_device, StreamMode::full_device}},
      {"standard output a pipe whose reader has gone",
       "typical",
       {StreamMode::file, StreamMode::broken_pipe, StreamMode::file}},
      {"standard error a pipe whose reader has gone",
       "dimension-below-one",
       {StreamMode::file, StreamMode::file, StreamMode::broken_pipe}},
      // A file opened while descriptor 1 or 2 is free would receive console lines.
      {"standard output closed at start", "typical", {StreamMode::file, StreamMode::closed, StreamMode::file}},
      {"all three closed at start", "typical", {StreamMode::closed, StreamMode::closed, StreamMode::closed}},
      {"all three closed, run ends in a diagnostic",
       "read-only-report-unprivileged",
       {StreamMode::closed, StreamMode::closed, StreamMode::closed}},
  };
  for (const StreamCase& c : cases) {
    const fs::path case_dir = fs::path(QSM_E2E_CASES) / c.golden;
    const fs::path base = fresh_dir();
    const fs::path work = base / "work";
    fs::copy(case_dir / "in", work, fs::copy_options::recursive);
    Spawn how = c.how;
    if (std::string(c.golden) == "read-only-report-unprivileged") {
      fs::permissions(work / "QSM_R_A.txt", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
      how.unprivileged = true;
#if defined(_WIN32)
      // Wine run as root writes a read-only file anyway: nothing to test.
      if (!read_only_binds()) {
        restore_rights(work);
        fs::remove_all(base);
        continue;
      }
#endif
    }
    const Outcome got = run_program(work, how);
    restore_rights(work);
    EXPECT_EQ(std::to_string(got.status) + "\n", read_file(case_dir / "expected" / "status")) << c.reason;
    if (how.out == StreamMode::file) {
      EXPECT_EQ(got.out, read_file(case_dir / "expected" / "stdout")) << c.reason;
    }
    if (how.err == StreamMode::file) {
      EXPECT_EQ(got.err, read_file(case_dir / "expected" / "stderr")) << c.reason;
    }
    EXPECT_EQ(tree(work), tree(case_dir / "expected" / "files")) << c.reason;
    fs::remove_all(base);
  }
}

}  // namespace
