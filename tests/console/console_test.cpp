// The interactive wait: two Enter presses at a terminal, none when a stream is redirected.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

// Where the probe's standard input or standard error is connected: the terminal's slave side,
// /dev/null, or a pipe.
enum class Stream { terminal, null_device, pipe };

struct Probe {
  pid_t pid = -1;
  int master = -1;  // terminal side we type into and read from
  int stderr_pipe = -1;
  int stdin_pipe = -1;  // write end, kept open so the probe never sees end of input
  std::string seen;
};

// Starts a program (the probe unless told otherwise) with standard input and
// standard error as chosen; standard output always goes to the terminal.
Probe start(Stream in, Stream err, const char* program = QSM_CONSOLE_PROBE, const char* folder = nullptr) {
  Probe p;
  int slave = -1;
  // On any setup failure pid stays -1, which each test catches with ASSERT_GT(p.pid, 0).
  if (openpty(&p.master, &slave, nullptr, nullptr, nullptr) != 0) return p;
  int err_pipe[2] = {-1, -1};
  int in_pipe[2] = {-1, -1};
  if (err == Stream::pipe && pipe(err_pipe) != 0) return p;
  if (in == Stream::pipe && pipe(in_pipe) != 0) return p;
  p.pid = fork();
  if (p.pid == 0) {
    const int null_fd = open("/dev/null", O_RDWR);
    dup2(in == Stream::terminal ? slave : in == Stream::pipe ? in_pipe[0] : null_fd, 0);
    dup2(slave, 1);
    dup2(err == Stream::terminal ? slave : err == Stream::pipe ? err_pipe[1] : null_fd, 2);
    // Only descriptors 0 to 2 stay open in the child. Its copies of the master, the slave and the
    // pipe ends are closed.
    for (int fd = 3; fd < 64; ++fd) close(fd);
    // Exit codes 126 and 127 tell a failed chdir apart from a failed exec in the status that
    // exit_status_within returns.
    if (folder != nullptr && chdir(folder) != 0) _exit(126);
    execl(program, program, static_cast<char*>(nullptr));
    _exit(127);
  }
  // The parent closes its slave, so once the child side has gone, reads on the master stop
  // returning data and wait_for ends.
  close(slave);
  if (err == Stream::pipe) {
    // With no write end left in the parent, the read loop on stderr_pipe reaches end of file when
    // the probe exits.
    close(err_pipe[1]);
    p.stderr_pipe = err_pipe[0];
  }
  if (in == Stream::pipe) {
    close(in_pipe[0]);
    p.stdin_pipe = in_pipe[1];
  }
  return p;
}

// Collects terminal output until text has been seen, or the time is up.
bool wait_for(Probe& p, const std::string& text, int occurrences, std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  for (;;) {
    std::size_t count = 0;
    // seen keeps growing across calls, so occurrences counts from the start of the run. That is
    // why the second prompt is awaited as 2.
    for (std::size_t at = p.seen.find(text); at != std::string::npos; at = p.seen.find(text, at + 1)) ++count;
    if (count >= static_cast<std::size_t>(occurrences)) return true;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd fds{p.master, POLLIN, 0};
    // A timeout or an interrupted poll loops back to the deadline check.
    if (poll(&fds, 1, static_cast<int>(left)) <= 0) continue;
    char buf[256];
    const ssize_t n = read(p.master, buf, sizeof buf);
    if (n <= 0) return false;
    p.seen.append(buf, static_cast<std::size_t>(n));
  }
}

// Exit status once the probe has ended, or -1 if it is still running at the limit.
int exit_status_within(Probe& p, std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  for (;;) {
    int status = 0;
    // WNOHANG keeps the loop free to read the master between checks, so the probe's terminal
    // output keeps reaching seen.
    const pid_t done = waitpid(p.pid, &status, WNOHANG);
    if (done == p.pid) {
      char buf[256];
      pollfd fds{p.master, POLLIN, 0};
      // After the exit, the loop drains what is left until 50 ms pass with nothing to read.
      while (poll(&fds, 1, 50) > 0) {
        const ssize_t n = read(p.master, buf, sizeof buf);
        if (n <= 0) break;
        p.seen.append(buf, static_cast<std::size_t>(n));
      }
      // Marks the probe as reaped, so finish neither kills nor waits for it.
      p.pid = -1;
      // A death by signal maps to 128 plus the signal number, which never collides with -1, the
      // "still running" answer.
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    if (Clock::now() >= deadline) return -1;
    char buf[256];
    pollfd fds{p.master, POLLIN, 0};
    if (poll(&fds, 1, 20) > 0) {
      const ssize_t n = read(p.master, buf, sizeof buf);
      if (n > 0) p.seen.append(buf, static_cast<std::size_t>(n));
    }
  }
}

void finish(Probe& p) {
  // A limit of 0 is one non-blocking check; a probe still running is killed and then reaped.
  if (p.pid > 0 && exit_status_within(p, std::chrono::milliseconds(0)) == -1) {
    kill(p.pid, SIGKILL);
    waitpid(p.pid, nullptr, 0);
  }
  close(p.master);
  if (p.stderr_pipe >= 0) close(p.stderr_pipe);
  if (p.stdin_pipe >= 0) close(p.stdin_pipe);
}

TEST(InteractiveWait, TerminalNeedsTwoPressesOfEnter) {
  Probe p = start(Stream::terminal, Stream::terminal);
  ASSERT_GT(p.pid, 0);
  ASSERT_TRUE(wait_for(p, "Press Enter to Continue.", 1, std::chrono::seconds(10))) << p.seen;
  EXPECT_EQ(exit_status_within(p, std::chrono::milliseconds(300)), -1) << "did not wait at the pause";
  EXPECT_EQ(p.seen.find("Program Completed"), std::string::npos);

  // A line with other text before the newline still ends the wait as one press of Enter. The 12
  // bytes are the length of "typed ahead\n".
  ASSERT_EQ(write(p.master, "typed ahead\n", 12), 12);
  ASSERT_TRUE(wait_for(p, "Press Enter to Continue.", 2, std::chrono::seconds(10))) << p.seen;
  EXPECT_NE(p.seen.find("Program Completed"), std::string::npos);
  EXPECT_EQ(exit_status_within(p, std::chrono::milliseconds(300)), -1) << "did not wait at completion";

  ASSERT_EQ(write(p.master, "\n", 1), 1);
  EXPECT_EQ(exit_status_within(p, std::chrono::seconds(10)), 0);
  EXPECT_NE(p.seen.find(" probe line"), std::string::npos);
  finish(p);
}

// The whole program at a terminal: the success line, then a wait at the pause
// and at completion, and both result files written before the first wait.
TEST(InteractiveWait, WholeRunAtATerminal) {
  namespace fs = std::filesystem;
  // The folder is named by process id, and any leftover from an earlier run is removed before the
  // copy.
  const fs::path folder = fs::temp_directory_path() / ("qsm-pty-" + std::to_string(getpid()));
  fs::remove_all(folder);
  fs::copy(fs::path(QSM_TYPICAL_CASE) / "in", folder, fs::copy_options::recursive);
  Probe p = start(Stream::terminal, Stream::terminal, QSM_PROGRAM, folder.c_str());
  ASSERT_GT(p.pid, 0);
  ASSERT_TRUE(wait_for(p, "Press Enter to Continue.", 1, std::chrono::seconds(10))) << p.seen;
  EXPECT_NE(p.seen.find(" EJR Quantum Similarity Matrix Refinement ----> Success!"), std::string::npos);
  EXPECT_EQ(exit_status_within(p, std::chrono::milliseconds(300)), -1) << "did not wait at the pause";
  EXPECT_TRUE(fs::exists(folder / "QSM_R_A.txt"));
  EXPECT_TRUE(fs::exists(folder / "QSM_C_A.txt"));
  ASSERT_EQ(write(p.master, "\n", 1), 1);
  ASSERT_TRUE(wait_for(p, "Program Completed", 1, std::chrono::seconds(10))) << p.seen;
  EXPECT_EQ(exit_status_within(p, std::chrono::milliseconds(300)), -1) << "did not wait at completion";
  ASSERT_EQ(write(p.master, "\n", 1), 1);
  EXPECT_EQ(exit_status_within(p, std::chrono::seconds(10)), 0);
  finish(p);
  fs::remove_all(folder);
}

struct Redirected {
  Stream in;
  Stream err;
  const char* reason;
};

TEST(InteractiveWait, NoWaitWhenEitherStreamIsRedirected) {
  const Redirected cases[] = {
      {Stream::null_device, Stream::terminal, "standard input from /dev/null"},
      {Stream::pipe, Stream::terminal, "standard input a pipe that stays open"},
      {Stream::terminal, Stream::pipe, "standard error a pipe"},
  };
  for (const Redirected& c : cases) {
    Probe p = start(c.in, c.err);
    ASSERT_GT(p.pid, 0) << c.reason;
    EXPECT_EQ(exit_status_within(p, std::chrono::seconds(10)), 0) << c.reason;
    if (c.err == Stream::pipe) {
      std::string err;
      char buf[256];
      // Reads until end of file, which comes once the probe has exited, because the parent holds
      // no write end.
      for (ssize_t n; (n = read(p.stderr_pipe, buf, sizeof buf)) > 0;) err.append(buf, static_cast<std::size_t>(n));
      // The prompts are still written to the pipe, but the exit with status 0 shows the probe
      // never waited, even though its input stayed open in the pipe case.
      EXPECT_EQ(err, "\r\nPress Enter to Continue.\r\nProgram Completed\r\nPress Enter to Continue.\r\n") << c.reason;
    } else {
      EXPECT_NE(p.seen.find("Program Completed"), std::string::npos) << c.reason << ": " << p.seen;
    }
    finish(p);
  }
}

}  // namespace
