// Eigenvalues of a packed symmetric matrix by the cyclic Jacobi method with thresholds.
#pragma once

#include <cstdint>
#include <span>

namespace numerics {

// All eigenvalues of the order-n matrix r, ascending, into e(1..n) (e[i-1]).
// r is never changed. m is the number of entries the caller supplies; the
// routine works on the whole triangle r[0 .. n(n+1)/2 - 1] whatever m says, so r
// must hold at least that many. n < 1 stops the run with " Bad dimension in
// JADIAG" and status 8. Writes the slow-convergence warning to standard output.
void jadiag(std::int32_t n, std::int32_t m, std::span<const double> r, std::span<double> e);

// jadiag, returning its sweep counter (0 when no sweep ran), for tests and
// benchmarks. Same results, same output.
std::int32_t jadiag_sweeps(std::int32_t n, std::int32_t m, std::span<const double> r, std::span<double> e);

// The final ordering of jadiag: for i, for j > i, exchange when e[j] < e[i].
// Not stable; equal values (+0 and -0 among them) and NaNs are never exchanged.
void exchange_sort(std::span<double> e);

}  // namespace numerics
