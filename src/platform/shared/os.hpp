// The few operations each operating system provides to the OS-neutral parts of the platform layer.
//
// Internal to src/platform: posix/ and win32/ define these, shared/ builds the
// file and console interfaces on them. Every call is one system call, made
// once; failures return -1 (or an error code where said) with errno set, and
// the callers in shared/ do the retrying, the fault injection and the reports.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace platform::os {

// The access an open asks for. Only read_write_create and create_new may
// create the file, and neither truncates one that exists: create_new fails
// with EEXIST instead, and on Windows lets the file be deleted while it is open.
enum class Access { read_write_create, read_only, write_only, create_new };

// Opens path with that access: a descriptor, or -1 with errno.
int open(const std::string& path, Access access);

// Whether path names an existing named pipe.
bool is_pipe(const std::string& path);

// What a name stands for, its links followed: nothing yet, a regular file, or
// anything else (a device, a pipe, a folder, a link kept as it is, a name the
// system cannot look up).
enum class Kind { missing, regular, other };
Kind kind_of(const std::string& path);

// The name a chain of symbolic links ending in path leads to (path itself when
// it is no link), so that a file put in its place goes where the links point.
std::string final_target(const std::string& path);

// The name of a file called name in the folder of path.
std::string beside(const std::string& path, std::string_view name);

// Whether this process may write to the existing file path.
bool may_write(const std::string& path);

// Gives the open file fd the permission bits of the existing file like (none
// when like does not exist): 0, or the error code.
int take_mode(int fd, const std::string& like);

// Puts from in the place of to, replacing a file that stands there: 0, or the
// error code.
int rename(const std::string& from, const std::string& to);

// Removes the file path: 0, or the error code.
int remove(const std::string& path);

// The temporary file that a signal or console event ending the process
// removes first (at most one at a time), and its release once it is renamed
// or removed. remove_on_end is called before the file is created.
void remove_on_end(const std::string& path);
void keep_on_end();

int process_id();

// Refusals that mean "not with this access", after which less access may still
// be granted.
bool grants_less(int code);

// Whether the open file is a regular file (only those have a length to cut):
// 0, or -1 with errno.
int query(int fd, bool& regular);

// Bytes read or written (at most size, never more than the system takes in
// one call), or -1 with errno.
long long read(int fd, char* out, std::size_t size);
long long write(int fd, const char* bytes, std::size_t size);

// Cuts the file to length bytes: 0, or the error code.
int truncate(int fd, std::uint64_t length);

// Releases the descriptor, also when it fails: 0, or the error code of a
// failure that may have lost data.
int close(int fd);

// The system's text for an error code, without a line end; empty when the
// system has none.
std::string reason_for(int code);

// Writes all bytes to standard output (fd 1) or error (fd 2), retrying short
// writes; false when the stream refuses them, with errno set.
bool write_stream(int fd, std::string_view bytes);

// Who an existing file is: equal identities are one file, whatever the names
// and links that reach it.
struct FileIdentity {
  bool exists = false;
  std::uint64_t volume = 0;
  std::uint64_t index = 0;
};
FileIdentity identity(const std::string& name);

// The name as a path of the system, its bytes read as the opens read them.
std::filesystem::path path_of(const std::string& name);

// The name made absolute against the current folder, as the system does it
// before it looks at links.
std::filesystem::path absolute(const std::filesystem::path& name);

// Where the symbolic link at path points, as stored in the link; empty when
// path is no link (or cannot be read as one).
std::filesystem::path link_target(const std::filesystem::path& path);

// Whether two absolute paths, their links resolved, are one name to the system.
bool same_path(const std::filesystem::path& a, const std::filesystem::path& b);

// True only when standard input and standard error are both interactive terminals.
bool interactive();

// True when standard error alone is an interactive terminal.
bool stderr_terminal();

}  // namespace platform::os
