// The console on every system: writes go to the streams, or to strings while the caller captures them.
#include "platform/console.hpp"

#include <cerrno>

#include "platform/shared/os.hpp"

namespace platform {
namespace {

// Where the console of the run on this thread goes, and what became of its
// writes. Per thread, so that runs on two threads (the Python module's) each
// keep their own lines and their own failure.
struct ConsoleState {
  std::string* out = nullptr;  // null: the process's standard output
  std::string* err = nullptr;
  FileResult first_stdout_failure;
};
thread_local ConsoleState console;

}  // namespace

bool write_stdout(std::string_view bytes) {
  if (console.out != nullptr) {
    console.out->append(bytes);
    return true;
  }
  if (os::write_stream(1, bytes)) return true;
  if (!console.first_stdout_failure.failed()) {
    const int code = errno;
    console.first_stdout_failure = FileResult{"write", code, os::reason_for(code)};
  }
  return false;
}

FileResult stdout_failure() { return console.first_stdout_failure; }

void forget_stdout_failure() { console.first_stdout_failure = FileResult{}; }

bool write_stderr(std::string_view bytes) {
  if (console.err != nullptr) {
    console.err->append(bytes);
    return true;
  }
  return os::write_stream(2, bytes);
}

bool interactive_console() {
  if (console.out != nullptr || console.err != nullptr) return false;
  return os::interactive();
}

bool stderr_is_terminal() {
  if (console.out != nullptr || console.err != nullptr) return false;
  return os::stderr_terminal();
}

void capture_console(std::string* out, std::string* err) {
  console.out = out;
  console.err = err;
  console.first_stdout_failure = FileResult{};
}

}  // namespace platform
