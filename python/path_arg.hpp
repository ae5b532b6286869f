// Path arguments: str, bytes or os.PathLike, as the system spells them; a NUL in one is a ValueError.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

#include <pybind11/pybind11.h>

namespace pyqsm {

// A path handed in from Python, in the bytes the system takes (str encoded
// as os.fsencode() does).
struct PathArg : std::filesystem::path {};

}  // namespace pyqsm

namespace pybind11::detail {

template <>
struct type_caster<pyqsm::PathArg> {
 public:
  PYBIND11_TYPE_CASTER(pyqsm::PathArg, const_name("os.PathLike"));

  // Anything but str, bytes or os.PathLike is no path: the call's arguments
  // do not match (TypeError). A path the system cannot take, holding a NUL
  // or a str that does not encode, raises its own ValueError.
  bool load(handle source, bool) {
    PyObject* native = nullptr;
    if (PyUnicode_FSConverter(source.ptr(), &native) == 0) {
      if (!PyErr_ExceptionMatches(PyExc_TypeError)) throw error_already_set();
      PyErr_Clear();
      return false;
    }
    const auto held = reinterpret_steal<object>(native);
    static_cast<std::filesystem::path&>(value) =
        std::string(PyBytes_AS_STRING(native), static_cast<std::size_t>(PyBytes_GET_SIZE(native)));
    return true;
  }

  static handle cast(const pyqsm::PathArg& path, return_value_policy, handle) {
    PyObject* text =
        PyUnicode_DecodeFSDefaultAndSize(path.native().data(), static_cast<Py_ssize_t>(path.native().size()));
    if (text == nullptr) throw error_already_set();
    return text;
  }
};

}  // namespace pybind11::detail
