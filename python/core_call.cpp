// Calls into the core side by side, each with its own run state and captured console; the current folder taken in turn.
#include "core_call.hpp"

#include "diagnostics/runend.hpp"
#include "platform/console.hpp"

namespace pyqsm {
namespace {

std::shared_mutex& folder_mutex() {
  static std::shared_mutex mutex;
  return mutex;
}

}  // namespace

CoreCall::CoreCall(FolderUse folder) {
  if (folder == FolderUse::names) names_ = std::shared_lock(folder_mutex());
  if (folder == FolderUse::changes) changes_ = std::unique_lock(folder_mutex());
  diagnostics::reset_run();
  platform::capture_console(&out, &err);
}

CoreCall::~CoreCall() { platform::capture_console(nullptr, nullptr); }

}  // namespace pyqsm
