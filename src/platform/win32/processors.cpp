// Usable processors on Windows: the bits of the process's affinity mask.
#include "platform/processors.hpp"

#include <bit>

#include <windows.h>

namespace platform {

int usable_processors() {
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) != 0) {
    const int count = std::popcount(static_cast<unsigned long long>(process));
    if (count > 0) return count;
  }
  return 1;
}

// Windows has no count of ready threads that one call reads.
int busy_processors() { return 0; }

}  // namespace platform
