// File system calls on POSIX: open(2), fstat, read/write, ftruncate, close, links, rename(2), the system's error texts.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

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
  if (access == Access::create_new) flags = O_RDWR | O_CREAT | O_EXCL;
  return ::open(path.c_str(), flags | O_CLOEXEC | O_NOCTTY, 0666);
}

bool is_pipe(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISFIFO(info.st_mode);
}

Kind kind_of(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return errno == ENOENT ? Kind::missing : Kind::other;
  return S_ISREG(info.st_mode) ? Kind::regular : Kind::other;
}

std::string final_target(const std::string& path) {
  // The system's own limit on links followed in one lookup; a longer chain is
  // left for the open to refuse (ELOOP).
  constexpr int most_links = 40;
  std::string target = path;
  for (int hop = 0; hop < most_links; ++hop) {
    struct stat info {};
    if (::lstat(target.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return target;
    std::string points_to(static_cast<std::size_t>(info.st_size > 0 ? info.st_size : 255) + 1, '\0');
    const ssize_t length = ::readlink(target.c_str(), points_to.data(), points_to.size());
    if (length <= 0 || static_cast<std::size_t>(length) >= points_to.size()) return path;
    points_to.resize(static_cast<std::size_t>(length));
    target = points_to.front() == '/' ? points_to : beside(target, points_to);
  }
  return path;
}

std::string beside(const std::string& path, std::string_view name) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string(name) : path.substr(0, slash + 1) + std::string(name);
}

bool may_write(const std::string& path) { return ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0; }

int take_mode(int fd, const std::string& like) {
  struct stat info {};
  if (::stat(like.c_str(), &info) != 0) return 0;
  return ::fchmod(fd, info.st_mode & 07777) == 0 ? 0 : errno;
}

int rename(const std::string& from, const std::string& to) {
  return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

int remove(const std::string& path) { return ::unlink(path.c_str()) == 0 ? 0 : errno; }

int process_id() { return static_cast<int>(::getpid()); }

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
