// The program's texts as Python str and back.
#include "texts.hpp"

#include <cstddef>

#include "textio/lines80.hpp"

namespace pyqsm {

py::str text_str(std::string_view bytes) {
  // With surrogateescape each byte that is not valid UTF-8 becomes a lone surrogate instead of an
  // error, so text_bytes can give the same bytes back.
  PyObject* text = PyUnicode_DecodeUTF8(bytes.data(), static_cast<Py_ssize_t>(bytes.size()), "surrogateescape");
  if (text == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::str>(text);
}

std::string text_bytes(const py::str& text) {
  PyObject* bytes = PyUnicode_AsEncodedString(text.ptr(), "utf-8", "surrogateescape");
  if (bytes == nullptr) throw py::error_already_set();
  const auto held = py::reinterpret_steal<py::bytes>(bytes);
  return std::string(held);
}

py::str path_str(std::string_view bytes) {
  // Decoded with Python's file system encoding and error handler rather than plain UTF-8, as
  // os.fsdecode would.
  PyObject* text = PyUnicode_DecodeFSDefaultAndSize(bytes.data(), static_cast<Py_ssize_t>(bytes.size()));
  if (text == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::str>(text);
}

void warn_printed(std::string_view printed) {
  std::string message;
  // Splits on CR LF only and joins with LF; a final CR LF adds no empty line, so "a\r\nb\r\n"
  // gives "a\nb".
  for (std::size_t at = 0; at < printed.size();) {
    const std::size_t end = printed.find("\r\n", at);
    if (!message.empty()) message += '\n';
    message.append(printed.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at));
    at = end == std::string_view::npos ? printed.size() : end + 2;
  }
  // A warnings filter that turns the warning into an error makes the call return -1, and that
  // exception is raised to the caller.
  if (PyErr_WarnEx(PyExc_RuntimeWarning, message.c_str(), 1) != 0) throw py::error_already_set();
}

std::string title_bytes(const py::str& title) {
  std::string text = text_bytes(title);
  // The limit counts UTF-8 bytes, not characters, so a title with fewer characters than the limit
  // can still be refused.
  if (text.size() > textio::title_length) {
    throw py::value_error("title has " + std::to_string(text.size()) + " bytes in UTF-8, more than the " +
                          std::to_string(textio::title_length) + " of the title line");
  }
  if (text.find_first_of("\r\n") != std::string::npos) throw py::value_error("title must be one line");
  return text;
}

}  // namespace pyqsm
