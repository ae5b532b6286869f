// How many processors this process may run on, how many others keep busy, and the vector instructions they run.
#pragma once

namespace platform {

// The processors the system lets this process use (its affinity), at least 1.
int usable_processors();

// How many processors other work keeps busy at this moment: the threads
// ready to run besides the calling one (Linux: /proc/loadavg); 0 where the
// system does not say.
int busy_processors();

// A reading of the time the processors this process may use have spent
// busy, all work included, and of this process's own processor time, both in
// seconds, with the wall clock's seconds at that moment. Between two
// readings, (busy - own) / wall is the number of those processors that other
// work kept busy. valid is false where the system does not say (busy is
// then 0).
struct ProcessorReading {
  double busy = 0.0;
  double own = 0.0;
  double wall = 0.0;
  bool valid = false;
};
ProcessorReading read_processors();

// Whether this processor, and the system with it (which must save the wider
// registers when it switches threads), runs AVX2 and AVX-512 (its foundation)
// instructions. False where either cannot be told.
bool runs_avx2();
bool runs_avx512();

}  // namespace platform
