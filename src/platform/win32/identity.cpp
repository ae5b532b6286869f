// File identity on Windows: volume serial number and file index of existing
// files, full path names compared without regard to letter case otherwise.
//
// Names are bytes in the ANSI code page, as the file layer passes them to the
// system, so the narrow (A) functions see exactly the names the opens see.
#include "platform/identity.hpp"

#include <string>

#include <windows.h>

#include "platform/win32/wide.hpp"

namespace platform {
namespace {

struct Identity {
  bool exists = false;
  DWORD volume = 0;
  DWORD index_high = 0;
  DWORD index_low = 0;
};

Identity identity_of(const std::string& name) {
  // No access asked for: the attributes can be read even from a file that
  // grants neither reading nor writing. Backup semantics let a directory open.
  const HANDLE h = CreateFileA(name.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  Identity id;
  if (h == INVALID_HANDLE_VALUE) return id;
  BY_HANDLE_FILE_INFORMATION info{};
  if (GetFileInformationByHandle(h, &info) != 0) {
    id.exists = true;
    id.volume = info.dwVolumeSerialNumber;
    id.index_high = info.nFileIndexHigh;
    id.index_low = info.nFileIndexLow;
  }
  CloseHandle(h);
  return id;
}

// The absolute name the system makes of name: "." and ".." resolved, "/" read
// as "\", trailing dots and blanks of the last part dropped, as an open does.
std::wstring full_name(const std::string& name) {
  const std::wstring wide = os::wide_name(name);
  const DWORD needed = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (needed == 0) return wide;
  std::wstring full(needed, L'\0');
  const DWORD length = GetFullPathNameW(wide.c_str(), needed, full.data(), nullptr);
  full.resize(length < needed ? length : 0);
  return full;
}

}  // namespace

bool same_file(std::string_view a, std::string_view b) {
  if (a == b) return true;
  // A name holding a zero byte never reaches the system; its open is refused.
  if (a.find('\0') != std::string_view::npos || b.find('\0') != std::string_view::npos) return false;
  const std::string name_a(a);
  const std::string name_b(b);
  const Identity ia = identity_of(name_a);
  const Identity ib = identity_of(name_b);
  if (ia.exists && ib.exists) {
    return ia.volume == ib.volume && ia.index_high == ib.index_high && ia.index_low == ib.index_low;
  }
  if (ia.exists != ib.exists) return false;
  // Names of files yet to be created: Windows file names do not distinguish
  // letter case, so QSM_R_A.txt and qsm_r_a.txt will be one file.
  const std::wstring fa = full_name(name_a);
  const std::wstring fb = full_name(name_b);
  return CompareStringOrdinal(fa.data(), static_cast<int>(fa.size()), fb.data(), static_cast<int>(fb.size()), TRUE) ==
         CSTR_EQUAL;
}

}  // namespace platform
