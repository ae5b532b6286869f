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
//
// A new file made to take another's place is created, renamed and removed
// through the Windows API (CreateFileW, MoveFileExW, DeleteFileW), so that it
// can be removed while it is open; their error codes are given as the C
// runtime's errno numbers, which the diagnostics show with their texts.
#include <cerrno>
#include <climits>
#include <cstring>

#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <share.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <windows.h>

#include "platform/shared/os.hpp"
#include "platform/win32/wide.hpp"

namespace platform::os {
namespace {

// The errno number of a Windows error code a file operation gives.
int errno_of(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME: return ENOENT;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return EEXIST;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT:
    case ERROR_CURRENT_DIRECTORY: return EACCES;
    case ERROR_TOO_MANY_OPEN_FILES: return EMFILE;
    case ERROR_NOT_SAME_DEVICE: return EXDEV;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return ENOSPC;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY: return ENOMEM;
    case ERROR_FILENAME_EXCED_RANGE: return ENAMETOOLONG;
    default: return EINVAL;
  }
}

int failed_with_last_error() {
  errno = errno_of(GetLastError());
  return -1;
}

// Created through the Windows API to share deletion, then handed to the C
// runtime as a descriptor like any other.
int create_new(const std::string& path) {
  const HANDLE h = CreateFileW(wide_name(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return failed_with_last_error();
  const int fd = _open_osfhandle(reinterpret_cast<std::intptr_t>(h), 0);
  if (fd < 0) {
    const int code = errno;
    CloseHandle(h);
    DeleteFileW(wide_name(path).c_str());
    errno = code;
    return -1;
  }
  _setmode(fd, _O_BINARY);
  return fd;
}

unsigned int piece_of(std::size_t size) {
  return static_cast<unsigned int>(size < static_cast<std::size_t>(INT_MAX) ? size : static_cast<std::size_t>(INT_MAX));
}

}  // namespace

int open(const std::string& path, Access access) {
  if (access == Access::create_new) return create_new(path);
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

// A link is written through as it is (Kind::other): Windows names its final
// target only in a form of its own, which the C runtime's opens do not share.
Kind kind_of(const std::string& path) {
  const HANDLE h =
      CreateFileW(wide_name(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? Kind::missing : Kind::other;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  const bool disk = GetFileType(h) == FILE_TYPE_DISK;
  const bool known = GetFileInformationByHandle(h, &info) != 0;
  CloseHandle(h);
  constexpr DWORD not_plain = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE;
  return disk && known && (info.dwFileAttributes & not_plain) == 0 ? Kind::regular : Kind::other;
}

std::string final_target(const std::string& path) { return path; }

std::string beside(const std::string& path, std::string_view name) {
  const std::size_t separator = path.find_last_of("/\\:");
  return separator == std::string::npos ? std::string(name) : path.substr(0, separator + 1) + std::string(name);
}

bool may_write(const std::string& path) { return _access(path.c_str(), 2) == 0; }

// The read-only attribute is the one permission bit here, and a file that has
// it is written in place, not replaced.
int take_mode(int, const std::string&) { return 0; }

int rename(const std::string& from, const std::string& to) {
  if (MoveFileExW(wide_name(from).c_str(), wide_name(to).c_str(), MOVEFILE_REPLACE_EXISTING) != 0) return 0;
  return errno_of(GetLastError());
}

int remove(const std::string& path) {
  if (DeleteFileW(wide_name(path).c_str()) != 0) return 0;
  return errno_of(GetLastError());
}

int process_id() { return _getpid(); }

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
