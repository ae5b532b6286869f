// The run's fixed values, for every target that is not a test: no fault, the largest order, the progress limits.
#include "driver/rundata.hpp"
#include "hooks/hooks.hpp"

namespace platform {

bool injected_fault(FileCall) { return false; }

}  // namespace platform

namespace driver {

std::int32_t order_limit() { return max_order; }

ProgressLimits progress_limits() { return {}; }

}  // namespace driver
