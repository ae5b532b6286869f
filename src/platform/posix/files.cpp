// File system calls on POSIX: open(2), fstat, read/write, ftruncate, close, the system's error texts.
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/shared/os.hpp"

namespace platform::os {

int open(const std::string& path, Access access) {
  int flags = O_RDONLY;
  if (access == Access::read_write_create) flags = O_RDWR | O_CREAT;
  if (access == Access::write_only) flags = O_WRONLY;
  return ::open(path.c_str(), flags | O_CLOEXEC | O_NOCTTY, 0666);
}

bool is_pipe(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISFIFO(info.st_mode);
}

// Permission bits, a read-only file system, an executable being run, an
// immutable or append-only file.
bool grants_less(int code) { return code == EACCES || code == EROFS || code == ETXTBSY || code == EPERM; }

int query(int fd, bool& regular) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return -1;
  regular = S_ISREG(info.st_mode);
  return 0;
}

long long read(int fd, char* out, std::size_t size) { return ::read(fd, out, size); }

long long write(int fd, const char* bytes, std::size_t size) { return ::write(fd, bytes, size); }

int truncate(int fd, std::uint64_t length) { return ::ftruncate(fd, static_cast<off_t>(length)) == 0 ? 0 : errno; }

int close(int fd) {
  // On Linux the descriptor is released even when close fails, EINTR included;
  // EINTR there loses nothing and is no failure.
  if (::close(fd) == 0 || errno == EINTR) return 0;
  return errno;
}

// Locale-independent and thread-safe.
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

}  // namespace platform::os
