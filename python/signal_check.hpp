// The stop of a long call: Python's signal handlers run while the GIL is released, an exception they raise ending the
// call.
#pragma once

#include <atomic>
#include <chrono>
#include <thread>

#include <pybind11/pybind11.h>

#include "numerics/jadiag.hpp"

namespace pyqsm {

namespace py = pybind11;

// Made on the thread that calls into the module, which asks it while the GIL
// is released: at most every `interval` it takes the GIL and lets Python run
// its signal handlers (they run on the main thread only; on any other
// nothing is found). An exception they raise, KeyboardInterrupt for Ctrl-C,
// stops the call and is raised once the call has returned. Other threads
// working for the same call (the second of two side-by-side
// diagonalisations) only see whether the call was stopped.
class SignalCheck {
  using Clock = std::chrono::steady_clock;

 public:
  static constexpr std::chrono::milliseconds interval{50};

  SignalCheck() = default;
  SignalCheck(const SignalCheck&) = delete;
  SignalCheck& operator=(const SignalCheck&) = delete;

  bool operator()();

  // The routine's options with this check as their stop; it must outlive them.
  numerics::JadiagOptions options(int threads);

  // GIL held.
  void raise_if_stopped();

 private:
  const std::thread::id owner_ = std::this_thread::get_id();
  std::atomic<bool> stopped_{false};
  Clock::time_point next_ = Clock::now() + interval;  // the owner's alone
  py::object type_;
  py::object value_;
  py::object trace_;
};

}  // namespace pyqsm
