// jadiag on the matrix of an input matrix file: seconds of the straightforward reference, of the
// optimised routine on one thread and with its default threads, best of REPEATS, on one line.
//
//   qsm_jadiag_time INPUT [REPEATS] [REFERENCE]     REFERENCE 0 skips the (slow) reference: "-"
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "matrix_file.hpp"
#include "numerics/jadiag.hpp"
#include "numerics/jadiag_hooks.hpp"
#include "support/jadiag_reference.hpp"

namespace {

template <class Run>
double best_seconds(int repeats, Run run) {
  double best = 1e300;
  for (int r = 0; r < repeats; ++r) {
    const auto start = std::chrono::steady_clock::now();
    run();
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    if (took.count() < best) best = took.count();
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  const int repeats = argc > 2 ? std::atoi(argv[2]) : 1;
  const bool reference = argc > 3 ? std::atoi(argv[3]) != 0 : true;
  const bench::PackedMatrix matrix = bench::matrix_argument(argc, argv, "qsm_jadiag_time INPUT [REPEATS] [REFERENCE]");
  const std::int32_t n = matrix.n;
  const auto m = static_cast<std::int32_t>(matrix.packed.size());
  std::vector<double> e_reference(static_cast<std::size_t>(n));
  std::vector<double> e_one(static_cast<std::size_t>(n));
  std::vector<double> e_team(static_cast<std::size_t>(n));
  const double t_reference =
      reference ? best_seconds(repeats, [&] { testsupport::jadiag_reference(n, matrix.packed, e_reference); }) : -1.0;
  const double t_one =
      best_seconds(repeats, [&] { numerics::jadiag(n, m, matrix.packed, e_one, numerics::JadiagOptions{1}).sweeps; });
  const double t_team = best_seconds(repeats, [&] { numerics::jadiag(n, m, matrix.packed, e_team).sweeps; });
  // The three must agree bit for bit; a benchmark of a wrong result is worthless.
  const auto same = [n](const std::vector<double>& a, const std::vector<double>& b) {
    return std::memcmp(a.data(), b.data(), static_cast<std::size_t>(n) * sizeof(double)) == 0;
  };
  if (!same(e_one, e_team) || (reference && !same(e_one, e_reference))) {
    std::fprintf(stderr, "order %d: the eigenvalues differ between the routines\n", n);
    return 1;
  }
  if (reference) {
    std::printf("%.6f %.6f %.6f\n", t_reference, t_one, t_team);
  } else {
    std::printf("- %.6f %.6f\n", t_one, t_team);
  }
  return 0;
}
