// One call into the core at a time, outside the GIL, with the console captured.
#pragma once

#include <mutex>
#include <string>

#include <pybind11/pybind11.h>

namespace pyqsm {

namespace py = pybind11;

// The core's run state (status, open files), the console capture and the
// current folder belong to the whole process, so calls into the core take
// turns. Constructed with the GIL held: the GIL is released first and the
// core taken second, so a thread waiting for the core never holds the GIL
// that the thread inside needs to come back; destruction gives both back in
// the reverse order, also while a RunEnd passes through. Every call starts
// with a fresh run state, as a run does.
class CoreCall {
 public:
  CoreCall();
  ~CoreCall();
  CoreCall(const CoreCall&) = delete;
  CoreCall& operator=(const CoreCall&) = delete;

  // What the core wrote to standard output and standard error meanwhile.
  std::string out;
  std::string err;

 private:
  py::gil_scoped_release nogil_;
  std::unique_lock<std::mutex> core_;
};

}  // namespace pyqsm
