// Test support for file tests: a scratch directory as the current one, whole-file bytes, armed faults, the probe.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <string_view>

#include "hooks/hooks.hpp"
#include "platform/files.hpp"

namespace testsupport {

// A new, empty directory under the system's temporary directory, made the
// current directory for the life of the object (names in the tests are
// relative, so a name with leading blanks stays a plain name), then removed.
class ScratchDir {
 public:
  ScratchDir() : previous_(std::filesystem::current_path()) {
    std::random_device seed;
    std::mt19937_64 pick(seed());
    const std::filesystem::path base = std::filesystem::temp_directory_path();
    do {
      path_ = base / ("qsm-files-" + std::to_string(pick()));
    } while (!std::filesystem::create_directory(path_));
    std::filesystem::current_path(path_);
  }
  ~ScratchDir() {
    std::error_code ignored;
    std::filesystem::current_path(previous_, ignored);
    // A test may have left a directory without permissions behind.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ignored);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(path_, ignored)) {
      if (entry.is_directory(ignored)) {
        std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
      }
    }
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path previous_;
  std::filesystem::path path_;
};

inline std::string read_bytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_bytes(const std::filesystem::path& file, std::string_view bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Disarms any injected file fault when the test ends, whatever happened.
struct FaultGuard {
  FaultGuard() { platform::clear_file_fault(); }
  ~FaultGuard() { platform::clear_file_fault(); }
};

#if defined(QSM_FILE_PROBE)
struct ProbeResult {
  int status = -1;
  std::string out;
  std::string err;
};

// Runs the file probe in the current directory as a user the permission bits
// apply to: as itself, or, when the tests run as root (whom the bits do not
// bind), as nobody through setpriv. A missing setpriv fails the run (127).
inline ProbeResult run_probe(const std::string& args) {
  const std::string command =
      "if [ \"$(id -u)\" = 0 ]; then set -- setpriv --reuid=65534 --regid=65534 --clear-groups; "
      "else set --; fi; \"$@\" '" QSM_FILE_PROBE "' " +
      args + " >probe.out 2>probe.err; echo $? >probe.rc";
  ProbeResult result;
  if (std::system(command.c_str()) != 0) return result;
  std::istringstream(read_bytes("probe.rc")) >> result.status;
  result.out = read_bytes("probe.out");
  result.err = read_bytes("probe.err");
  std::error_code ignored;
  for (const char* name : {"probe.out", "probe.err", "probe.rc"}) std::filesystem::remove(name, ignored);
  return result;
}
#endif

}  // namespace testsupport
