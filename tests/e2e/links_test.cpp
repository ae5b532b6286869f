// Links planted at the names of the outputs: a run and its check refuse names that reach one file, before writing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runner.hpp"

namespace {

using namespace e2e;

// One symbolic link planted in the run's folder before the run. The path is relative to that
// folder, and the target is stored as given, so a relative target resolves from the link's own
// folder.
struct Link {
  std::string target;  // relative, or "@" for the folder of the run, made absolute there
  std::string path;
};

// One arrangement of links with the extra arguments it runs with. Both the plain run and the
// --check run must end on the same diagnostic line and the same exit status.
struct LinkCase {
  const char* reason;
  std::vector<Link> links;
  std::vector<std::string> args;
  std::string diagnostic;  // the one line that ends the run and its check
  int status;
};

// Both orders of the link between the report and the index file end on this same line, as do the
// absolute, chained and relative cases.
constexpr const char* same_as_report =
    "The FILE specifier names the file of unit=777 again; it would be overwritten (unit=333).";

std::vector<LinkCase> cases() {
  return {
      {"the report a dangling link to the index file", {{"QSM_C_A.txt", "QSM_R_A.txt"}}, {}, same_as_report, 8},
      {"the index file a dangling link to the report", {{"QSM_R_A.txt", "QSM_C_A.txt"}}, {}, same_as_report, 8},
      {"an absolute target", {{"@QSM_C_A.txt", "QSM_R_A.txt"}}, {}, same_as_report, 8},
      {"a chain of dangling links",
       {{"one", "QSM_R_A.txt"}, {"two", "one"}, {"./QSM_C_A.txt", "two"}},
       {},
       same_as_report,
       8},
      {"a relative target taken from the link's folder",
       {{"sub/link", "QSM_R_A.txt"}, {"../QSM_C_A.txt", "sub/link"}},
       {},
       same_as_report,
       8},
      {"a CSV export a dangling link to the report",
       {{"QSM_R_A.txt", "QSM_R_A.csv"}},
       {"--csv"},
       "The output file QSM_R_A.csv names the same file as the refinement report QSM_R_A.txt (unit=777); it would "
       "be overwritten.",
       8},
      {"the page a dangling link to the index file",
       {{"QSM_C_A.txt", "QSM_R_A.html"}},
       {"--html"},
       "The output file QSM_R_A.html names the same file as the index matrix file QSM_C_A.txt (unit=333); it would "
       "be overwritten.",
       8},
      {"an .npy export a dangling link to a CSV export",
       {{"QSM_R_A.csv", "QSM_R_A.npy"}},
       {"--csv", "--npy"},
       "The output file QSM_R_A.npy names the same file as the export QSM_R_A.csv; it would be overwritten.",
       8},
      {"an earlier export a dangling link to a later one",
       {{"QSM_C_A.npy", "QSM_R_A_eigenvalues.csv"}},
       {"--npy", "--csv"},
       "The output file QSM_C_A.npy names the same file as the export QSM_R_A_eigenvalues.csv; it would be "
       "overwritten.",
       8},
      {"the page a dangling link through a link to a folder and '..'",
       {{"sub", "folder"}, {"folder/../QSM_C_A.txt", "QSM_R_A.html"}},
       {"--html"},
       "The output file QSM_R_A.html names the same file as the index matrix file QSM_C_A.txt (unit=333); it would "
       "be overwritten.",
       8},
      {"the report a loop of links: the open fails as the system says",
       {{"loop", "QSM_R_A.txt"}, {"QSM_R_A.txt", "loop"}},
       {},
       "Too many levels of symbolic links (open, errno=40, unit=777).",
       12},
  };
}

// The console of a run that ends before its report is opened: the title, N
// and M, and the confirmation of the read.
std::string console_before_report() {
  // Keeps the first three lines of the typical case's golden standard output, each ended by
  // "\r\n". Each find resumes just past the previous ending: for "T\r\n 3 6\r\nok\r\n…" end goes
  // 3, 9, 13.
  const std::string typical = read_file(fs::path(QSM_E2E_CASES) / "typical" / "expected" / "stdout");
  std::size_t end = 0;
  for (int line = 0; line < 3; ++line) end = typical.find("\r\n", end) + 2;
  return typical.substr(0, end);
}

// Each case runs twice, plainly and with --check, in a fresh copy of the typical case's input.
// Both must refuse with the case's line and status, and leave the folder exactly as the links made
// it.
TEST(PlantedLinks, RunAndCheckRefuseBeforeWriting) {
#if defined(_WIN32)
  GTEST_SKIP() << "no symbolic links: mingw's libstdc++ has no create_symlink and Wine's CreateSymbolicLink makes none";
#endif
  // What a plain run writes to standard error after its diagnostic.
  const std::string completion_prompt = "Program Completed\r\nPress Enter to Continue.\r\n";
  for (const LinkCase& c : cases()) {
    for (const bool check : {false, true}) {
      const std::string what = std::string(c.reason) + (check ? ", checked" : ", run");
      const fs::path base = fresh_dir();
      const fs::path work = base / "work";
      fs::copy(fs::path(QSM_E2E_CASES) / "typical" / "in", work, fs::copy_options::recursive);
      // Made for every case, so targets that go through sub or a link to it reach a real folder
      // even when the file they name is missing.
      fs::create_directory(work / "sub");
      for (const Link& link : c.links) {
        // An "@" target becomes an absolute path inside this run's own folder, which differs from
        // run to run and so cannot be written into the table.
        const fs::path target = link.target.starts_with("@") ? work / link.target.substr(1) : fs::path(link.target);
        fs::create_symlink(target, work / link.path);
      }
      // Taken after the links exist. tree() records each link by its target without following it,
      // so a file written through a dangling link appears as a new entry.
      const auto before = tree(work);
      Spawn how;
      how.args = c.args;
      if (check) how.args.push_back("--check");
      const Outcome got = run_program(work, how);
      EXPECT_EQ(got.status, c.status) << what;
      // A plain run stops before its report is opened, so standard output holds only the opening
      // lines; the check must write none.
      EXPECT_EQ(got.out, check ? "" : console_before_report()) << what;
      // The check follows the run's diagnostic with lines naming its files.
      if (check) {
        EXPECT_TRUE(got.err.starts_with(c.diagnostic + "\r\n")) << what << ": " << got.err;
      } else {
        EXPECT_EQ(got.err, c.diagnostic + "\r\n" + completion_prompt) << what;
      }
      EXPECT_EQ(tree(work), before) << what << ": a file was created or changed";
      fs::remove_all(base);
    }
  }
}

}  // namespace
