// The settings a test changes, each kept per thread, so that a test changes only the runs of its own thread.
#include <algorithm>
#include <cerrno>

#include "driver/rundata.hpp"
#include "hooks/hooks.hpp"

namespace platform {
namespace {

struct Fault {
  bool armed = false;
  FileCall call = FileCall::any;
  int skip = 0;       // matching calls still to pass before the first failure
  int remaining = 0;  // failures still to give
  int code = 0;
};
thread_local Fault fault;

}  // namespace

bool injected_fault(FileCall call) {
  if (!fault.armed || (fault.call != FileCall::any && fault.call != call)) return false;
  if (fault.skip > 0) {
    --fault.skip;
    return false;
  }
  if (--fault.remaining <= 0) fault.armed = false;
  errno = fault.code;
  return true;
}

void inject_file_fault(FileCall call, int nth, int code, int repeat) {
  fault = Fault{nth >= 1 && repeat >= 1, call, nth - 1, repeat, code};
}

void clear_file_fault() { fault = Fault{}; }

}  // namespace platform

namespace driver {
namespace {

thread_local std::int32_t lowered_order_limit = max_order;
thread_local ProgressLimits lowered_progress_limits;

}  // namespace

std::int32_t order_limit() { return lowered_order_limit; }

void set_order_limit_for_tests(std::int32_t limit) {
  lowered_order_limit = std::clamp<std::int32_t>(limit, 1, max_order);
}

ProgressLimits progress_limits() { return lowered_progress_limits; }

void set_progress_limits_for_tests(std::int32_t order, double seconds) {
  lowered_progress_limits = ProgressLimits{order, seconds};
}

}  // namespace driver
