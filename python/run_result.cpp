// RunResult: a named tuple of four fields, as run() has always returned, with the run's numbers and page beside them.
#include "run_result.hpp"

#include <algorithm>
#include <cstddef>

#include <pybind11/eval.h>
#include <pybind11/numpy.h>

#include "matrices.hpp"
#include "texts.hpp"

namespace pyqsm {
namespace {

// The tuple keeps its four fields and their order, so that
// `status, stdout, stderr, written = run(...)` goes on working; the numbers
// are attributes beside them, None on a result that has none. A notebook
// shows the page through _repr_html_, and the plain repr when there is none.
constexpr const char* type_source = R"(
import collections


class RunResult(collections.namedtuple("RunResult", ["status", "stdout", "stderr", "written"])):
    original_sum = None
    ejr_sum = None
    eigenvalues = None
    sweeps = None
    R = None
    C = None
    findings = None
    page = None

    def _repr_html_(self):
        return self.page
)";

constexpr const char* type_doc =
    "The outcome of run() and summary(), a named tuple of four fields:\n"
    "status (int), stdout and stderr (str), written (list of str paths).\n"
    "\n"
    "The numbers of a run that reached its end (or of a check), as attributes;\n"
    "None where there are none (a run that failed):\n"
    "  original_sum, ejr_sum  the \"Original Tri sum\" and \"EJR Tri sum\" (float)\n"
    "  eigenvalues            of the refined matrix, ascending: the report's (1-D array)\n"
    "  sweeps                 the sweeps the eigenvalue routine took (int)\n"
    "  R, C                   the refined and the similarity index matrix\n"
    "  findings               what the check finds, a sentence each, a detail\n"
    "                         indented under its finding (list of str; empty when\n"
    "                         nothing looks wrong): with the page or a check only\n"
    "  page                   the summary page's HTML (str), with the page only\n"
    "\n"
    "In Jupyter a result with a page shows it inline (_repr_html_): the same\n"
    "self-contained HTML as the page file, which runs no script.";

// Lives as long as the process: never given back, so no destructor runs
// after the interpreter has gone.
PyObject* result_type = nullptr;

py::array_t<double> vector_array(const std::vector<double>& values) {
  py::array_t<double> array(static_cast<py::ssize_t>(values.size()));
  std::copy(values.begin(), values.end(), array.mutable_data());
  return array;
}

py::array matrix_array(std::int32_t n, const std::vector<double>& triangle, bool square) {
  MatrixOut out(n, square);
  std::copy(triangle.begin(), triangle.end(), out.triangle().begin());
  out.finish();
  return out.array();
}

}  // namespace

void add_run_result_type(py::module_& module) {
  py::dict scope;
  scope["__builtins__"] = py::module_::import("builtins");
  scope["__name__"] = module.attr("__name__");
  py::exec(type_source, scope);
  py::object type = scope["RunResult"];
  type.attr("__doc__") = type_doc;
  result_type = type.release().ptr();
  module.add_object("RunResult", py::handle(result_type));
}

py::object run_result(int status, const py::str& out, const py::str& err, const py::list& written,
                      const driver::RunRecord& record, bool square) {
  py::object result = py::handle(result_type)(status, out, err, written);
  if (!record.complete) return result;
  result.attr("original_sum") = record.sums.input;
  result.attr("ejr_sum") = record.sums.ejr;
  result.attr("eigenvalues") = vector_array(record.eigenvalues);
  result.attr("sweeps") = record.jadiag.sweeps;
  result.attr("R") = matrix_array(record.n, record.r, square);
  result.attr("C") = matrix_array(record.n, record.c, square);
  if (record.findings) {
    py::list findings;
    for (const std::string& finding : *record.findings) findings.append(text_str(finding));
    result.attr("findings") = findings;
  }
  if (record.page) result.attr("page") = text_str(*record.page);
  return result;
}

}  // namespace pyqsm
