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

// The console lines the program would print (CR LF line ends), issued as one
// RuntimeWarning. GIL held.
void warn_printed(std::string_view printed);

// title as the bytes of a title line: raises ValueError for more than
// textio::title_length bytes in UTF-8 or more than one line. GIL held.
std::string title_bytes(const py::str& title);

}  // namespace pyqsm
