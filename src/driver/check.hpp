// The check of a run's input: what the run would compute and what looks wrong, in plain words.
#pragma once

#include "driver/options.hpp"

namespace driver {

// Reads the label file, the input matrix file and the names file as a run
// reads them, but only files that exist, and writes no file. Prints the
// findings on standard output and ends the run: the stop with status 0 when a
// run would succeed, else the diagnostic and status the run would end with.
// No prompt is shown and nothing waits for Enter.
[[noreturn]] void check(const RunOptions& options);

}  // namespace driver
