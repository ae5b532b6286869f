// The numeric steps, each run outside the GIL on the caller's array or one packed copy of it.
#include "numeric_calls.hpp"

#include <atomic>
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
#include "texts.hpp"

namespace pyqsm {
namespace {

// The threads eigenvalues() works with (0: the routine's own choice), as
// _set_threads left them.
std::atomic<int> eigenvalue_threads{0};

}  // namespace

py::tuple refine(const py::object& z) {
  const MatrixIn in(z, "Z");
  MatrixOut out(in.order(), in.square());
  numerics::TriangleSums sums;
  {
    CoreCall call;
    sums = numerics::ejrrefine(in.order(), in.triangle(), out.triangle());
    out.finish();
  }
  return py::make_tuple(out.array(), sums.input, sums.ejr);
}

py::tuple eigenvalues(const py::object& r) {
  const MatrixIn in(r, "R");
  // A NaN off-diagonal entry would end the iteration in its first sweep,
  // leaving the diagonal where the eigenvalues should be.
  in.require_finite("R", "eigenvalues");
  py::array_t<double> values(in.order());
  const std::span<double> e(values.mutable_data(), static_cast<std::size_t>(in.order()));
  const auto m = static_cast<std::int32_t>(numerics::triangle_size(in.order()));
  std::int32_t sweeps = 0;
  std::string printed;
  {
    CoreCall call;
    sweeps =
        driver::diagonalise(in.order(), m, in.triangle(), e, numerics::JadiagOptions{eigenvalue_threads.load()}).sweeps;
    printed = std::move(call.out);
  }
  if (!printed.empty()) warn_printed(printed);
  return py::make_tuple(values, sweeps);
}

py::array similarity_index(const py::object& r) {
  const MatrixIn in(r, "R");
  MatrixOut out(in.order(), in.square());
  {
    CoreCall call;
    numerics::simindex(in.order(), in.triangle(), out.triangle());
    out.finish();
  }
  return out.array();
}

void set_threads(int threads) {
  if (threads < 0) throw py::value_error("threads must be 0 (the program's own choice) or more");
  eigenvalue_threads.store(threads);
}

}  // namespace pyqsm
