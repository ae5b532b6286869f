// How many processors this process may run on, and how many others keep busy.
#pragma once

namespace platform {

// The processors the system lets this process use (its affinity), at least 1.
int usable_processors();

// How many processors other work keeps busy at this moment: the threads
// ready to run besides the calling one (Linux: /proc/loadavg); 0 where the
// system does not say.
int busy_processors();

}  // namespace platform
