// The time left of one diagonalisation, estimated from the off-diagonal sums and the times of its sweeps so far.
#pragma once

#include <cstddef>
#include <optional>
#include <span>

namespace driver {

// One sweep's start as jadiag's observer sees it: seconds since the
// diagonalisation began, and the off-diagonal sum the sweep starts from.
struct SweepStart {
  double seconds = 0.0;
  double off_sum = 0.0;
};

// The estimate needs this many sweep starts: the decrements of two sweeps
// after the first (whose thresholds make it unlike the rest) and the time
// of a whole sweep.
inline constexpr std::size_t starts_for_estimate = 4;

// Seconds until jadiag returns, estimated as the last sweep in `starts`
// (sweeps 1, 2, ... in order) begins. None with fewer than
// starts_for_estimate starts or when a sum is not finite (the sums then say
// nothing of what is left). Never more than the sweeps up to
// numerics::sweep_limit can take.
std::optional<double> seconds_left(std::span<const SweepStart> starts);

}  // namespace driver
