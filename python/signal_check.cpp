// The stop of a long call by Python's signal handlers.
#include "signal_check.hpp"

namespace pyqsm {

// True once any thread has seen a stop; otherwise only the owner thread looks, at most once per
// interval, and only then takes the GIL to run Python's signal handlers.
bool SignalCheck::operator()() {
  if (stopped_.load(std::memory_order_acquire)) return true;
  if (std::this_thread::get_id() != owner_) return false;
  const Clock::time_point now = Clock::now();
  if (now < next_) return false;
  // Set before the handlers run: a look at now = 1000 ms puts the next one at 1050 ms, whether or
  // not a handler raises.
  next_ = now + interval;
  const py::gil_scoped_acquire gil;
  if (PyErr_CheckSignals() == 0) return false;
  PyObject* type = nullptr;
  PyObject* value = nullptr;
  PyObject* trace = nullptr;
  // Takes the pending exception out of Python, which clears it there; the stolen references wait
  // in type_, value_ and trace_ until raise_if_stopped restores them.
  PyErr_Fetch(&type, &value, &trace);
  type_ = py::reinterpret_steal<py::object>(type);
  value_ = py::reinterpret_steal<py::object>(value);
  trace_ = py::reinterpret_steal<py::object>(trace);
  stopped_.store(true, std::memory_order_release);
  return true;
}

numerics::JadiagOptions SignalCheck::options(int threads) {
  numerics::JadiagOptions options{threads};
  options.stop_requested = [this] { return (*this)(); };
  return options;
}

void SignalCheck::raise_if_stopped() {
  if (!type_) return;
  PyErr_Restore(type_.release().ptr(), value_.release().ptr(), trace_.release().ptr());
  throw py::error_already_set();
}

}  // namespace pyqsm
