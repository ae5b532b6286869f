// Golden whole runs: each folder under cases/ is one run of the program.
//
// A case holds in/ (the files the run starts with), an optional file "setup"
// (one command a line: "unprivileged", "chmod MODE PATH", "mkdir PATH",
// "symlink TARGET PATH", "own PATH", "memory-limit-mb N", "file-size-limit
// BYTES", "stdout-full-device": standard output on /dev/full, "arg TEXT": one
// command-line argument, the rest of the line), and
// expected/ with stdout, stderr, status and files/, the complete tree of the
// folder after the run.
// Standard input is /dev/null. QSM_E2E_UPDATE=1 writes what a run produced
// into expected/ instead of comparing; every such change is reviewed by hand
// before it is committed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "runner.hpp"

namespace {

using namespace e2e;

Spawn apply_setup(const fs::path& case_dir, const fs::path& work) {
  Spawn how;
  std::ifstream in(case_dir / "setup");
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string command;
    words >> command;
    if (command == "unprivileged") {
      how.unprivileged = true;
    } else if (command == "arg") {
      how.args.push_back(line.size() > 4 ? line.substr(4) : "");
    } else if (command == "stdout-full-device") {
      how.out = StreamMode::full_device;
    } else if (command == "memory-limit-mb") {
      words >> how.memory_limit_mb;
    } else if (command == "file-size-limit") {
      words >> how.file_size_limit;
    } else if (command == "chmod") {
      std::string mode;
      std::string path;
      words >> mode >> path;
      fs::permissions(work / path, static_cast<fs::perms>(std::stoi(mode, nullptr, 8)));
    } else if (command == "own") {
      // The file belongs to the user an unprivileged run runs as.
      std::string path;
      words >> path;
      give_to_unprivileged_user(work / path);
    } else if (command == "mkdir") {
      std::string path;
      words >> path;
      fs::create_directories(work / path);
    } else if (command == "symlink") {
      std::string target;
      std::string path;
      words >> target >> path;
      fs::create_symlink(target, work / path);
    } else if (!command.empty()) {
      ADD_FAILURE() << "unknown setup command: " << line;
    }
  }
  return how;
}

// The folders the setup makes, as tree() names them, with their parents.
std::vector<std::string> made_folders(const fs::path& case_dir) {
  std::vector<std::string> folders;
  std::ifstream in(case_dir / "setup");
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string command;
    std::string path;
    if (!(words >> command >> path) || command != "mkdir") continue;
    for (fs::path p = fs::path(path).lexically_normal(); !p.empty(); p = p.parent_path()) {
      folders.push_back(p.generic_string() + "/");
    }
  }
  return folders;
}

std::vector<std::string> case_names() {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(QSM_E2E_CASES)) {
    if (entry.is_directory()) names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

#if defined(_WIN32)
// Why the Windows build, run under Wine, cannot make the run a case describes;
// empty when it can.
std::string windows_limitation(const fs::path& case_dir) {
  const std::string setup = read_file(case_dir / "setup");
  if (setup.find("symlink ") != std::string::npos) {
    return "no symbolic links: mingw's libstdc++ has no create_symlink and Wine's CreateSymbolicLink makes none";
  }
  // Windows refuses control characters in file names (1 to 31): such a label
  // or names file gives a name no Windows open takes. (A tab in the label
  // file separates values.)
  const std::string labels = read_file(case_dir / "in" / "Labelstaff_6.txt");
  for (const std::string* text : {&setup, &labels}) {
    if (std::any_of(text->begin(), text->end(),
                    [](char c) { return c > 0 && c < 0x20 && c != '\n' && c != '\r' && c != '\t'; })) {
      return "control characters in file names, which Windows refuses";
    }
  }
  if (setup.find("stdout-full-device") != std::string::npos) {
    return "no /dev/full: a Windows program has no full device to write to";
  }
  if (setup.find("memory-limit-mb ") != std::string::npos) {
    return "no address-space limit: Wine does not enforce a job object's memory limit";
  }
  if (setup.find("file-size-limit ") != std::string::npos) {
    return "no file size limit: Windows has no counterpart of RLIMIT_FSIZE";
  }
  if (setup.find("unprivileged") != std::string::npos && !read_only_binds()) {
    return "the read-only attribute does not bind here (Wine run as root)";
  }
  return "";
}
#endif

// The console text the command line adds (help, usage errors, the check)
// ends its lines in the system's own way: a lone "\n" of the golden files,
// written by the Linux build, is "\r\n" on Windows. The run's own lines end
// in "\r\n" everywhere and hold no lone "\n".
std::string console_text(const std::string& linux_text) {
#if defined(_WIN32)
  std::string text;
  for (std::size_t i = 0; i < linux_text.size(); ++i) {
    if (linux_text[i] == '\n' && (i == 0 || linux_text[i - 1] != '\r')) text += '\r';
    text += linux_text[i];
  }
  return text;
#else
  return linux_text;
#endif
}

class GoldenRun : public testing::TestWithParam<std::string> {};

TEST_P(GoldenRun, MatchesExpectedStreamsStatusAndFiles) {
  const fs::path case_dir = fs::path(QSM_E2E_CASES) / GetParam();
#if defined(_WIN32)
  if (std::getenv("QSM_E2E_UPDATE") != nullptr) GTEST_FAIL() << "the golden files are written by the Linux build";
  if (const std::string why = windows_limitation(case_dir); !why.empty()) GTEST_SKIP() << why;
#endif
  const fs::path base = fresh_dir();
  const fs::path work = base / "work";
  if (fs::exists(case_dir / "in")) fs::copy(case_dir / "in", work, fs::copy_options::recursive);
  const Spawn how = apply_setup(case_dir, work);
#ifdef QSM_SANITIZED
  // The sanitizers reserve terabytes of address space at start, so a program
  // built with them cannot run under an address-space limit at all.
  if (how.memory_limit_mb > 0) {
    fs::remove_all(base);
    GTEST_SKIP() << "address-space limit and sanitizers do not mix; the dev build runs this case";
  }
#endif
  const Outcome got = run_program(work, how);
  restore_rights(work);
  const auto files = tree(work);

  const fs::path expected = case_dir / "expected";
  // The texts of diagnostic 22 are the system's: where the Windows build's
  // differ, the case holds its standard error in stderr.windows.
  fs::path expected_err = expected / "stderr";
#if defined(_WIN32)
  if (fs::exists(expected / "stderr.windows")) expected_err = expected / "stderr.windows";
#endif
  if (std::getenv("QSM_E2E_UPDATE") != nullptr) {
    const std::string windows_err = read_file(expected / "stderr.windows");  // kept: written by hand
    fs::remove_all(expected);
    if (!windows_err.empty()) write_file(expected / "stderr.windows", windows_err);
    write_file(expected / "stdout", got.out);
    write_file(expected / "stderr", got.err);
    write_file(expected / "status", std::to_string(got.status) + "\n");
    fs::create_directories(expected / "files");
    fs::copy(work, expected / "files", fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  } else {
    EXPECT_EQ(printable(got.out), printable(console_text(read_file(expected / "stdout")))) << "standard output";
    EXPECT_EQ(printable(got.err), printable(console_text(read_file(expected_err)))) << "standard error";
    EXPECT_EQ(std::to_string(got.status) + "\n", read_file(expected / "status")) << "exit status";
    const auto want = tree(expected / "files");
    std::vector<std::string> got_names;
    std::vector<std::string> want_names;
    for (const auto& [name, bytes] : files) got_names.push_back(name);
    for (const auto& [name, bytes] : want) want_names.push_back(name);
    // Git keeps no empty folder, so a folder the setup made is expected
    // whether or not the stored tree could hold it.
    for (const std::string& folder : made_folders(case_dir)) {
      if (!want.contains(folder)) want_names.push_back(folder);
    }
    std::sort(want_names.begin(), want_names.end());
    want_names.erase(std::unique(want_names.begin(), want_names.end()), want_names.end());
    EXPECT_EQ(got_names, want_names) << "files in the folder after the run";
    for (const auto& [name, bytes] : want) {
      const auto it = files.find(name);
      if (it != files.end()) EXPECT_EQ(printable(it->second), printable(bytes)) << "file " << name;
    }
  }
  fs::remove_all(base);
}

INSTANTIATE_TEST_SUITE_P(Cases, GoldenRun, testing::ValuesIn(case_names()),
                         [](const testing::TestParamInfo<std::string>& info) {
                           std::string name = info.param;
                           std::replace(name.begin(), name.end(), '-', '_');
                           return name;
                         });

}  // namespace
