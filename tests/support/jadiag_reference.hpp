// The cyclic Jacobi eigenvalues on packed storage, written plainly: the reference the fast jadiag must match bit for
// bit.
#pragma once

#include <cstdint>
#include <span>

namespace testsupport {

// What numerics::jadiag computes for n >= 1, without its warning and stop:
// the ascending eigenvalues of the order-n packed matrix r (whole triangle
// used) into e[0..n-1]. Returns the sweep counter (0 when no sweep ran).
std::int32_t jadiag_reference(std::int32_t n, std::span<const double> r, std::span<double> e);

}  // namespace testsupport
