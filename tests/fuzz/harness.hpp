// What the fuzz harnesses that touch files share: a private working folder, whole-file reads and writes, the trap of a
// broken invariant.
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <system_error>

namespace fuzzharness {

namespace fs = std::filesystem;

// A broken invariant ends the process the way libFuzzer records as a crash,
// after saying which one.
[[noreturn]] inline void fault_found(const char* what) {
  std::fprintf(stderr, "invariant broken: %s\n", what);
  std::fflush(stderr);
  __builtin_trap();
}

inline void check(bool ok, const char* what) {
  if (!ok) fault_found(what);
}

// Makes a fresh folder under /tmp from pattern ("/tmp/name-XXXXXX") the
// working folder of the process and removes it at exit. Every path given to
// the fuzzer (corpus, artifact prefix) must then be absolute.
inline void enter_private_folder(const char* pattern) {
  static std::string made = pattern;
  const char* dir = ::mkdtemp(made.data());
  if (dir == nullptr || ::chdir(dir) != 0) fault_found("no private folder for the harness");
  std::atexit([] {
    std::error_code ignored;
    fs::remove_all(made, ignored);
  });
}

inline std::string read_whole(const fs::path& path) {
  std::string bytes;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) fault_found("a file of the folder cannot be read back");
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return bytes;
}

inline void write_whole(const std::string& name, std::string_view bytes) {
  const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) fault_found("the harness cannot create a file of the folder");
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n <= 0) fault_found("the harness cannot write a file of the folder");
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  ::close(fd);
}

// The working folder's files by name, with their bytes.
using Tree = std::map<std::string, std::string>;

// What a symbolic link of the folder stands as in a Tree: this, then its
// target. A link is never read through.
inline constexpr std::string_view link_marker = "-> ";

// Every entry of the working folder; the harnesses only ever make regular
// files and symbolic links there.
inline Tree folder() {
  Tree files;
  for (const auto& entry : fs::directory_iterator(".")) {
    const std::string name = entry.path().filename().string();
    if (entry.is_symlink()) {
      files[name] = std::string(link_marker) + fs::read_symlink(entry.path()).string();
      continue;
    }
    if (!entry.is_regular_file()) fault_found("something other than a regular file or a link in the folder");
    files[name] = read_whole(entry.path());
  }
  return files;
}

inline void empty_folder() {
  for (const auto& entry : fs::directory_iterator(".")) fs::remove_all(entry.path());
}

}  // namespace fuzzharness
