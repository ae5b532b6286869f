// File identity on every system: existing files by identity, names yet to be created by where their links lead.
#include "platform/identity.hpp"

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "platform/shared/os.hpp"

namespace platform {
namespace {

namespace fs = std::filesystem;

// Links followed in one name before the rest is taken as it stands: the
// systems' own limits are 40 (Linux) and 63 (Windows), so a name that needs
// more fails to open anyway, and a loop of links ends here.
constexpr int most_links = 40;

// The parts of a relative path, last first, so that the next one to take is
// at the back.
void push_parts(std::vector<fs::path>& rest, const fs::path& relative) {
  std::vector<fs::path> parts(relative.begin(), relative.end());
  rest.insert(rest.end(), parts.rbegin(), parts.rend());
}

// The place a name leads to: from the root of its absolute form, part by
// part; a part that is a link is replaced by the link's target (from the
// root for an absolute target, from the link's folder for a relative one),
// and ".." leaves the folder reached so far. A part that does not exist is
// taken as it stands, so a link to a file yet to be created leads to that
// file's name.
fs::path resolved(const std::string& name) {
  const fs::path start = os::absolute(os::path_of(name));
  fs::path at = start.root_path();
  std::vector<fs::path> rest;
  push_parts(rest, start.relative_path());
  int links = 0;
  while (!rest.empty()) {
    const fs::path part = rest.back();
    rest.pop_back();
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      at = at.parent_path();
      continue;
    }
    fs::path next = at / part;
    if (links < most_links) {
      const fs::path target = os::link_target(next);
      if (!target.empty()) {
        ++links;
        if (target.has_root_directory()) {
          at = (target.has_root_name() ? target.root_name() : at.root_name()) / target.root_directory();
        } else if (target.has_root_name()) {
          at = os::absolute(target.root_name());  // a drive's current folder
        }
        push_parts(rest, target.relative_path());
        continue;
      }
    }
    at = std::move(next);
  }
  return at;
}

bool has_zero_byte(std::string_view name) { return name.find('\0') != std::string_view::npos; }

}  // namespace

bool same_file(std::string_view a, std::string_view b) {
  if (a == b) return true;
  // A name holding a zero byte never reaches the system; its open is refused.
  if (has_zero_byte(a) || has_zero_byte(b)) return false;
  const std::string name_a(a);
  const std::string name_b(b);
  const os::FileIdentity ia = os::identity(name_a);
  const os::FileIdentity ib = os::identity(name_b);
  if (ia.exists && ib.exists) return ia.volume == ib.volume && ia.index == ib.index;
  // A name that leads to no file cannot reach one that exists.
  if (ia.exists != ib.exists) return false;
  return os::same_path(resolved(name_a), resolved(name_b));
}

bool in_current_folder(std::string_view name) {
  if (has_zero_byte(name)) return true;  // never opened: the open is refused
  return os::same_path(resolved(std::string(name)).parent_path(), resolved("."));
}

NameKind kind_of(std::string_view name) {
  if (has_zero_byte(name)) return NameKind::missing;
  std::error_code ec;
  const fs::file_status status = fs::status(os::path_of(std::string(name)), ec);
  switch (status.type()) {
    case fs::file_type::not_found: return NameKind::missing;
    case fs::file_type::regular: return NameKind::file;
    case fs::file_type::directory: return NameKind::folder;
    case fs::file_type::fifo: return NameKind::pipe;
    case fs::file_type::block:
    case fs::file_type::character: return NameKind::device;
    default: return NameKind::other;
  }
}

}  // namespace platform
