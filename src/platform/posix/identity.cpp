// File identity on POSIX: device and inode of existing files, names as bytes, links read with readlink.
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "platform/shared/os.hpp"

namespace platform::os {

FileIdentity identity(const std::string& name) {
  struct stat info {};
  if (::stat(name.c_str(), &info) != 0) return {};
  return {true, static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

std::filesystem::path path_of(const std::string& name) { return std::filesystem::path(name); }

// Relative to the folder the system itself holds as current: its physical
// path, links already resolved.
std::filesystem::path absolute(const std::filesystem::path& name) {
  if (name.is_absolute()) return name;
  std::error_code ec;
  const std::filesystem::path here = std::filesystem::current_path(ec);
  return ec ? name : here / name;
}

std::filesystem::path link_target(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::path target = std::filesystem::read_symlink(path, ec);
  return ec ? std::filesystem::path() : target;
}

// Letter case counts, and the paths are already canonical: equal bytes only.
bool same_path(const std::filesystem::path& a, const std::filesystem::path& b) { return a.native() == b.native(); }

}  // namespace platform::os
