// Standard streams on POSIX: write(2) loops, isatty, signals and a byte-wise line read.
#include "platform/console.hpp"

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>

#include "platform/shared/os.hpp"

namespace platform {

bool os::write_stream(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) {
      // A write that takes nothing of a nonempty buffer: only a full device does that.
      errno = ENOSPC;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

std::string_view text_line_end() { return "\n"; }

bool os::interactive() { return ::isatty(0) == 1 && ::isatty(2) == 1; }

bool os::stderr_terminal() { return ::isatty(2) == 1; }

void init_process() {
  std::signal(SIGPIPE, SIG_IGN);
  // A write beyond the file size limit (ulimit -f) must fail with EFBIG and
  // end the run with its diagnostic, not kill the process on the spot.
  std::signal(SIGXFSZ, SIG_IGN);
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
      // open() returns the lowest free descriptor, which is this one.
      const int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
      if (opened != fd && opened >= 0) ::close(opened);
    }
  }
}

void read_stdin_line() {
  char c = 0;
  for (;;) {
    const ssize_t n = ::read(0, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || c == '\n') return;
  }
}

}  // namespace platform
