// Running the program as a process for the whole-run tests: folders, files, streams.
#pragma once

#if defined(_WIN32)
#include <process.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace e2e {

namespace fs = std::filesystem;

inline std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void write_file(const fs::path& p, const std::string& bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// Every regular file under root by relative path, with its bytes; folders
// appear with a trailing slash and no content.
inline std::map<std::string, std::string> tree(const fs::path& root) {
  std::map<std::string, std::string> files;
  if (!fs::exists(root)) return files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    // Lexically: relative() would follow a link to where it points.
    const std::string rel = entry.path().lexically_relative(root).generic_string();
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

inline std::string printable(const std::string& s) {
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
  long peak_rss_kb = 0;  // the run's largest resident set (POSIX only; 0 elsewhere)
};

// How each standard stream of the run is connected.
enum class StreamMode {
  file,         // a file of the test (stdin: /dev/null)
  full_device,  // /dev/full: every write fails with ENOSPC
  broken_pipe,  // a pipe whose reader has already gone
  closed,       // the descriptor is closed when the program starts
};

struct Spawn {
  StreamMode in = StreamMode::file;
  StreamMode out = StreamMode::file;
  StreamMode err = StreamMode::file;
  bool unprivileged = false;
  long memory_limit_mb = 0;
  long file_size_limit = 0;       // bytes a file of the run may hold (ulimit -f); 0: no limit
  std::vector<std::string> args;  // the command line after the program's name
};

#if defined(_WIN32)
// Runs the program in work; standard output and error that go to files are
// read back into the outcome. The Windows build runs under Wine, where
// /dev/full is the host's device. An address-space limit has no counterpart
// here (the caller skips such runs), and the read-only attribute binds every
// user alike, so an unprivileged run is an ordinary one.
inline Outcome run_program(const fs::path& work, const Spawn& how) {
  const fs::path out_path = work.parent_path() / "stdout";
  const fs::path err_path = work.parent_path() / "stderr";
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE broken = nullptr;
  if (how.out == StreamMode::broken_pipe || how.err == StreamMode::broken_pipe) {
    HANDLE reader = nullptr;
    if (CreatePipe(&reader, &broken, &inherit, 0)) CloseHandle(reader);
  }
  const auto connect = [&](bool input, StreamMode mode, const fs::path& path) -> HANDLE {
    const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE;
    HANDLE h = nullptr;
    switch (mode) {
      case StreamMode::file:
        h = input ? CreateFileW(L"NUL", GENERIC_READ, share, &inherit, OPEN_EXISTING, 0, nullptr)
                  : CreateFileW(path.c_str(), GENERIC_WRITE, share, &inherit, CREATE_ALWAYS, 0, nullptr);
        break;
      case StreamMode::full_device:
        h = CreateFileW(L"/dev/full", input ? GENERIC_READ : GENERIC_WRITE, share, &inherit, OPEN_EXISTING, 0, nullptr);
        break;
      case StreamMode::broken_pipe:
        DuplicateHandle(GetCurrentProcess(), broken, GetCurrentProcess(), &h, 0, TRUE, DUPLICATE_SAME_ACCESS);
        break;
      case StreamMode::closed: return nullptr;
    }
    return h == INVALID_HANDLE_VALUE ? nullptr : h;
  };
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = connect(true, how.in, "");
  startup.hStdOutput = connect(false, how.out, out_path);
  startup.hStdError = connect(false, how.err, err_path);
  const std::wstring program = fs::path(QSM_PROGRAM).make_preferred().wstring();
  std::wstring command_line = L"\"" + program + L"\"";
  // Arguments of the cases hold no quotes or backslashes before quotes, so
  // quoting each one is enough for the C runtime's splitting.
  for (const std::string& arg : how.args) command_line += L" \"" + fs::path(arg).wstring() + L"\"";
  PROCESS_INFORMATION process{};
  // Under Wine a process start can fail for reasons of the emulator alone. A
  // start that CreateProcessW refuses provably never ran, so it alone is tried
  // again, and every such retry is written to the test's output.
  bool started = false;
  for (int attempt = 1; !started && attempt <= 3; ++attempt) {
    started = CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, TRUE, 0, nullptr, work.c_str(),
                             &startup, &process) != 0;
    if (!started) {
      std::fprintf(stderr, "[ process start refused, error %lu; attempt %d of 3 ]\n",
                   static_cast<unsigned long>(GetLastError()), attempt);
      Sleep(200);
    }
  }
  for (HANDLE h : {startup.hStdInput, startup.hStdOutput, startup.hStdError, broken}) {
    if (h != nullptr) CloseHandle(h);
  }
  Outcome outcome;
  if (started) {
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    outcome.status = static_cast<int>(code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  }
  if (how.out == StreamMode::file) outcome.out = read_file(out_path);
  if (how.err == StreamMode::file) outcome.err = read_file(err_path);
  return outcome;
}

// Whether the read-only attribute refuses a write to this process. Wine run
// as root lets root write anyway, as the host system does.
inline bool read_only_binds() {
  const fs::path probe = fs::temp_directory_path() / ("qsm-e2e-ro-" + std::to_string(_getpid()));
  { std::ofstream create(probe); }
  fs::permissions(probe, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  const HANDLE h = CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  const bool binds = h == INVALID_HANDLE_VALUE;
  if (!binds) CloseHandle(h);
  fs::permissions(probe, fs::perms::owner_write, fs::perm_options::add);
  fs::remove(probe);
  return binds;
}

inline int process_id() { return _getpid(); }
#else
// The user (and group) an unprivileged run runs as when the tests run as root: nobody.
inline constexpr unsigned unprivileged_uid = 65534;

// Starts the program in work and returns its process id at once.
inline pid_t start_program(const fs::path& work, const Spawn& how) {
  const fs::path out_path = work.parent_path() / "stdout";
  const fs::path err_path = work.parent_path() / "stderr";
  int broken[2] = {-1, -1};
  if ((how.out == StreamMode::broken_pipe || how.err == StreamMode::broken_pipe) && pipe(broken) == 0) {
    close(broken[0]);
  }
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(work.c_str()) != 0) _exit(126);
    const auto connect = [&](int fd, StreamMode mode, const fs::path& path) {
      int opened = -1;
      switch (mode) {
        case StreamMode::file:
          opened = fd == 0 ? open("/dev/null", O_RDONLY) : open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
          break;
        case StreamMode::full_device: opened = open("/dev/full", fd == 0 ? O_RDONLY : O_WRONLY); break;
        case StreamMode::broken_pipe: opened = dup(broken[1]); break;
        case StreamMode::closed: close(fd); return;
      }
      dup2(opened, fd);
      close(opened);
    };
    connect(0, how.in, "");
    connect(1, how.out, out_path);
    connect(2, how.err, err_path);
    if (broken[1] >= 0) close(broken[1]);
    if (how.memory_limit_mb > 0) {
      const rlim_t bytes = static_cast<rlim_t>(how.memory_limit_mb) * 1024 * 1024;
      const rlimit limit{bytes, bytes};
      setrlimit(RLIMIT_AS, &limit);
    }
    // Resident sizes compared across runs must not depend on whether the
    // kernel happened to back a region with huge pages.
    prctl(PR_SET_THP_DISABLE, 1, 0, 0, 0);
    if (how.file_size_limit > 0) {
      const auto bytes = static_cast<rlim_t>(how.file_size_limit);
      const rlimit limit{bytes, bytes};
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    const std::string uid = "--reuid=" + std::to_string(unprivileged_uid);
    const std::string gid = "--regid=" + std::to_string(unprivileged_uid);
    std::vector<const char*> argv;
    const bool setpriv = how.unprivileged && geteuid() == 0;
    if (setpriv) argv.insert(argv.end(), {"setpriv", uid.c_str(), gid.c_str(), "--clear-groups"});
    argv.push_back(QSM_PROGRAM);
    for (const std::string& arg : how.args) argv.push_back(arg.c_str());
    argv.push_back(nullptr);
    if (setpriv) {
      execvp("setpriv", const_cast<char* const*>(argv.data()));
    } else {
      execv(QSM_PROGRAM, const_cast<char* const*>(argv.data()));
    }
    _exit(127);
  }
  if (broken[1] >= 0) close(broken[1]);
  return pid;
}

// Waits for the program started in work to end; standard output and error
// that go to files are read back into the outcome. A run that dies of a
// signal has the status 128 + its number, as a shell shows it.
inline Outcome wait_for_program(pid_t pid, const fs::path& work, const Spawn& how) {
  const fs::path out_path = work.parent_path() / "stdout";
  const fs::path err_path = work.parent_path() / "stderr";
  Outcome outcome;
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  outcome.peak_rss_kb = usage.ru_maxrss;
  outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  if (how.out == StreamMode::file) outcome.out = read_file(out_path);
  if (how.err == StreamMode::file) outcome.err = read_file(err_path);
  return outcome;
}

// Runs the program in work to its end.
inline Outcome run_program(const fs::path& work, const Spawn& how) {
  return wait_for_program(start_program(work, how), work, how);
}

inline int process_id() { return getpid(); }
#endif

// Hands a file to the user an unprivileged run runs as. Only root can, and
// only root needs to: a run by anybody else is that user already. Windows has
// no owner that decides the access here.
inline void give_to_unprivileged_user(const fs::path& path) {
#if defined(_WIN32)
  (void)path;
#else
  if (geteuid() == 0 && lchown(path.c_str(), unprivileged_uid, unprivileged_uid) != 0) {
    throw fs::filesystem_error("lchown", path, std::error_code(errno, std::generic_category()));
  }
#endif
}

// A new folder base/work that anybody may write in, for one run.
inline fs::path fresh_dir() {
  std::random_device rd;
  const fs::path base =
      fs::temp_directory_path() / ("qsm-e2e-" + std::to_string(process_id()) + "-" + std::to_string(rd()));
  fs::create_directories(base / "work");
  // An unprivileged run must be able to create its files in the folder.
  fs::permissions(base, fs::perms::all);
  fs::permissions(base / "work", fs::perms::all);
  return base;
}

// Gives back every right so the folder can be read and removed.
inline void restore_rights(const fs::path& work) {
  fs::permissions(work, fs::perms::owner_all, fs::perm_options::add);
  for (const auto& entry : fs::recursive_directory_iterator(work)) {
    if (entry.is_symlink()) continue;
    const fs::perms rights =
        entry.is_directory() ? fs::perms::owner_all : fs::perms::owner_read | fs::perms::owner_write;
    fs::permissions(entry.path(), rights, fs::perm_options::add);
  }
}

}  // namespace e2e
