// Test support: run code in-process with the console captured and its RunEnd kept.
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "diagnostics/runend.hpp"
#include "platform/console.hpp"

namespace testsupport {

// Console text written while a Capture lives goes to out and err.
class Capture {
 public:
  Capture() { platform::capture_console(&out, &err); }
  ~Capture() { platform::capture_console(nullptr, nullptr); }
  Capture(const Capture&) = delete;
  Capture& operator=(const Capture&) = delete;

  std::string out;
  std::string err;
};

// Runs body; returns the RunEnd it ended with, or nothing when it returned.
// Resets the run status first, as a new run would.
template <typename Body>
std::optional<diagnostics::RunEnd> run_until_end(Body&& body) {
  diagnostics::reset_run();
  try {
    std::forward<Body>(body)();
  } catch (const diagnostics::RunEnd& end) {
    return end;
  }
  return std::nullopt;
}

}  // namespace testsupport
