// The numeric steps, each run outside the GIL on the module's own packed copy of the argument.
#include "numeric_calls.hpp"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <utility>

#include "core_call.hpp"
#include "driver/eigenvalues.hpp"
#include "matrices.hpp"
#include "numerics/ejrrefine.hpp"
#include "numerics/simindex.hpp"
#include "signal_check.hpp"
#include "texts.hpp"

namespace pyqsm {
namespace {

// The threads eigenvalues() works with (0: the routine's own choice), as
// _set_threads left them.
std::atomic<int> eigenvalue_threads{0};

}  // namespace

py::tuple refine(const py::object& z) {
  const PackedMatrix in = packed_matrix(z, "Z", "refine()", result_bytes);
  MatrixOut out(in.order, in.square);
  numerics::TriangleSums sums;
  {
    CoreCall call;
    sums = numerics::ejrrefine(in.order, in.triangle, out.triangle());
    out.finish();
  }
  return py::make_tuple(in_given_form(in.frame, out.array()), sums.input, sums.ejr);
}

py::tuple eigenvalues(const py::object& r) {
  SignalCheck signals;
  const numerics::JadiagOptions options = signals.options(eigenvalue_threads.load());
  const PackedMatrix in = packed_matrix(r, "R", "eigenvalues()", [&](std::int32_t n, bool) {
    return static_cast<std::uint64_t>(n) * sizeof(double) + numerics::JadiagStorage::bytes(n, options);
  });
  // A NaN off-diagonal entry would end the iteration in its first sweep,
  // leaving the diagonal where the eigenvalues should be.
  require_finite(in, "R", "eigenvalues");
  py::array_t<double> values(in.order);
  const std::span<double> e(values.mutable_data(), static_cast<std::size_t>(in.order));
  const auto m = static_cast<std::int32_t>(in.triangle.size());
  numerics::JadiagStorage storage(in.order, options);
  numerics::JadiagResult result;
  std::string printed;
  {
    CoreCall call;
    result = driver::diagonalise(in.order, m, in.triangle, e, storage, driver::MatrixShown::unnamed);
    printed = std::move(call.out);
  }
  signals.raise_if_stopped();
  if (!printed.empty()) warn_printed(printed);
  return py::make_tuple(values, result.sweeps);
}

py::object similarity_index(const py::object& r) {
  const PackedMatrix in = packed_matrix(r, "R", "similarity_index()", result_bytes);
  MatrixOut out(in.order, in.square);
  {
    CoreCall call;
    numerics::simindex(in.order, in.triangle, out.triangle());
    out.finish();
  }
  return in_given_form(in.frame, out.array());
}

int chosen_threads() { return eigenvalue_threads.load(); }

void set_threads(int threads) {
  if (threads < 0) throw py::value_error("threads must be 0 (the program's own choice) or more");
  eigenvalue_threads.store(threads);
}

}  // namespace pyqsm
