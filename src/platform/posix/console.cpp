// Standard streams on POSIX: write(2) loops, isatty, signals (with the removal of a temporary file) and a byte-wise
// line read.
#include "platform/console.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>

#include "platform/shared/os.hpp"

namespace platform {
namespace {

// The temporary file a signal that ends the process removes first. The path
// is copied in before the file is created, so the handler only reads memory
// that is never allocated or freed; a path that does not fit here is longer
// than any the system accepts (PATH_MAX, its zero byte included).
char removal_path[4096];
volatile std::sig_atomic_t removal_armed = 0;

// The thread that makes and renames temporary files: the one that prepared
// the process. A signal is handled there only, so the removal never races
// the making of the next file on another thread. Runs on other threads (or
// in a process that was never prepared, which has no handler) record
// nothing here, so they never race one another on the path either.
pthread_t run_thread;
bool prepared = false;

bool on_run_thread() { return prepared && ::pthread_equal(::pthread_self(), run_thread) != 0; }

// Only async-signal-safe calls. On another thread (the eigenvalue step's) the
// signal is passed on to the run's thread. There: unlink, then the signal
// again with its default action, so the process ends as the signal would
// have ended it.
extern "C" void end_by_signal(int signal_number) {
  if (::pthread_equal(::pthread_self(), run_thread) == 0) {
    ::pthread_kill(run_thread, signal_number);
    return;
  }
  if (removal_armed != 0) ::unlink(removal_path);
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  ::sigaction(signal_number, &fallback, nullptr);
  ::raise(signal_number);
}

void remove_first_on(int signal_number) {
  struct sigaction current {};
  // A signal the process was started to ignore (nohup, a background job)
  // stays ignored.
  if (::sigaction(signal_number, nullptr, &current) != 0 || current.sa_handler == SIG_IGN) return;
  struct sigaction action {};
  action.sa_handler = end_by_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_NODEFER;
  ::sigaction(signal_number, &action, nullptr);
}

}  // namespace

void os::remove_on_end(const std::string& path) {
  if (!on_run_thread()) return;
  removal_armed = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  if (path.size() >= sizeof removal_path) return;
  std::memcpy(removal_path, path.c_str(), path.size() + 1);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  removal_armed = 1;
}

void os::keep_on_end() {
  if (on_run_thread()) removal_armed = 0;
}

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
  // An interrupt, a termination request or a closed terminal ends the run as
  // its signal does, but an export being written leaves no temporary file.
  run_thread = ::pthread_self();
  prepared = true;
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) remove_first_on(signal_number);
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
