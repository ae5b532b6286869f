// Calls into the core taking turns, with the console captured.
#include "core_call.hpp"

#include "diagnostics/runend.hpp"
#include "platform/console.hpp"

namespace pyqsm {
namespace {

std::mutex& core_mutex() {
  static std::mutex mutex;
  return mutex;
}

}  // namespace

CoreCall::CoreCall() : core_(core_mutex()) {
  diagnostics::reset_run();
  platform::capture_console(&out, &err);
}

CoreCall::~CoreCall() { platform::capture_console(nullptr, nullptr); }

}  // namespace pyqsm
