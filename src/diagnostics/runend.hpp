// How a run ends: the run status, the end-of-run value, pause, stop and the closing sequence.
#pragma once

#include <new>
#include <string>
#include <string_view>
#include <vector>

namespace diagnostics {

// A run ends by throwing one RunEnd, from runstop or runfail, and only
// run_guarded catches it. So a failure never returns to the operation that found
// it, the compiler checks the [[noreturn]] of every ending, stack objects are
// destroyed on the way out, and tests and fuzzers can drive a whole run
// in-process and look at the value instead of a dead child process.
struct RunEnd {
  int status = 0;                  // exit status of the run
  std::vector<std::string> lines;  // message-channel lines written before the completion prompt
  bool diagnosed = false;          // the lines are a diagnostic: no second one may follow
};

// The run's state is kept per thread: a run is one thread's from run_guarded
// to its end, and runs on other threads never see it.

// Run status: starts at 0 and only ever rises.
int run_status();
void raise_status(int level);

// A file the run has open. runfinish closes whatever is still registered, so
// lines written before a failure reach their file.
class OpenFile {
 public:
  virtual void close_at_finish() = 0;

 protected:
  ~OpenFile() = default;
};
void register_open(OpenFile& file);
void unregister_open(OpenFile& file);

// A file closed while the run ends (by the closing sequence, or by its owner
// as the end passes) could not take its last bytes. A run that ends without a
// diagnostic (a stop) gets this failure as its diagnostic, after the stop's
// own lines; after a diagnostic it is dropped, since there is never a second.
// The first such failure of a run is kept.
void defer_failure(std::vector<std::string> lines, int level);

// Whether this run shows the pause and completion prompts (and waits at them).
// A run that only reports on its input (the check) shows neither. reset_run
// shows them again.
void show_prompts(bool shown);

// The prompts of this run are still written, but never waited at, even at a
// terminal. reset_run waits again.
void never_wait();

// "\nPress Enter to Continue." and the interactive wait; the run goes on.
void runpause();

// Plain stop, and the stop with a message line.
[[noreturn]] void runstop();
[[noreturn]] void runstop(std::string_view message);

// The closing sequence: the end's lines, every open file closed, the completion
// prompt, the interactive wait. Returns the status the process must exit with.
int runfinish(const RunEnd& end);

// Runs one whole run on this thread: starts it from nothing (reset_run),
// calls body, which must end by throwing RunEnd, and performs runfinish. The
// program catches a RunEnd here and nowhere else.
template <typename Body>
int run_guarded(Body&& body);

// Starts the next run on this thread from nothing: status 0, no open file, no
// deferred failure, prompts shown, no failed write to standard output. What
// the caller holds in place for its scope stays: the console's destination
// (platform::capture_console) and registered notes (NotesRegistered).
void reset_run();

// The end of a run whose storage could not be obtained.
RunEnd out_of_memory_end();

template <typename Body>
int run_guarded(Body&& body) {
  reset_run();
  try {
    body();
  } catch (const RunEnd& end) {
    return runfinish(end);
  } catch (const std::bad_alloc&) {
    // Storage is sized from the input (an order, a record of any length); when
    // the system cannot provide it the run ends like any other failure.
    return runfinish(out_of_memory_end());
  }
  // A body that returns has forgotten its stop; end it as the plain stop would.
  return runfinish(RunEnd{run_status(), {}});
}

}  // namespace diagnostics
