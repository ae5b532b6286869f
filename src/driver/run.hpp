// The run driver: the fixed sequence of one run, from the label file to the stop.
#pragma once

#include "driver/options.hpp"

namespace driver {

// Performs one whole run in the current folder. Never returns: every run ends
// by throwing diagnostics::RunEnd (the stop, a diagnostic), which
// diagnostics::run_guarded turns into the closing sequence. Without options
// it is the fixed sequence alone; the options add the names, the exports after
// the index file, or replace the run by the check of its input.
[[noreturn]] void run(const RunOptions& options = {});

}  // namespace driver
