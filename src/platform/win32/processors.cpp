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

namespace {

double seconds(const FILETIME& time) {
  const auto ticks = (static_cast<unsigned long long>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
  return static_cast<double>(ticks) * 1e-7;
}

}  // namespace

// The system's times cover all its processors: the busy time of this
// process's share of them is taken in proportion.
ProcessorReading read_processors() {
  ProcessorReading reading;
  LARGE_INTEGER counter{};
  LARGE_INTEGER frequency{};
  if (QueryPerformanceCounter(&counter) != 0 && QueryPerformanceFrequency(&frequency) != 0 && frequency.QuadPart > 0) {
    reading.wall = static_cast<double>(counter.QuadPart) / static_cast<double>(frequency.QuadPart);
  }
  FILETIME created{};
  FILETIME exited{};
  FILETIME kernel{};
  FILETIME user{};
  if (GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user) != 0) {
    reading.own = seconds(kernel) + seconds(user);
  }
  FILETIME idle{};
  FILETIME system_kernel{};
  FILETIME system_user{};
  SYSTEM_INFO info{};
  GetSystemInfo(&info);
  if (GetSystemTimes(&idle, &system_kernel, &system_user) == 0 || info.dwNumberOfProcessors == 0) return reading;
  // The kernel's time includes the idle time.
  const double busy = seconds(system_kernel) + seconds(system_user) - seconds(idle);
  reading.busy = busy * static_cast<double>(usable_processors()) / static_cast<double>(info.dwNumberOfProcessors);
  reading.valid = true;
  return reading;
}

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
