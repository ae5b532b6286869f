// The run driver: the fixed sequence of one run, from the label file to the stop.
#pragma once

namespace driver {

// Performs one whole run in the current folder. Never returns: every run ends
// by throwing diagnostics::RunEnd (the stop, a diagnostic), which
// diagnostics::run_guarded turns into the closing sequence.
[[noreturn]] void run();

}  // namespace driver
