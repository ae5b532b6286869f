// The eigenvalue step of a run: jadiag with its progress line and its slow-convergence warning.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "driver/progress_line.hpp"
#include "numerics/jadiag.hpp"

namespace driver {

// numerics::jadiag with what a run shows of it: at a terminal, a progress line
// on standard error, rewritten at every sweep of a long diagonalisation and
// erased before this returns (it names the matrix `shown` and gives the time
// taken and an estimate of the time left); afterwards, after 90 sweeps or
// more, the slow-convergence warning on standard output.
// A diagonalisation whose warning would mislead (that of the input matrix for
// the summary page, which says it itself) passes warn = false.
// The working storage is the caller's (numerics::JadiagStorage), obtained
// before anything is written, or obtained here with the given options.
// An order below 1 ends the run: " Bad dimension in JADIAG", status 8.
numerics::JadiagResult diagonalise(std::int32_t n, std::int32_t m, std::span<const double> r, std::span<double> e,
                                   numerics::JadiagStorage& storage, MatrixShown shown, bool warn = true);
numerics::JadiagResult diagonalise(std::int32_t n, std::int32_t m, std::span<const double> r, std::span<double> e,
                                   const numerics::JadiagOptions& options = {},
                                   MatrixShown shown = MatrixShown::unnamed);

// One of two diagonalisations that run at the same time: r in, e out,
// whether its slow-convergence warning is written, and the matrix the
// progress line names.
struct Diagonalisation {
  std::span<const double> r;
  std::span<double> e;
  bool warn = true;
  MatrixShown shown = MatrixShown::unnamed;
};

// Both diagonalisations at once in the pair's storage, with the same results
// as diagonalise() one after the other. The progress line follows the first
// (its sweeps and its time left) and names both matrices; when the pair runs
// them one after the other, it follows each in turn. The warnings are
// written when both have ended, the first's first.
std::array<numerics::JadiagResult, 2> diagonalise_side_by_side(std::int32_t n, const Diagonalisation& first,
                                                               const Diagonalisation& second,
                                                               numerics::JadiagPair& pair);

}  // namespace driver
