// Names as the wide-character Windows functions take them.
#pragma once

#include <string>

#include <windows.h>

namespace platform::os {

// Names are bytes in the ANSI code page, as the C runtime's opens read them,
// so a wide-character call reaches the same file as the open did.
inline std::wstring wide_name(const std::string& name) {
  const int length = MultiByteToWideChar(CP_ACP, 0, name.data(), static_cast<int>(name.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_ACP, 0, name.data(), static_cast<int>(name.size()), wide.data(), length);
  return wide;
}

}  // namespace platform::os
