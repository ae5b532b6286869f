// Processors on POSIX: the process's affinity mask where the system has one; busy ones from the load; vector features.
#include "platform/processors.hpp"

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <thread>

#include <time.h>
#include <unistd.h>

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

namespace {

double clock_seconds(clockid_t clock) {
  timespec now{};
  if (clock_gettime(clock, &now) != 0) return 0.0;
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

}  // namespace

ProcessorReading read_processors() {
  ProcessorReading reading;
  reading.wall = clock_seconds(CLOCK_MONOTONIC);
  reading.own = clock_seconds(CLOCK_PROCESS_CPUTIME_ID);
#if defined(__linux__)
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return reading;
  const long ticks = sysconf(_SC_CLK_TCK);
  if (ticks <= 0) return reading;
  std::FILE* file = std::fopen("/proc/stat", "r");
  if (file == nullptr) return reading;
  // Lines "cpuN user nice system idle iowait irq softirq steal ...": busy is
  // all but idle and iowait; steal (the host running others) counts as busy.
  char line[512];
  unsigned long long busy = 0;
  bool any = false;
  while (std::fgets(line, sizeof line, file) != nullptr) {
    if (std::strncmp(line, "cpu", 3) != 0 || line[3] < '0' || line[3] > '9') continue;
    int cpu = -1;
    unsigned long long f[8] = {};
    if (std::sscanf(line, "cpu%d %llu %llu %llu %llu %llu %llu %llu %llu", &cpu, &f[0], &f[1], &f[2], &f[3], &f[4],
                    &f[5], &f[6], &f[7]) < 5) {
      continue;
    }
    if (cpu < 0 || cpu >= CPU_SETSIZE || !CPU_ISSET(static_cast<std::size_t>(cpu), &set)) continue;
    busy += f[0] + f[1] + f[2] + f[5] + f[6] + f[7];
    any = true;
  }
  std::fclose(file);
  if (!any) return reading;
  reading.busy = static_cast<double>(busy) / static_cast<double>(ticks);
  reading.valid = true;
#endif
  return reading;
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
