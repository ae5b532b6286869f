// File identity on Windows: volume serial number and file index of existing
// files, full path names compared without regard to letter case otherwise,
// symbolic links and junctions read from their reparse points.
//
// Names are bytes in the ANSI code page, as the file layer passes them to the
// system, so the narrow (A) functions and the ANSI conversion see exactly the
// names the opens see.
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include <windows.h>
#include <winioctl.h>

#include "platform/shared/os.hpp"
#include "platform/win32/wide.hpp"

namespace platform::os {
namespace {

// The reparse data of a symbolic link or a junction (mount point), as the
// system documents it; the names are UTF-16, offsets and lengths in bytes
// from the start of path_buffer.
struct ReparseData {
  ULONG tag;
  USHORT data_length;
  USHORT reserved;
  USHORT substitute_offset;
  USHORT substitute_length;
  USHORT print_offset;
  USHORT print_length;
};
std::wstring name_at(const unsigned char* buffer, std::size_t size, USHORT offset, USHORT length) {
  if (offset + static_cast<std::size_t>(length) > size) return {};
  std::wstring name(length / sizeof(wchar_t), L'\0');
  std::memcpy(name.data(), buffer + offset, name.size() * sizeof(wchar_t));
  return name;
}

// A target stored in the system's own form "\??\C:\..." is the path after that prefix.
std::wstring without_nt_prefix(std::wstring name) {
  if (name.rfind(L"\\??\\", 0) == 0) name.erase(0, 4);
  return name;
}

}  // namespace

FileIdentity identity(const std::string& name) {
  // No access asked for: the attributes can be read even from a file that
  // grants neither reading nor writing. Backup semantics let a directory open.
  const HANDLE h = CreateFileA(name.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  FileIdentity id;
  if (h == INVALID_HANDLE_VALUE) return id;
  BY_HANDLE_FILE_INFORMATION info{};
  if (GetFileInformationByHandle(h, &info) != 0) {
    id.exists = true;
    id.volume = info.dwVolumeSerialNumber;
    id.index = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  }
  CloseHandle(h);
  return id;
}

std::filesystem::path path_of(const std::string& name) { return std::filesystem::path(wide_name(name)); }

// The absolute name the system makes of name: "." and ".." resolved, "/" read
// as "\", trailing dots and blanks of the last part dropped, as an open does.
std::filesystem::path absolute(const std::filesystem::path& name) {
  const std::wstring& wide = name.native();
  const DWORD needed = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (needed == 0) return name;
  std::wstring full(needed, L'\0');
  const DWORD length = GetFullPathNameW(wide.c_str(), needed, full.data(), nullptr);
  if (length == 0 || length >= needed) return name;
  full.resize(length);
  return std::filesystem::path(full);
}

std::filesystem::path link_target(const std::filesystem::path& path) {
  const HANDLE h = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return {};
  std::vector<unsigned char> buffer(MAXIMUM_REPARSE_DATA_BUFFER_SIZE);
  DWORD size = 0;
  const bool read = DeviceIoControl(h, FSCTL_GET_REPARSE_POINT, nullptr, 0, buffer.data(),
                                    static_cast<DWORD>(buffer.size()), &size, nullptr) != 0;
  CloseHandle(h);
  if (!read || size < sizeof(ReparseData)) return {};
  ReparseData head{};
  std::memcpy(&head, buffer.data(), sizeof head);
  // A symbolic link carries a field of flags before the names, a junction
  // does not. Whether a link is relative shows in its target itself.
  std::size_t names_at = sizeof head;
  if (head.tag == IO_REPARSE_TAG_SYMLINK) {
    names_at += sizeof(ULONG);
  } else if (head.tag != IO_REPARSE_TAG_MOUNT_POINT) {
    return {};
  }
  if (size < names_at) return {};
  const unsigned char* names = buffer.data() + names_at;
  const std::size_t names_size = size - names_at;
  std::wstring target = name_at(names, names_size, head.print_offset, head.print_length);
  if (target.empty()) {
    target = without_nt_prefix(name_at(names, names_size, head.substitute_offset, head.substitute_length));
  }
  return std::filesystem::path(target);
}

// Windows file names do not distinguish letter case, so QSM_R_A.txt and
// qsm_r_a.txt will be one file.
bool same_path(const std::filesystem::path& a, const std::filesystem::path& b) {
  const std::wstring& wa = a.native();
  const std::wstring& wb = b.native();
  return CompareStringOrdinal(wa.data(), static_cast<int>(wa.size()), wb.data(), static_cast<int>(wb.size()), TRUE) ==
         CSTR_EQUAL;
}

}  // namespace platform::os
