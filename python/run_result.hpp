// The result of run() and summary(): the console and the files written, and the run's numbers, findings and page.
#pragma once

#include <pybind11/pybind11.h>

#include "driver/run_record.hpp"

namespace pyqsm {

namespace py = pybind11;

// Adds the type RunResult to the module. GIL held.
void add_run_result_type(py::module_& module);

// A RunResult of the status, console texts and written paths, with the
// record's numbers as attributes when it is complete (None otherwise); the
// matrices square, or packed when square is false. GIL held.
py::object run_result(int status, const py::str& out, const py::str& err, const py::list& written,
                      const driver::RunRecord& record, bool square);

}  // namespace pyqsm
