// summary(): the matrix and its names checked as a run checks them, then the run in memory outside the GIL.
#include "summary_call.hpp"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core_call.hpp"
#include "driver/memory_run.hpp"
#include "matrices.hpp"
#include "numeric_calls.hpp"
#include "numerics/jadiag.hpp"
#include "numerics/packed.hpp"
#include "run_result.hpp"
#include "signal_check.hpp"
#include "summary/page.hpp"
#include "texts.hpp"

namespace pyqsm {
namespace {

// n names from a sequence of str, on the rules of a names file.
std::vector<std::string> names_of(const py::object& given, std::int32_t n) {
  // A str is a sequence too, of its characters.
  if (py::isinstance<py::str>(given) || py::isinstance<py::bytes>(given) || !py::isinstance<py::sequence>(given)) {
    throw py::type_error("names must be a sequence of str, not " +
                         std::string(py::str(given.get_type().attr("__name__"))));
  }
  const py::list items(given);
  if (items.size() != static_cast<std::size_t>(n)) {
    throw py::value_error("names holds " + std::to_string(items.size()) + " names for the " + std::to_string(n) +
                          " molecules of Z");
  }
  for (std::size_t at = 0; at < items.size(); ++at) {
    if (!py::isinstance<py::str>(items[at])) {
      throw py::type_error("names[" + std::to_string(at) + "] must be str, not " +
                           std::string(py::str(items[at].get_type().attr("__name__"))));
    }
  }
  return molecule_names(
      items, [&](std::size_t k) { return "names[" + std::to_string(k) + "] " + std::string(py::repr(items[k])); });
}

// What a run in memory holds besides the packed copy of Z: the run's own
// copy of Z, R, C and the input's index matrix as triangles, one working
// copy of the eigenvalue routine (a second one only when it can be had), and
// R and C as results.
std::uint64_t run_bytes(std::int32_t n, bool square, const numerics::JadiagOptions& options) {
  const std::uint64_t triangle = sizeof(double) * static_cast<std::uint64_t>(numerics::triangle_size(n));
  return 4 * triangle + numerics::JadiagStorage::bytes(n, options) + 2 * result_bytes(n, square);
}

}  // namespace

py::object summary(const py::object& z, const py::object& names, const py::object& title) {
  SignalCheck signals;
  const numerics::JadiagOptions options = signals.options(chosen_threads());
  PackedMatrix in =
      packed_matrix(z, "Z", "summary()", [&](std::int32_t n, bool square) { return run_bytes(n, square, options); });
  // Names given override a DataFrame's labels.
  std::vector<std::string> given = names.is_none() ? std::move(in.names) : names_of(names, in.order);
  if (!title.is_none() && !py::isinstance<py::str>(title)) {
    throw py::type_error("title must be str, not " + std::string(py::str(title.get_type().attr("__name__"))));
  }
  const std::string title_line = title.is_none() ? std::string() : title_bytes(title);
  driver::RunRecord record;
  std::string printed;
  {
    CoreCall call;
    record = driver::run_in_memory(in.order, in.triangle, std::move(given), title_line, &summary::write_page, options);
    printed = std::move(call.out);
  }
  signals.raise_if_stopped();
  if (!printed.empty()) warn_printed(printed);
  return run_result(0, text_str(""), text_str(""), py::list(), record, in.square, in.frame);
}

}  // namespace pyqsm
