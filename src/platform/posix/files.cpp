// Named files on POSIX: open(2) with O_CREAT and access fallbacks, read/write loops, ftruncate, close.
#include "platform/files.hpp"

#include <cerrno>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

// Operation names as diagnostic 22 lists them for the low-level file interface.
// The cut at close (ftruncate) has no name of its own there; it is reported as
// "write", because it changes the file's content and fails for the reasons a
// write does (EFBIG, EIO, EROFS, EPERM).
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

// True when this call is to fail; errno is then set as the system would set it.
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

// The system's text for code: locale-independent and thread-safe, "" for a
// code the system has no text for.
std::string reason_for(int code) {
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 32))
  const char* text = ::strerrordesc_np(code);
  std::string reason = text != nullptr ? text : "";
#else
  static const locale_t c_locale = ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  std::string reason = ::strerror_l(code, c_locale);
  if (reason.starts_with("Unknown error")) reason.clear();
#endif
  while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r')) reason.pop_back();
  return reason;
}

FileResult failure(std::string_view operation, int code) { return {operation, code, reason_for(code)}; }

int as_fd(std::intptr_t handle) { return static_cast<int>(handle); }

int sys_open(const std::string& path, int flags) {
  for (;;) {
    const int fd = injected(FileCall::open) ? -1 : ::open(path.c_str(), flags | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd >= 0 || errno != EINTR) return fd;
  }
}

// Refusals that mean "not with this access", after which less access may still
// be granted: permission bits, a read-only file system, an executable being
// run, an immutable or append-only file.
bool grants_less(int code) { return code == EACCES || code == EROFS || code == ETXTBSY || code == EPERM; }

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
  // O_CREAT never truncates: an existing file keeps its content until close.
  int fd = sys_open(path, O_RDWR | O_CREAT);
  bool readable = true;
  bool writable = true;
  if (fd < 0) {
    const int first = errno;
    if (grants_less(first)) {
      fd = sys_open(path, O_RDONLY);
      writable = false;
      if (fd < 0) {
        fd = sys_open(path, O_WRONLY);
        readable = false;
        writable = true;
      }
    }
    // When every access is refused, the first refusal says why: a later ENOENT
    // only repeats that the file could not be created.
    if (fd < 0) return failure(op_open, first);
  }
  struct stat info {};
  const int stat_rc = injected(FileCall::open) ? -1 : ::fstat(fd, &info);
  if (stat_rc != 0) {
    const int code = errno;
    ::close(fd);
    return failure(op_open, code);
  }
  handle_ = fd;
  can_read_ = readable;
  can_write_ = writable;
  regular_ = S_ISREG(info.st_mode);
  offset_ = 0;
  return {};
}

FileResult File::read_some(std::span<char> out, std::size_t& got) {
  got = 0;
  for (;;) {
    const ssize_t n = injected(FileCall::read) ? -1 : ::read(as_fd(handle_), out.data(), out.size());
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
    const ssize_t n = injected(FileCall::write) ? -1 : ::write(as_fd(handle_), bytes.data(), bytes.size());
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
    const int rc =
        injected(FileCall::truncate) ? -1 : ::ftruncate(as_fd(handle_), static_cast<off_t>(length));
    if (rc == 0) return {};
    if (errno != EINTR) return failure(op_truncate, errno);
  }
}

FileResult File::close() {
  const int fd = as_fd(handle_);
  handle_ = closed;
  can_read_ = false;
  can_write_ = false;
  const bool fail = injected(FileCall::close);
  const int code = errno;
  // On Linux the descriptor is released even when close fails, EINTR included,
  // so close is never retried; EINTR there loses nothing and is no failure.
  if (::close(fd) != 0 && !fail && errno != EINTR) return failure(op_close, errno);
  if (fail && code != EINTR) return failure(op_close, code);
  return {};
}

void inject_file_fault(FileCall call, int nth, int code, int repeat) {
  fault = Fault{nth >= 1 && repeat >= 1, call, nth - 1, repeat, code};
}

void clear_file_fault() { fault = Fault{}; }

}  // namespace platform
