// File system calls on Windows through the C runtime's low-level interface:
// _sopen, _fstat64, _read/_write, _chsize_s, _close, the C runtime's error texts.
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
#include <cerrno>
#include <climits>
#include <cstring>

#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>
#include <sys/types.h>

#include "platform/shared/os.hpp"

namespace platform::os {
namespace {

unsigned int piece_of(std::size_t size) {
  return static_cast<unsigned int>(size < static_cast<std::size_t>(INT_MAX) ? size : static_cast<std::size_t>(INT_MAX));
}

}  // namespace

int open(const std::string& path, Access access) {
  int flags = _O_RDONLY;
  if (access == Access::read_write_create) flags = _O_RDWR | _O_CREAT;
  if (access == Access::write_only) flags = _O_WRONLY;
  // Binary: bytes pass unchanged, no line-end translation, no Ctrl-Z end.
  // Not inherited by child processes. Shared, as POSIX files are.
  return _sopen(path.c_str(), flags | _O_BINARY | _O_NOINHERIT, _SH_DENYNO, _S_IREAD | _S_IWRITE);
}

// The C runtime gives EACCES for a read-only file, a file another process
// holds without sharing, and a directory; EROFS and EPERM stand as on POSIX
// for injected faults.
// Pipes of Windows are not reached through file names of the C runtime.
bool is_pipe(const std::string&) { return false; }

bool grants_less(int code) { return code == EACCES || code == EROFS || code == EPERM; }

int query(int fd, bool& regular) {
  struct _stat64 info {};
  if (_fstat64(fd, &info) != 0) return -1;
  regular = (info.st_mode & _S_IFMT) == _S_IFREG;
  return 0;
}

long long read(int fd, char* out, std::size_t size) { return _read(fd, out, piece_of(size)); }

long long write(int fd, const char* bytes, std::size_t size) { return _write(fd, bytes, piece_of(size)); }

int truncate(int fd, std::uint64_t length) { return _chsize_s(fd, static_cast<__int64>(length)); }

// _close releases the descriptor even when it fails.
int close(int fd) { return _close(fd) == 0 ? 0 : errno; }

// "" for a code the C runtime has no text for (it then gives "Unknown error").
std::string reason_for(int code) {
  std::string reason = std::strerror(code);
  if (reason.starts_with("Unknown error")) reason.clear();
  while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r')) reason.pop_back();
  return reason;
}

}  // namespace platform::os
