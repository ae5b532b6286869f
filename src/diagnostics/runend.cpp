// Pause, stop and the closing sequence of every run.
#include "diagnostics/runend.hpp"

#include <algorithm>

#include "platform/console.hpp"

namespace diagnostics {
namespace {

int status = 0;
std::vector<OpenFile*> open_files;
RunEnd deferred;  // a failure met while closing at the end; no lines when none
bool prompts = true;

constexpr std::string_view pause_prompt = "\r\nPress Enter to Continue.\r\n";
constexpr std::string_view completion_prompt = "Program Completed\r\nPress Enter to Continue.\r\n";

// The wait reads only when a user sits at the terminal; a prompt that could not
// be shown never waits.
void interactive_wait(bool prompt_written) {
  if (prompt_written && platform::interactive_console()) platform::read_stdin_line();
}

void write_lines(const std::vector<std::string>& lines) {
  for (const std::string& line : lines) {
    std::string text = line;
    text += "\r\n";
    platform::write_stderr(text);
  }
}

}  // namespace

int run_status() { return status; }

void raise_status(int level) { status = std::max(status, level); }

void register_open(OpenFile& file) { open_files.push_back(&file); }

void unregister_open(OpenFile& file) { std::erase(open_files, &file); }

void defer_failure(std::vector<std::string> lines, int level) {
  if (!deferred.lines.empty()) return;
  deferred = RunEnd{level, std::move(lines), true};
}

void show_prompts(bool shown) { prompts = shown; }

void reset_run() {
  status = 0;
  prompts = true;
  open_files.clear();
  deferred = RunEnd{};
}

void runpause() {
  if (prompts) interactive_wait(platform::write_stderr(pause_prompt));
}

void runstop() { throw RunEnd{status, {}}; }

void runstop(std::string_view message) { throw RunEnd{status, {std::string(message)}}; }

RunEnd out_of_memory_end() {
  raise_status(12);
  return RunEnd{status, {"Not enough memory to continue the run."}, true};
}

int runfinish(const RunEnd& end) {
  write_lines(end.lines);
  // Closing may itself unregister, so take the list first; latest opened first.
  std::vector<OpenFile*> still_open;
  still_open.swap(open_files);
  for (auto it = still_open.rbegin(); it != still_open.rend(); ++it) (*it)->close_at_finish();
  int exit_status = end.status;
  if (!end.diagnosed && !deferred.lines.empty()) {
    write_lines(deferred.lines);
    raise_status(deferred.status);
    exit_status = std::max(exit_status, deferred.status);
  }
  deferred = RunEnd{};
  if (prompts) interactive_wait(platform::write_stderr(completion_prompt));
  return exit_status;
}

}  // namespace diagnostics
