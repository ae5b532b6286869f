// File identity on POSIX: device and inode of existing files, lexical paths otherwise.
#include "platform/identity.hpp"

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace platform {
namespace {

std::filesystem::path resolved(std::string_view name) {
  std::error_code ec;
  std::filesystem::path p = std::filesystem::weakly_canonical(std::filesystem::path(std::string(name)), ec);
  if (ec) return std::filesystem::path(std::string(name)).lexically_normal();
  return p;
}

}  // namespace

bool same_file(std::string_view a, std::string_view b) {
  if (a == b) return true;
  // A name holding a zero byte never reaches the system; its open is refused.
  if (a.find('\0') != std::string_view::npos || b.find('\0') != std::string_view::npos) return false;
  struct stat sa {};
  struct stat sb {};
  const bool a_exists = ::stat(std::string(a).c_str(), &sa) == 0;
  const bool b_exists = ::stat(std::string(b).c_str(), &sb) == 0;
  if (a_exists && b_exists) return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
  if (a_exists != b_exists) return false;
  return resolved(a) == resolved(b);
}

}  // namespace platform
