// How many processors this process may run on.
#pragma once

namespace platform {

// The processors the system lets this process use (its affinity), at least 1.
int usable_processors();

}  // namespace platform
