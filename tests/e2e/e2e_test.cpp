// Golden whole runs: each folder under cases/ is one run of the program.
//
// A case holds in/ (the files the run starts with), an optional file "setup"
// (one command a line: "unprivileged", "chmod MODE PATH", "mkdir PATH",
// "symlink TARGET PATH", "memory-limit-mb N"), and expected/ with stdout, stderr, status and files/,
// the complete tree of the folder after the run. Standard input is /dev/null.
// QSM_E2E_UPDATE=1 writes what a run produced into expected/ instead of
// comparing; every such change is reviewed by hand before it is committed.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_file(const fs::path& p, const std::string& bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// Every regular file under root by relative path, with its bytes; folders
// appear with a trailing slash and no content.
std::map<std::string, std::string> tree(const fs::path& root) {
  std::map<std::string, std::string> files;
  if (!fs::exists(root)) return files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const std::string rel = fs::relative(entry.path(), root).generic_string();
    if (entry.is_symlink()) {
      files[rel + " -> " + fs::read_symlink(entry.path()).generic_string()] = "";
    } else if (entry.is_directory()) {
      files[rel + "/"] = "";
    } else {
      files[rel] = read_file(entry.path());
    }
  }
  return files;
}

std::string printable(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n\n";
    } else {
      out += c;
    }
  }
  return out;
}

struct Outcome {
  std::string out;
  std::string err;
  int status = -1;
};

struct RunSetup {
  bool unprivileged = false;
  long memory_limit_mb = 0;  // address-space limit of the run, 0 for none
};

RunSetup apply_setup(const fs::path& case_dir, const fs::path& work) {
  RunSetup setup;
  std::ifstream in(case_dir / "setup");
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string command;
    words >> command;
    if (command == "unprivileged") {
      setup.unprivileged = true;
    } else if (command == "memory-limit-mb") {
      words >> setup.memory_limit_mb;
    } else if (command == "chmod") {
      std::string mode;
      std::string path;
      words >> mode >> path;
      fs::permissions(work / path, static_cast<fs::perms>(std::stoi(mode, nullptr, 8)));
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
  return setup;
}

Outcome run_program(const fs::path& work, const RunSetup& setup) {
  const fs::path out_path = work.parent_path() / "stdout";
  const fs::path err_path = work.parent_path() / "stderr";
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(work.c_str()) != 0) _exit(126);
    const int in = open("/dev/null", O_RDONLY);
    const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    close(in);
    close(out);
    close(err);
    if (setup.memory_limit_mb > 0) {
      const rlim_t bytes = static_cast<rlim_t>(setup.memory_limit_mb) * 1024 * 1024;
      const rlimit limit{bytes, bytes};
      setrlimit(RLIMIT_AS, &limit);
    }
    if (setup.unprivileged && geteuid() == 0) {
      execlp("setpriv", "setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", QSM_PROGRAM,
             static_cast<char*>(nullptr));
    } else {
      execl(QSM_PROGRAM, QSM_PROGRAM, static_cast<char*>(nullptr));
    }
    _exit(127);
  }
  Outcome outcome;
  int status = 0;
  waitpid(pid, &status, 0);
  outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  outcome.out = read_file(out_path);
  outcome.err = read_file(err_path);
  return outcome;
}

fs::path fresh_dir() {
  std::random_device rd;
  const fs::path base = fs::temp_directory_path() / ("qsm-e2e-" + std::to_string(getpid()) + "-" + std::to_string(rd()));
  fs::create_directories(base / "work");
  // An unprivileged run must be able to create its files in the folder.
  fs::permissions(base, fs::perms::all);
  fs::permissions(base / "work", fs::perms::all);
  return base;
}

std::vector<std::string> case_names() {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(QSM_E2E_CASES)) {
    if (entry.is_directory()) names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

class GoldenRun : public testing::TestWithParam<std::string> {};

TEST_P(GoldenRun, MatchesExpectedStreamsStatusAndFiles) {
  const fs::path case_dir = fs::path(QSM_E2E_CASES) / GetParam();
  const fs::path base = fresh_dir();
  const fs::path work = base / "work";
  if (fs::exists(case_dir / "in")) {
    fs::copy(case_dir / "in", work, fs::copy_options::recursive);
  }
  const RunSetup setup = apply_setup(case_dir, work);
#ifdef QSM_SANITIZED
  // The sanitizers reserve terabytes of address space at start, so a program
  // built with them cannot run under an address-space limit at all.
  if (setup.memory_limit_mb > 0) {
    fs::remove_all(base);
    GTEST_SKIP() << "address-space limit and sanitizers do not mix; the dev build runs this case";
  }
#endif
  const Outcome got = run_program(work, setup);
  // Give back every right so the folder can be read and removed.
  for (const auto& entry : fs::recursive_directory_iterator(work)) {
    if (entry.is_symlink()) continue;
    const fs::perms rights = entry.is_directory() ? fs::perms::owner_all : fs::perms::owner_read | fs::perms::owner_write;
    fs::permissions(entry.path(), rights, fs::perm_options::add);
  }
  const auto files = tree(work);

  const fs::path expected = case_dir / "expected";
  if (std::getenv("QSM_E2E_UPDATE") != nullptr) {
    fs::remove_all(expected);
    write_file(expected / "stdout", got.out);
    write_file(expected / "stderr", got.err);
    write_file(expected / "status", std::to_string(got.status) + "\n");
    fs::create_directories(expected / "files");
    fs::copy(work, expected / "files", fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  } else {
    EXPECT_EQ(printable(got.out), printable(read_file(expected / "stdout"))) << "standard output";
    EXPECT_EQ(printable(got.err), printable(read_file(expected / "stderr"))) << "standard error";
    EXPECT_EQ(std::to_string(got.status) + "\n", read_file(expected / "status")) << "exit status";
    const auto want = tree(expected / "files");
    std::vector<std::string> got_names;
    std::vector<std::string> want_names;
    for (const auto& [name, bytes] : files) got_names.push_back(name);
    for (const auto& [name, bytes] : want) want_names.push_back(name);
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
