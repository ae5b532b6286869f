// Processors on POSIX: the process's affinity mask where the system has one; busy ones from the load; vector features.
#include "platform/processors.hpp"

#include <cstdio>
#include <thread>

#if defined(__linux__)
#include <sched.h>
#endif

namespace platform {

int usable_processors() {
#if defined(__linux__)
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) return count;
  }
#endif
  const unsigned count = std::thread::hardware_concurrency();
  return count > 0 ? static_cast<int>(count) : 1;
}

int busy_processors() {
#if defined(__linux__)
  // The fourth field is "running/total": the scheduling entities ready to
  // run, the reader included, at the moment of reading.
  std::FILE* file = std::fopen("/proc/loadavg", "r");
  if (file == nullptr) return 0;
  double averages[3] = {};
  int running = 0;
  int total = 0;
  const int got = std::fscanf(file, "%lf %lf %lf %d/%d", &averages[0], &averages[1], &averages[2], &running, &total);
  std::fclose(file);
  if (got == 5 && running > 1) return running - 1;
#endif
  return 0;
}

// The compiler's test reads the processor's feature bits and, for the wider
// registers, whether the system has enabled their state.
#if defined(__GNUC__) && defined(__x86_64__)
bool runs_avx2() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") != 0;
}

bool runs_avx512() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx512f") != 0;
}
#else
bool runs_avx2() { return false; }
bool runs_avx512() { return false; }
#endif

}  // namespace platform
