// The arithmetic every numeric routine relies on: IEEE 754 binary64, evaluated as written.
#pragma once

#include <cfloat>
#include <limits>

static_assert(std::numeric_limits<double>::is_iec559, "IEEE 754 double precision required");
static_assert(std::numeric_limits<float>::is_iec559, "IEEE 754 single precision required");
static_assert(FLT_EVAL_METHOD == 0, "no excess precision: every operation must round to its type");
