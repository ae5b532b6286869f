// The program's texts as Python str and back: titles, console lines, diagnostics, file names.
#pragma once

#include <string>
#include <string_view>

#include <pybind11/pybind11.h>

namespace pyqsm {

namespace py = pybind11;

// The texts are bytes; they become str as UTF-8 with each undecodable byte
// kept as a surrogate escape (Python's "surrogateescape"), so text_bytes
// gives the same bytes back. GIL held.
py::str text_str(std::string_view bytes);
std::string text_bytes(const py::str& text);

// A file name as the system spells it, for paths of the file system.
py::str path_str(std::string_view bytes);

}  // namespace pyqsm
