// The similarity matrix file layout, read and written by the program's own reader and writer.
#pragma once

#include <pybind11/pybind11.h>

#include "path_arg.hpp"

namespace pyqsm {

namespace py = pybind11;

// (title without trailing blanks, Z as a square array).
py::tuple read_matrix(const PathArg& path);

// The layout with M = N(N+1)/2, byte for byte as the program writes it.
void write_matrix(const PathArg& path, const py::str& title, const py::object& x);

}  // namespace pyqsm
