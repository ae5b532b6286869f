// How many processors this process may run on, how many others keep busy, and the vector instructions they run.
#pragma once

namespace platform {

// The processors the system lets this process use (its affinity), at least 1.
int usable_processors();

// How many processors other work keeps busy at this moment: the threads
// ready to run besides the calling one (Linux: /proc/loadavg); 0 where the
// system does not say.
int busy_processors();

// Whether this processor, and the system with it (which must save the wider
// registers when it switches threads), runs AVX2 and AVX-512 (its foundation)
// instructions. False where either cannot be told.
bool runs_avx2();
bool runs_avx512();

}  // namespace platform
