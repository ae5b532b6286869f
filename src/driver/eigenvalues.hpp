// The eigenvalue step of a run: jadiag with its progress line and its slow-convergence warning.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "numerics/jadiag.hpp"

namespace driver {

// numerics::jadiag with what a run shows of it: at a terminal, a progress line
// on standard error, rewritten at every sweep of a long diagonalisation and
// erased before this returns; afterwards, after 90 sweeps or more, the
// slow-convergence warning on standard output.
// A diagonalisation whose warning would mislead (that of the input matrix for
// the summary page, which says it itself) passes warn = false.
// The working storage is the caller's (numerics::JadiagStorage), obtained
// before anything is written, or obtained here with the given options.
// An order below 1 ends the run: " Bad dimension in JADIAG", status 8.
numerics::JadiagResult diagonalise(std::int32_t n, std::int32_t m, std::span<const double> r, std::span<double> e,
                                   numerics::JadiagStorage& storage, bool warn = true);
numerics::JadiagResult diagonalise(std::int32_t n, std::int32_t m, std::span<const double> r, std::span<double> e,
                                   const numerics::JadiagOptions& options = {});

// One of two diagonalisations that run at the same time: r in, e out, and
// whether its slow-convergence warning is written.
struct Diagonalisation {
  std::span<const double> r;
  std::span<double> e;
  bool warn = true;
};

// Both diagonalisations at once in the pair's storage, with the same results
// as diagonalise() one after the other. The progress line follows the first;
// the warnings are written when both have ended, the first's first.
std::array<numerics::JadiagResult, 2> diagonalise_side_by_side(std::int32_t n, const Diagonalisation& first,
                                                               const Diagonalisation& second,
                                                               numerics::JadiagPair& pair);

}  // namespace driver
