// summary(): a whole run on a matrix in memory, its result with the page, no folder and no file.
#pragma once

#include <pybind11/pybind11.h>

namespace pyqsm {

namespace py = pybind11;

// The RunResult of driver::run_in_memory on z with the names (None or a
// sequence of N str) and the title (None or str); the slow-convergence
// warning of the refined matrix becomes a RuntimeWarning.
py::object summary(const py::object& z, const py::object& names, const py::object& title);

}  // namespace pyqsm
