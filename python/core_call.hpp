// Calls into the core outside the GIL, each with a run state of its own and the console captured.
#pragma once

#include <mutex>
#include <shared_mutex>
#include <string>

#include <pybind11/pybind11.h>

namespace pyqsm {

namespace py = pybind11;

// How a call depends on the process's current folder, the one thing of a run
// that is still the whole process's: a folder run changes it for its length,
// and a file call resolves a relative path against it.
enum class FolderUse { none, names, changes };

// The core's run state (status, open files, deferred failure) and console
// capture belong to the calling thread, so calls on several threads run side
// by side. Only the current folder is shared: a folder run takes it alone,
// file calls share it with one another, numeric calls never wait.
//
// Constructed with the GIL held: the GIL is released first and the folder
// taken second, so a thread waiting for the folder never holds the GIL that
// the thread inside needs to come back; destruction gives both back in the
// reverse order, also while a RunEnd passes through. Every call starts with a
// fresh run state, as a run does.
class CoreCall {
 public:
  explicit CoreCall(FolderUse folder = FolderUse::none);
  ~CoreCall();
  CoreCall(const CoreCall&) = delete;
  CoreCall& operator=(const CoreCall&) = delete;

  // What the core wrote to standard output and standard error meanwhile.
  std::string out;
  std::string err;

 private:
  py::gil_scoped_release nogil_;
  std::shared_lock<std::shared_mutex> names_;
  std::unique_lock<std::shared_mutex> changes_;
};

}  // namespace pyqsm
