// The console on every system: writes go to the streams, or to strings while a test captures them.
#include "platform/console.hpp"

#include <cerrno>

#include "platform/shared/os.hpp"

namespace platform {
namespace {

std::string* captured_out = nullptr;
std::string* captured_err = nullptr;
FileResult first_stdout_failure;

}  // namespace

bool write_stdout(std::string_view bytes) {
  if (captured_out != nullptr) {
    captured_out->append(bytes);
    return true;
  }
  if (os::write_stream(1, bytes)) return true;
  if (!first_stdout_failure.failed()) {
    const int code = errno;
    first_stdout_failure = FileResult{"write", code, os::reason_for(code)};
  }
  return false;
}

FileResult stdout_failure() { return first_stdout_failure; }

bool write_stderr(std::string_view bytes) {
  if (captured_err != nullptr) {
    captured_err->append(bytes);
    return true;
  }
  return os::write_stream(2, bytes);
}

bool interactive_console() {
  if (captured_out != nullptr || captured_err != nullptr) return false;
  return os::interactive();
}

bool stderr_is_terminal() {
  if (captured_out != nullptr || captured_err != nullptr) return false;
  return os::stderr_terminal();
}

void capture_console(std::string* out, std::string* err) {
  captured_out = out;
  captured_err = err;
  first_stdout_failure = FileResult{};
}

}  // namespace platform
