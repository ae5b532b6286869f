// Pause, stop and the closing sequence of every run.
#include "diagnostics/runend.hpp"

#include <algorithm>

#include "platform/console.hpp"

namespace diagnostics {
namespace {

// Everything a run keeps while it goes on. One per thread: runs on two
// threads (the Python module's) never see each other's status, files or
// failure, and reset_run starts the next run on a thread from nothing.
struct RunState {
  int status = 0;
  std::vector<OpenFile*> open_files;
  RunEnd deferred;  // a failure met while closing at the end; no lines when none
  bool prompts = true;
  bool waits = true;
};
thread_local RunState run;

constexpr std::string_view pause_prompt = "\r\nPress Enter to Continue.\r\n";
constexpr std::string_view completion_prompt = "Program Completed\r\nPress Enter to Continue.\r\n";

// The wait reads only when a user sits at the terminal; a prompt that could not
// be shown never waits.
void interactive_wait(bool prompt_written) {
  if (prompt_written && run.waits && platform::interactive_console()) platform::read_stdin_line();
}

void write_lines(const std::vector<std::string>& lines) {
  for (const std::string& line : lines) {
    std::string text = line;
    text += "\r\n";
    platform::write_stderr(text);
  }
}

}  // namespace

int run_status() { return run.status; }

void raise_status(int level) { run.status = std::max(run.status, level); }

void register_open(OpenFile& file) { run.open_files.push_back(&file); }

void unregister_open(OpenFile& file) { std::erase(run.open_files, &file); }

void defer_failure(std::vector<std::string> lines, int level) {
  if (!run.deferred.lines.empty()) return;
  run.deferred = RunEnd{level, std::move(lines), true};
}

void show_prompts(bool shown) { run.prompts = shown; }

void never_wait() { run.waits = false; }

void reset_run() {
  run = RunState{};
  platform::forget_stdout_failure();
}

void runpause() {
  if (run.prompts) interactive_wait(platform::write_stderr(pause_prompt));
}

void runstop() { throw RunEnd{run.status, {}}; }

void runstop(std::string_view message) { throw RunEnd{run.status, {std::string(message)}}; }

RunEnd out_of_memory_end() {
  raise_status(12);
  return RunEnd{run.status, {"Not enough memory to continue the run."}, true};
}

int runfinish(const RunEnd& end) {
  write_lines(end.lines);
  // Closing may itself unregister, so take the list first; latest opened first.
  std::vector<OpenFile*> still_open;
  still_open.swap(run.open_files);
  for (auto it = still_open.rbegin(); it != still_open.rend(); ++it) (*it)->close_at_finish();
  int exit_status = end.status;
  if (!end.diagnosed && !run.deferred.lines.empty()) {
    write_lines(run.deferred.lines);
    raise_status(run.deferred.status);
    exit_status = std::max(exit_status, run.deferred.status);
  }
  run.deferred = RunEnd{};
  if (run.prompts) interactive_wait(platform::write_stderr(completion_prompt));
  return exit_status;
}

}  // namespace diagnostics
