// Standard streams on Windows: binary-mode _write loops, a console test, a byte-wise line read and the console events
// that end the process.
#include "platform/console.hpp"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <string>

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include "platform/shared/os.hpp"
#include "platform/win32/wide.hpp"

namespace platform {
namespace {

// The temporary file a console event that ends the process (Ctrl-C,
// Ctrl-Break, the console closed, logoff, shutdown) removes first. The
// handler runs on a thread of its own while the run goes on, so the lock
// keeps it from reading the name while the run changes it, and once the
// process is ending the run makes no further temporary file: it waits there
// for the end.
SRWLOCK removal_lock = SRWLOCK_INIT;
std::wstring removal_path;
bool ending = false;

// The file is open with deletion shared: it goes when the process ends and
// its handle is closed. FALSE lets the next handler, the system's, end the
// process as the event would have ended it.
BOOL WINAPI end_by_console_event(DWORD) {
  AcquireSRWLockExclusive(&removal_lock);
  ending = true;
  if (!removal_path.empty()) DeleteFileW(removal_path.c_str());
  ReleaseSRWLockExclusive(&removal_lock);
  return FALSE;
}

// In text mode the C runtime would turn each line feed into carriage return
// and line feed, so the "\r\n" line ends written here would reach the stream
// as "\r\r\n"; on reading it would drop carriage returns and stop at Ctrl-Z.
// Binary mode passes bytes through unchanged.
bool set_binary_modes() {
  for (int fd = 0; fd <= 2; ++fd) _setmode(fd, _O_BINARY);
  return true;
}

void ensure_binary_modes() {
  static const bool done = set_binary_modes();
  (void)done;
}

// A console, and nothing else: _isatty() also holds for the NUL device and
// serial ports, which have no user at them.
bool is_console(int fd) {
  const std::intptr_t handle = _get_osfhandle(fd);
  if (handle == -1 || handle == -2) return false;
  DWORD mode = 0;
  return GetConsoleMode(reinterpret_cast<HANDLE>(handle), &mode) != 0;
}

}  // namespace

void init_process() {
  // No signal stands for a closed pipe here: a write to it fails with an
  // error. A standard descriptor without a handle gets the null device, so
  // that no data file can ever be handed descriptor 0, 1 or 2.
  for (int fd = 0; fd <= 2; ++fd) {
    const std::intptr_t handle = _get_osfhandle(fd);
    if (handle != -1 && handle != -2) continue;
    const int opened = _open("NUL", fd == 0 ? _O_RDONLY : _O_WRONLY);
    if (opened < 0) continue;
    if (opened != fd) {
      _dup2(opened, fd);
      _close(opened);
    }
  }
  ensure_binary_modes();
  SetConsoleCtrlHandler(end_by_console_event, TRUE);
}

void os::remove_on_end(const std::string& path) {
  std::wstring wide = wide_name(path);
  AcquireSRWLockExclusive(&removal_lock);
  removal_path.swap(wide);
  const bool stop = ending;
  ReleaseSRWLockExclusive(&removal_lock);
  if (stop) Sleep(INFINITE);
}

void os::keep_on_end() {
  std::wstring none;
  AcquireSRWLockExclusive(&removal_lock);
  removal_path.swap(none);
  ReleaseSRWLockExclusive(&removal_lock);
}

bool os::write_stream(int fd, std::string_view bytes) {
  ensure_binary_modes();
  while (!bytes.empty()) {
    const std::size_t piece = bytes.size() < INT_MAX ? bytes.size() : std::size_t{INT_MAX};
    const int n = _write(fd, bytes.data(), static_cast<unsigned int>(piece));
    if (n < 0) return false;
    if (n == 0) {
      // A write that takes nothing of a nonempty buffer: only a full device does that.
      errno = ENOSPC;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

std::string_view text_line_end() { return "\r\n"; }

bool os::interactive() { return is_console(0) && is_console(2); }

bool os::stderr_terminal() { return is_console(2); }

void read_stdin_line() {
  ensure_binary_modes();
  char c = 0;
  for (;;) {
    const int n = _read(0, &c, 1);
    if (n <= 0 || c == '\n') return;
  }
}

}  // namespace platform
