// Negative, zero and non-finite eigenvalues, counted as a rank decision counts them.
#pragma once

#include <cstddef>
#include <span>

namespace numerics {

// Negative and zero eigenvalues as a rank decision counts them: |e| within
// tolerance = n * eps * max|e| (over the finite ones) of 0 counts as zero.
struct SpectrumCounts {
  std::size_t negative = 0;
  std::size_t zero = 0;
  std::size_t not_finite = 0;
  double tolerance = 0.0;
};
SpectrumCounts spectrum_counts(std::span<const double> e);

}  // namespace numerics
