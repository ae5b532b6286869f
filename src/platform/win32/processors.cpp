// Processors on Windows: the bits of the process's affinity mask; vector features as the system reports them.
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

// The system answers for the processor and for itself (it saves the wider
// registers only where it says so); systems older than the numbers answer false.
#ifndef PF_AVX2_INSTRUCTIONS_AVAILABLE
#define PF_AVX2_INSTRUCTIONS_AVAILABLE 40
#endif
#ifndef PF_AVX512F_INSTRUCTIONS_AVAILABLE
#define PF_AVX512F_INSTRUCTIONS_AVAILABLE 41
#endif

bool runs_avx2() { return IsProcessorFeaturePresent(PF_AVX2_INSTRUCTIONS_AVAILABLE) != 0; }

bool runs_avx512() { return IsProcessorFeaturePresent(PF_AVX512F_INSTRUCTIONS_AVAILABLE) != 0; }

}  // namespace platform
