// Named files on Windows through the C runtime's low-level interface: _open with
// _O_CREAT and access fallbacks, _read/_write loops, _chsize_s, _close.
//
// Interface: the C runtime's low-level file functions, not the Windows API.
// Failures therefore carry the C runtime's errno and its strerror() text, and
// diagnostic 22 takes its low-level form "{reason} ({operation}, errno={code},
// unit={channel})." with the operation names "open", "read", "write" and
// "close", as on POSIX. The C runtime's texts are fixed English, whatever the
// user's language, and for the numbers a file operation gives (2, 5, 13, 22,
// 24, 28, ...) they are the same texts POSIX systems have.
//
// Names are bytes and reach _open unchanged, so the system reads them in the
// process's ANSI code page, as any narrow-character Windows program's names.
#include "platform/files.hpp"

#include <cerrno>
#include <climits>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>
#include <sys/types.h>

namespace platform {
namespace {

// Operation names as diagnostic 22 lists them for the low-level file interface.
// The cut at close (_chsize_s) has no name of its own there; it is reported as
// "write", because it changes the file's content and fails for the reasons a
// write does (ENOSPC, EACCES, EIO).
constexpr std::string_view op_open = "open";
constexpr std::string_view op_read = "read";
constexpr std::string_view op_write = "write";
constexpr std::string_view op_truncate = "write";
constexpr std::string_view op_close = "close";

struct Fault {
  bool armed = false;
  FileCall call = FileCall::any;
  int skip = 0;       // matching calls still to pass before the first failure
  int remaining = 0;  // failures still to give
  int code = 0;
};
Fault fault;

// True when this call is to fail; errno is then set as the C runtime would set it.
bool injected(FileCall call) {
  if (!fault.armed || (fault.call != FileCall::any && fault.call != call)) return false;
  if (fault.skip > 0) {
    --fault.skip;
    return false;
  }
  if (--fault.remaining <= 0) fault.armed = false;
  errno = fault.code;
  return true;
}

// The C runtime's text for code, "" for a code it has no text for (it then
// gives "Unknown error").
std::string reason_for(int code) {
  std::string reason = std::strerror(code);
  if (reason.starts_with("Unknown error")) reason.clear();
  while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r')) reason.pop_back();
  return reason;
}

FileResult failure(std::string_view operation, int code) { return {operation, code, reason_for(code)}; }

int as_fd(std::intptr_t handle) { return static_cast<int>(handle); }

// The C runtime never reports EINTR itself; the loops serve injected ones, so
// that a fault behaves on every platform as it does on POSIX.
int sys_open(const std::string& path, int flags) {
  for (;;) {
    // Binary: bytes pass unchanged, no line-end translation, no Ctrl-Z end.
    // Not inherited by child processes. Shared, as POSIX files are.
    const int fd = injected(FileCall::open)
                       ? -1
                       : _sopen(path.c_str(), flags | _O_BINARY | _O_NOINHERIT, _SH_DENYNO, _S_IREAD | _S_IWRITE);
    if (fd >= 0 || errno != EINTR) return fd;
  }
}

// Refusals that mean "not with this access", after which less access may still
// be granted. The C runtime gives EACCES for a read-only file, a file another
// process holds without sharing, and a directory; EROFS and EPERM stand as on
// POSIX for injected faults.
bool grants_less(int code) { return code == EACCES || code == EROFS || code == EPERM; }

unsigned int piece_of(std::size_t size) {
  return static_cast<unsigned int>(size < static_cast<std::size_t>(INT_MAX) ? size : static_cast<std::size_t>(INT_MAX));
}

}  // namespace

File::~File() {
  if (is_open()) close();
}

File::File(File&& other) noexcept { *this = std::move(other); }

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    if (is_open()) close();
    handle_ = other.handle_;
    can_read_ = other.can_read_;
    can_write_ = other.can_write_;
    regular_ = other.regular_;
    offset_ = other.offset_;
    other.handle_ = closed;
  }
  return *this;
}

FileResult File::open(std::string_view name) {
  if (is_open()) close();
  // The system would read a zero byte as the end of the name.
  if (name.find('\0') != std::string_view::npos) return failure(op_open, EINVAL);
  const std::string path(name);
  // _O_CREAT without _O_TRUNC never truncates: an existing file keeps its
  // content until close.
  int fd = sys_open(path, _O_RDWR | _O_CREAT);
  bool readable = true;
  bool writable = true;
  if (fd < 0) {
    const int first = errno;
    if (grants_less(first)) {
      fd = sys_open(path, _O_RDONLY);
      writable = false;
      if (fd < 0) {
        fd = sys_open(path, _O_WRONLY);
        readable = false;
        writable = true;
      }
    }
    // When every access is refused, the first refusal says why: a later ENOENT
    // only repeats that the file could not be created.
    if (fd < 0) return failure(op_open, first);
  }
  struct _stat64 info {};
  const int stat_rc = injected(FileCall::open) ? -1 : _fstat64(fd, &info);
  if (stat_rc != 0) {
    const int code = errno;
    _close(fd);
    return failure(op_open, code);
  }
  handle_ = fd;
  can_read_ = readable;
  can_write_ = writable;
  regular_ = (info.st_mode & _S_IFMT) == _S_IFREG;
  offset_ = 0;
  return {};
}

FileResult File::read_some(std::span<char> out, std::size_t& got) {
  got = 0;
  for (;;) {
    const int n = injected(FileCall::read) ? -1 : _read(as_fd(handle_), out.data(), piece_of(out.size()));
    if (n >= 0) {
      got = static_cast<std::size_t>(n);
      offset_ += got;
      return {};
    }
    if (errno != EINTR) return failure(op_read, errno);
  }
}

FileResult File::write_all(std::string_view bytes) {
  while (!bytes.empty()) {
    const int n = injected(FileCall::write) ? -1 : _write(as_fd(handle_), bytes.data(), piece_of(bytes.size()));
    if (n < 0) {
      if (errno == EINTR) continue;
      return failure(op_write, errno);
    }
    // A write that takes nothing of a nonempty buffer would be retried forever;
    // only a device that is full does that.
    if (n == 0) return failure(op_write, ENOSPC);
    const auto done = static_cast<std::size_t>(n);
    offset_ += done;
    bytes.remove_prefix(done);
  }
  return {};
}

FileResult File::truncate(std::uint64_t length) {
  if (!regular_) return {};
  for (;;) {
    int code = 0;
    if (injected(FileCall::truncate)) {
      code = errno;
    } else {
      code = _chsize_s(as_fd(handle_), static_cast<__int64>(length));
    }
    if (code == 0) return {};
    if (code != EINTR) return failure(op_truncate, code);
  }
}

FileResult File::close() {
  const int fd = as_fd(handle_);
  handle_ = closed;
  can_read_ = false;
  can_write_ = false;
  const bool fail = injected(FileCall::close);
  const int code = errno;
  // _close releases the descriptor even when it fails, so it is never retried;
  // an injected EINTR loses nothing and is no failure, as on POSIX.
  if (_close(fd) != 0 && !fail) return failure(op_close, errno);
  if (fail && code != EINTR) return failure(op_close, code);
  return {};
}

void inject_file_fault(FileCall call, int nth, int code, int repeat) {
  fault = Fault{nth >= 1 && repeat >= 1, call, nth - 1, repeat, code};
}

void clear_file_fault() { fault = Fault{}; }

}  // namespace platform
