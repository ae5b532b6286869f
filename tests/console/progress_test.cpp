// jadiag's progress line: shown and erased at a terminal, never a byte of it when standard error is redirected.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace {

struct ProbeRun {
  int status = -1;
  std::string terminal;  // what the terminal showed: standard output, and standard error when there
  std::string err_pipe;  // standard error when it is a pipe
};

std::string drain(int fd) {
  std::string text;
  char buf[512];
  for (;;) {
    pollfd fds{fd, POLLIN, 0};
    if (poll(&fds, 1, 5000) <= 0) break;
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) break;
    text.append(buf, static_cast<std::size_t>(n));
  }
  return text;
}

// The probe with standard output on a pseudo-terminal and standard error on
// the same terminal or on a pipe.
ProbeRun run_probe(bool err_to_terminal, const char* limits) {
  ProbeRun run;
  int master = -1;
  int slave = -1;
  if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return run;
  int err_pipe[2] = {-1, -1};
  if (!err_to_terminal && pipe(err_pipe) != 0) return run;
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(slave, 0);
    dup2(slave, 1);
    dup2(err_to_terminal ? slave : err_pipe[1], 2);
    for (int fd = 3; fd < 64; ++fd) close(fd);
    execl(QSM_PROGRESS_PROBE, QSM_PROGRESS_PROBE, limits, static_cast<char*>(nullptr));
    _exit(127);
  }
  close(slave);
  if (!err_to_terminal) close(err_pipe[1]);
  run.terminal = drain(master);
  if (!err_to_terminal) {
    run.err_pipe = drain(err_pipe[0]);
    close(err_pipe[0]);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
  close(master);
  return run;
}

TEST(ProgressLine, ShownAtATerminalAndErasedBeforeJadiagReturns) {
  const ProbeRun run = run_probe(true, "low");
  ASSERT_EQ(run.status, 0) << run.terminal;
  const std::size_t first = run.terminal.find("\r sweep 1  off-diagonal sum ");
  ASSERT_NE(first, std::string::npos) << run.terminal;
  EXPECT_NE(run.terminal.find("\r sweep 2  off-diagonal sum "), std::string::npos) << run.terminal;
  // The widest line, blanked out, then the cursor back at the start of the
  // line: all that stands between the last progress line and the next output.
  const std::size_t done = run.terminal.find(" sweeps ");
  ASSERT_NE(done, std::string::npos) << run.terminal;
  const std::string before = run.terminal.substr(0, done);
  ASSERT_TRUE(before.ends_with('\r')) << run.terminal;
  const std::size_t blanks_start = before.rfind('\r', before.size() - 2) + 1;
  const std::string blanks = before.substr(blanks_start, before.size() - 1 - blanks_start);
  EXPECT_EQ(blanks, std::string(blanks.size(), ' ')) << run.terminal;
  EXPECT_GE(blanks.size(), std::string(" sweep 1  off-diagonal sum 1.000E+00").size());
  EXPECT_EQ(run.terminal.substr(0, first), "");
}

TEST(ProgressLine, NothingWhenTheRunIsShortOrStandardErrorRedirected) {
  const struct {
    bool err_to_terminal;
    const char* limits;
    const char* reason;
  } cases[] = {
      {true, "default", "order 40, well under two seconds: no line at a terminal"},
      {false, "low", "standard error a pipe: no byte, whatever the limits"},
  };
  for (const auto& c : cases) {
    const ProbeRun run = run_probe(c.err_to_terminal, c.limits);
    EXPECT_EQ(run.status, 0) << c.reason;
    EXPECT_EQ(run.err_pipe, "") << c.reason;
    EXPECT_TRUE(run.terminal.starts_with(" sweeps ")) << c.reason << ": " << run.terminal;
    EXPECT_EQ(run.terminal.find("sweep "), std::string::npos) << c.reason << ": " << run.terminal;
  }
}

}  // namespace
