// The check's findings on the outputs: what stands at their names, where they go, names cut at 70 characters.
#include "driver/runfiles.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/file_fixture.hpp"
#include "support/capture.hpp"

#if !defined(_WIN32)
#include <sys/stat.h>
#endif

namespace {

namespace fs = std::filesystem;

driver::Text70 text70(std::string_view s) {
  driver::Text70 t = driver::blank_text70();
  std::copy_n(s.begin(), std::min(s.size(), t.size()), t.begin());
  return t;
}

// A run of the five labels with its composed names.
driver::RunData run_of(const std::vector<std::string>& labels) {
  driver::RunData run;
  for (std::size_t k = 0; k < 5; ++k) run.labels[k] = text70(labels[k]);
  driver::compose_file_names(run);
  return run;
}

std::vector<std::string> findings_of(const driver::RunData& run, const driver::RunOptions& options = {}) {
  return driver::output_findings(run, driver::export_files(run, options));
}

// The cut at 70 characters takes ".txt" in part or whole; a name that keeps
// it, up to exactly 70 characters, is no finding.
TEST(OutputFindings, ComposedNamesThatLostTheirSuffix) {
  const std::string x62(62, 'x');
  struct Row {
    const char* reason;
    std::vector<std::string> labels;
    std::vector<std::string> findings;
  };
  const std::vector<Row> rows{
      {"typical labels", {"QSM_", "_A", "Z", "R", "C"}, {}},
      {"66 label characters and .txt fill the 70", {x62, "_A", "Z", "RR", "CC"}, {}},
      {"the report keeps .t, the index .tx",
       {x62, "_A", "Z", "RRRR", "CCC"},
       {"The refinement report name " + x62 + "RRRR_A.t has lost \"xt\" of its .txt to the cut at 70 characters.",
        "The index matrix file name " + x62 + "CCC_A.tx has lost \"t\" of its .txt to the cut at 70 characters."}},
      {"the input loses all of it, and its labels' trailing blanks do not count",
       {x62 + "   ", "_A   ", "ZZZZZZ", "R", "C"},
       {"The input matrix file name " + x62 + "ZZZZZZ_A has lost its .txt to the cut at 70 characters."}},
      {"labels beyond 70 characters lose the suffix whole",
       {x62, "_A", "Z", std::string(20, 'R'), "C"},
       {"The refinement report name " + x62 + "RRRRRRRR has lost its .txt to the cut at 70 characters."}},
  };
  for (const Row& row : rows) {
    testsupport::ScratchDir dir;
    EXPECT_EQ(findings_of(run_of(row.labels)), row.findings) << row.reason;
  }
}

// A folder at an export's name ends the check as the run's open of it would
// end the run; the exports before it are looked at first, in the run's order.
TEST(OutputFindings, FolderAtAnExportEndsAsItsOpen) {
  testsupport::ScratchDir dir;
  fs::create_directory("QSM_C_A.csv");
  fs::create_directory("QSM_R_A_eigenvalues.csv");
  driver::RunOptions options;
  options.csv = true;
  const driver::RunData run = run_of({"QSM_", "_A", "Z", "R", "C"});
  const auto end = testsupport::run_until_end([&] { findings_of(run, options); });
  ASSERT_TRUE(end.has_value());
#if defined(_WIN32)
  EXPECT_EQ(end->lines, std::vector<std::string>{"Permission denied (open, errno=13, file=QSM_C_A.csv)."});
#else
  EXPECT_EQ(end->lines, std::vector<std::string>{"Is a directory (open, errno=21, file=QSM_C_A.csv)."});
#endif
  EXPECT_EQ(end->status, 12);
  EXPECT_EQ(std::distance(fs::directory_iterator("."), fs::directory_iterator()), 2) << "nothing created";
}

#if !defined(_WIN32)
// What stands at an output's name, and why an output leaves the current
// folder: an absolute name, a ".." part, a folder part, or a link.
TEST(OutputFindings, PipesDevicesAndOutputsOutsideTheFolder) {
  testsupport::ScratchDir dir;
  fs::create_directory("sub");
  ASSERT_EQ(::mkfifo("QSM_C_A.txt", 0600), 0);
  fs::create_symlink("/dev/null", "QSM_R_A.csv");
  fs::create_symlink("sub/elsewhere", "QSM_R_A_eigenvalues.csv");
  driver::RunOptions options;
  options.csv = true;
  EXPECT_EQ(findings_of(run_of({"QSM_", "_A", "Z", "R", "C"}), options),
            (std::vector<std::string>{
                "A named pipe stands at the name of the index matrix file QSM_C_A.txt: a run would write into it, not "
                "into a file.",
                "A device stands at the name of the export QSM_R_A.csv: a run would write into it, not into a file.",
                "A run would write outside the current folder: QSM_R_A.csv (through a link), "
                "QSM_R_A_eigenvalues.csv (through a link)."}));

  const std::string absolute = (dir.path() / "sub" / "QSM_").string();
  EXPECT_EQ(findings_of(run_of({absolute, "_A", "Z", "R", "C"})),
            std::vector<std::string>{"A run would write outside the current folder: " + absolute +
                                     "R_A.txt (an absolute name), " + absolute + "C_A.txt (an absolute name)."});
  EXPECT_EQ(
      findings_of(run_of({"", "_A", "Z", "./QSM_R", "sub/../../QSM_C"})),
      std::vector<std::string>{"A run would write outside the current folder: sub/../../QSM_C_A.txt (a .. part)."});
  EXPECT_EQ(findings_of(run_of({"sub/", "_A", "Z", "R", "../C"})),
            std::vector<std::string>{"A run would write outside the current folder: sub/R_A.txt (a folder part)."});
}
#endif

}  // namespace
