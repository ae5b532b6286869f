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
#include "numerics/jacobi_kernel.hpp"
#include "numerics/simindex.hpp"

namespace pyqsm {
namespace {

// The console lines the program would print, as one warning message.
void warn(std::string text) {
  std::string message;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = text.find("\r\n", at);
    if (!message.empty()) message += '\n';
    message.append(text, at, end == std::string::npos ? std::string::npos : end - at);
    at = end == std::string::npos ? text.size() : end + 2;
  }
  if (PyErr_WarnEx(PyExc_RuntimeWarning, message.c_str(), 1) != 0) throw py::error_already_set();
}

// The threads eigenvalues() works with (0: the routine's own choice), as
// _set_threads left them.
std::atomic<int> eigenvalue_threads{0};

// The bytes the eigenvalue routine's storage of order n takes at most: the
// square working copy (columns of at most n + 24 doubles, the first aligned
// to 64 bytes), the diagonal's changes and the pivot rows' working space.
std::uint64_t jadiag_bytes(std::int32_t n, const numerics::JadiagOptions& options) {
  const auto order = static_cast<std::uint64_t>(n);
  const std::uint64_t copy = (order * (order + 24) + 8) * sizeof(double);
  const int threads = numerics::kernel::planned_threads(n, 2, options);
  return copy + order * sizeof(double) + numerics::kernel::workspace_bytes(n, threads, options);
}

// The eigenvalue routine's stop, asked by the calling thread while the GIL is
// released: at most every `interval` it takes the GIL and lets Python run its
// signal handlers, which run on the main thread only (on any other, nothing is
// found). An exception they raise, KeyboardInterrupt for Ctrl-C, stops the
// call and is raised once the call has returned.
class SignalCheck {
  using Clock = std::chrono::steady_clock;

 public:
  static constexpr std::chrono::milliseconds interval{50};

  bool operator()() {
    if (type_) return true;
    const Clock::time_point now = Clock::now();
    if (now < next_) return false;
    next_ = now + interval;
    const py::gil_scoped_acquire gil;
    if (PyErr_CheckSignals() == 0) return false;
    PyObject* type = nullptr;
    PyObject* value = nullptr;
    PyObject* trace = nullptr;
    PyErr_Fetch(&type, &value, &trace);
    type_ = py::reinterpret_steal<py::object>(type);
    value_ = py::reinterpret_steal<py::object>(value);
    trace_ = py::reinterpret_steal<py::object>(trace);
    return true;
  }

  // GIL held.
  void raise_if_stopped() {
    if (!type_) return;
    PyErr_Restore(type_.release().ptr(), value_.release().ptr(), trace_.release().ptr());
    throw py::error_already_set();
  }

 private:
  Clock::time_point next_ = Clock::now() + interval;
  py::object type_;
  py::object value_;
  py::object trace_;
};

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
  return py::make_tuple(in_given_form(in, out.array()), sums.input, sums.ejr);
}

py::tuple eigenvalues(const py::object& r) {
  SignalCheck signals;
  numerics::JadiagOptions options{eigenvalue_threads.load()};
  options.stop_requested = [&signals] { return signals(); };
  const PackedMatrix in = packed_matrix(r, "R", "eigenvalues()", [&](std::int32_t n, bool) {
    return static_cast<std::uint64_t>(n) * sizeof(double) + jadiag_bytes(n, options);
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
  if (!printed.empty()) warn(std::move(printed));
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
  return in_given_form(in, out.array());
}

void set_threads(int threads) {
  if (threads < 0) throw py::value_error("threads must be 0 (the program's own choice) or more");
  eigenvalue_threads.store(threads);
}

}  // namespace pyqsm
