// jadiag's progress line: shown, naming its matrices, and erased at a terminal, never a byte of it when standard error
// is redirected.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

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
ProbeRun run_probe(bool err_to_terminal, const char* limits, const char* mode = "") {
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
    execl(QSM_PROGRESS_PROBE, QSM_PROGRESS_PROBE, limits, mode, static_cast<char*>(nullptr));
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

// Where the probe's own output starts.
std::size_t probe_output(const std::string& terminal) {
  std::size_t at = terminal.size();
  for (const char* text : {" sweeps ", " side by side", " one after the other"}) at = std::min(at, terminal.find(text));
  return at;
}

// What the terminal showed before the probe's own output, cut at each
// carriage return: the lines in the order they were shown, then the blanks
// that erase them.
std::vector<std::string> shown_lines(const std::string& terminal) {
  std::vector<std::string> lines;
  const std::string before = terminal.substr(0, probe_output(terminal));
  std::size_t from = 0;
  while (from < before.size()) {
    const std::size_t cr = before.find('\r', from);
    if (cr == std::string::npos) {
      lines.push_back(before.substr(from));
      break;
    }
    if (cr > from) lines.push_back(before.substr(from, cr - from));
    from = cr + 1;
  }
  return lines;
}

TEST(ProgressLine, ShownAtATerminalAndErasedBeforeJadiagReturns) {
  const ProbeRun run = run_probe(true, "low", "refined");
  ASSERT_EQ(run.status, 0) << run.terminal;
  ASSERT_TRUE(run.terminal.starts_with("\rEigenvalues of the refined matrix: sweep 1, ")) << run.terminal;
  const std::vector<std::string> lines = shown_lines(run.terminal);
  ASSERT_GE(lines.size(), 6u) << run.terminal;
  // Each sweep's line in turn; an estimate from the fourth on.
  for (std::size_t k = 1; k + 1 < lines.size(); ++k) {
    const std::string head = "Eigenvalues of the refined matrix: sweep " + std::to_string(k) + ", ";
    EXPECT_TRUE(lines[k - 1].starts_with(head)) << lines[k - 1];
    const std::string_view text = std::string_view(lines[k - 1]).substr(0, lines[k - 1].find_last_not_of(' ') + 1);
    if (k < 4) {
      EXPECT_TRUE(text.ends_with(", estimating")) << text;
    } else {
      EXPECT_TRUE(text.ends_with(" left")) << text;
    }
  }
  // The widest line, blanked out, then the cursor back at the start of the
  // line: all that stands between the last progress line and the next output.
  std::size_t widest = 0;
  for (std::size_t k = 0; k + 1 < lines.size(); ++k) widest = std::max(widest, lines[k].size());
  EXPECT_EQ(lines.back(), std::string(widest, ' ')) << run.terminal;
  EXPECT_TRUE(run.terminal.substr(0, probe_output(run.terminal)).ends_with("\r" + std::string(widest, ' ') + "\r"))
      << run.terminal;
}

TEST(ProgressLine, NamesBothMatricesOfAPair) {
  const ProbeRun run = run_probe(true, "low", "pair");
  ASSERT_EQ(run.status, 0) << run.terminal;
  const std::vector<std::string> lines = shown_lines(run.terminal);
  ASSERT_GE(lines.size(), 2u) << run.terminal;
  EXPECT_EQ(lines.back(), std::string(lines.back().size(), ' ')) << run.terminal;
  if (run.terminal.find(" side by side") != std::string::npos) {
    // One line for both, following the first.
    for (std::size_t k = 0; k + 1 < lines.size(); ++k)
      EXPECT_TRUE(lines[k].starts_with("Eigenvalues, input and refined: sweep " + std::to_string(k + 1) + ", "))
          << lines[k];
  } else {
    // One after the other: each named in turn, its sweeps and time counted afresh.
    ASSERT_NE(run.terminal.find(" one after the other"), std::string::npos) << run.terminal;
    std::size_t second = 0;
    while (second < lines.size() && !lines[second].starts_with("Eigenvalues of the refined matrix: ")) ++second;
    ASSERT_LT(second, lines.size() - 1) << run.terminal;
    ASSERT_GT(second, 0u) << run.terminal;
    for (std::size_t k = 0; k < second; ++k)
      EXPECT_TRUE(lines[k].starts_with("Eigenvalues of the input matrix: sweep " + std::to_string(k + 1) + ", "))
          << lines[k];
    EXPECT_TRUE(lines[second].starts_with("Eigenvalues of the refined matrix: sweep 1, ")) << lines[second];
    EXPECT_NE(lines[second].find(", estimating"), std::string::npos) << lines[second];
  }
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
    EXPECT_EQ(run.terminal.find("Eigenvalues"), std::string::npos) << c.reason << ": " << run.terminal;
  }
}

}  // namespace
