// The Python module qsmrefine: its functions, their documentation, and the one handler of the end of a run.
#include <exception>
#include <filesystem>
#include <optional>
#include <string>

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>
#include <pybind11/stl/filesystem.h>

#include "diagnostics/runend.hpp"
#include "driver/options.hpp"
#include "driver/run_record.hpp"
#include "folder_run.hpp"
#include "matrix_files.hpp"
#include "numeric_calls.hpp"
#include "run_result.hpp"
#include "summary/page.hpp"
#include "summary_call.hpp"
#include "texts.hpp"

namespace py = pybind11;

namespace {

// Set as the module's __doc__ at import. Unlike the numeric docstrings, it gets no matrix_argument
// text appended.
constexpr const char* module_doc =
    "Refinement, eigenvalues and similarity indices of quantum similarity matrices.\n"
    "\n"
    "The routines of the qsmrefine program, giving its results bit for bit, and whole\n"
    "runs of it in a folder. Calls run with the GIL released, side by side on\n"
    "several threads; runs in a folder take turns, since the current folder is the\n"
    "process's.";

// How every numeric function takes its matrix, appended to its docstring.
constexpr const char* matrix_argument =
    "a float64 NumPy array in native byte order: square (N, N) and\n"
    "symmetric bit for bit (a NaN counts as equal to any NaN), or the packed upper\n"
    "triangle, a 1-D array of N(N+1)/2 entries holding element (i, j), 1 <= i <= j,\n"
    "at index j(j-1)/2 + i - 1. Of a square array the upper triangle is used. A\n"
    "contiguous packed array is read in place; any other is copied once into a\n"
    "packed triangle.\n"
    "\n"
    "Raises TypeError for anything but a NumPy array, and ValueError, saying which,\n"
    "for another dtype (no conversion, not even from integers), another shape or a\n"
    "length that is no triangle, an order below 1 or above 65535, or a square array\n"
    "that is not symmetric. NaN and infinite entries raise nothing here, except in\n"
    "eigenvalues(): they go through the arithmetic as in a run, which accepts them\n"
    "in its input.";

// Passed through with_matrix_argument with "Z", so the docstring Python shows ends with a blank
// line, "Z: " and the matrix_argument text.
constexpr const char* refine_doc =
    "refine(Z) -> (R, original_sum, ejr_sum)\n"
    "\n"
    "The EJR refinement of the similarity matrix Z, as a run computes it: each\n"
    "off-diagonal entry whose test is positive corrected by an elementary Jacobi\n"
    "rotation, the others copied (so is an entry whose test is NaN). R comes back in\n"
    "the shape kind Z came in: square for square, packed for packed.\n"
    "original_sum and ejr_sum are the off-diagonal sums of Z and R over both\n"
    "triangles, the run's \"Original Tri sum\" and \"EJR Tri sum\".";

// Passed through with_matrix_argument with "R". The size figure follows from its formula: 8 × 4096
// × (4096 + 16) = 134,742,016 bytes, about 134 MB.
constexpr const char* eigenvalues_doc =
    "eigenvalues(R) -> (values, sweeps)\n"
    "\n"
    "All eigenvalues of the symmetric matrix R by the program's cyclic Jacobi\n"
    "routine: values, a 1-D float64 array of N, ascending, as a run reports them\n"
    "for its refined matrix, and the number of sweeps the routine took (0 for N = 1).\n"
    "The routine works on its own copy of R (about 8 N (N + 16) bytes: 134 MB at\n"
    "order 4096) and with the threads a run uses (one per usable processor, at most\n"
    "8, from order 256 on); the values are the same for any number of threads.\n"
    "\n"
    "The warning a run prints on standard output after 90 sweeps or more is issued\n"
    "as a RuntimeWarning instead.\n"
    "\n"
    "An R with an entry that is NaN or infinite raises ValueError naming the first\n"
    "such entry (in C order for a square array) and its value: its eigenvalues are\n"
    "not defined, and the routine would not find them (a NaN off-diagonal entry\n"
    "stops the iteration in its first sweep, leaving the diagonal entries in\n"
    "place of eigenvalues).";

// Gets the matrix_argument text under the name "R", the same way eigenvalues_doc does.
constexpr const char* similarity_index_doc =
    "similarity_index(R) -> C\n"
    "\n"
    "The similarity index matrix of R, as a run writes it to its index file:\n"
    "C(i, i) = 1 and C(i, j) = R(i, j) / sqrt(R(j, j) * R(i, i)). A zero product of\n"
    "diagonals gives an infinity (NaN for 0/0) and a negative one NaN; nothing is\n"
    "raised for them. C comes back in the shape kind R came in.";

// This docstring is registered as it stands, with no matrix_argument text, since read_matrix takes
// a path and returns the matrix rather than taking one.
constexpr const char* read_matrix_doc =
    "read_matrix(path) -> (title, Z)\n"
    "\n"
    "Reads a similarity matrix file with the program's own reader: a title line,\n"
    "N and M, then M pairs of a position in the packed triangle and a value, in the\n"
    "free format a run reads. title is the first 80 characters of the title line\n"
    "without trailing blanks. Z is the (N, N) float64 array of the triangle the\n"
    "pairs fill, mirrored; entries no pair gives are 0.0, and positions beyond the\n"
    "triangle, which a list may name up to its capacity, are no part of Z.\n"
    "\n"
    "A file the reader refuses raises Error with the diagnostic and status of a run\n"
    "whose input matrix file it is (unit=111); a file that cannot be opened or read\n"
    "raises Error with the system's reason, naming the file. A file giving an order\n"
    "N below 1 raises ValueError. Texts are UTF-8, undecodable bytes kept as\n"
    "surrogate escapes.";

// Gets the matrix_argument text under "X". For N = 3 the file's M is 3·4/2 = 6 pairs.
constexpr const char* write_matrix_doc =
    "write_matrix(path, title, X) -> None\n"
    "\n"
    "Writes X in the similarity matrix file layout, byte for byte as the program\n"
    "writes its files: the title padded with blanks to 80 characters, N and\n"
    "M = N(N+1)/2, then the M pairs \"k value\" on one line, each value with 16\n"
    "significant digits, lines ending in CR LF. So read_matrix() gives back X as a\n"
    "run would read the file: rounded to those digits. A file already there is\n"
    "overwritten and cut to what was written. title holds at most 80 bytes in UTF-8\n"
    "(surrogate escapes give back their bytes) on one line. A file that cannot be\n"
    "written raises Error with the system's reason, naming the file.";

// The signature line has to be kept in step with the py::arg list of run in PYBIND11_MODULE by
// hand, because signatures are disabled there. The "*" here matches py::kw_only() before input.
constexpr const char* run_doc =
    "run(folder, names=None, csv=False, npy=False, check=False, html=False, *,\n"
    "    input=None, report=None, index=None, title=None, triangle=None,\n"
    "    decimal=None, to_pairs=None) -> RunResult\n"
    "\n"
    "One whole run in folder, as qsmrefine [--names NAMES] [--csv] [--npy] [--check]\n"
    "[--html] started there without a terminal would do it: the label file\n"
    "Labelstaff_6.txt, the input matrix file, the report, the index file, the\n"
    "exports and the summary page, the prompts written but never waited at. names\n"
    "is taken from folder, as the command line would take a relative path there.\n"
    "\n"
    "input names the input as qsmrefine INPUT does (a square CSV table, a .npy array\n"
    "or a classic matrix file; no label file), with report, index, title,\n"
    "triangle ('upper' or 'lower'), decimal ('point' or 'comma') and to_pairs as\n"
    "the options --report, --index, --title, --triangle, --decimal and --to-pairs;\n"
    "paths are taken from folder too.\n"
    "\n"
    "Returns RunResult(status, stdout, stderr, written): the exit status the program\n"
    "would return; the text it would write to standard output and standard error,\n"
    "nothing of which reaches this process's streams (CR LF line ends as the program\n"
    "writes them; UTF-8, undecodable bytes kept as surrogate escapes); and the paths\n"
    "under folder of the files the run created or wrote: of the files a run may\n"
    "create or write (the label and input files when missing, the report, the index\n"
    "file, the exports), the regular files that are new, or whose size or\n"
    "modification time differs after the run. So that a file written again within\n"
    "the clock tick of its last change still shows, a run starts no sooner than\n"
    "20 ms after the last change of any of them. A run that reached its end (or its\n"
    "check) gives its numbers as the result's attributes (see RunResult): the sums,\n"
    "the eigenvalues, R and C (square), the findings with html or check, and with\n"
    "html the page, which Jupyter shows inline.\n"
    "\n"
    "A run that fails returns its status and diagnostic as the program does; OSError\n"
    "is raised only when folder cannot be entered or the current directory cannot\n"
    "be entered again after the run. The current directory belongs to the process:\n"
    "while a run works, other threads see folder as theirs too.";

// A numeric function's docstring: its own text, then how it takes its matrix.
std::string with_matrix_argument(const char* doc, const char* argument) {
  // Puts a blank line between the function's own text and the argument paragraph. For example,
  // ("refine_doc", "Z") yields refine_doc, then "\n\nZ: a float64 NumPy array…".
  return std::string(doc) + "\n\n" + argument + ": " + matrix_argument;
}

// Registered without the matrix_argument text, since the function takes an int.
constexpr const char* set_threads_doc =
    "_set_threads(threads) -> None\n"
    "\n"
    "For tests: the number of threads the eigenvalue routine works with from now on,\n"
    "1 for the calling thread alone; 0 restores the program's own choice. The\n"
    "results are the same for every number.";

// Handed to PyErr_NewExceptionWithDoc. The status and lines attributes it describes are set on
// each instance by raise_error, not by the class.
constexpr const char* error_doc =
    "A failure the program would end its run with: status, the exit status it would\n"
    "return (4, 8 or 12), and lines, its diagnostic lines (list of str). The message\n"
    "is the lines joined by newlines.";

// Like refine, this docstring is extended with the matrix_argument text under "Z".
constexpr const char* summary_doc =
    "summary(Z, names=None, title=None) -> RunResult\n"
    "\n"
    "The whole run on the similarity matrix Z in memory, with no folder and no file:\n"
    "the refinement, the eigenvalues of the refined and of the input matrix, the\n"
    "index matrix, the findings of the check and the summary page, with the bits a\n"
    "run with --html gives for the same matrix. Returns a RunResult with status 0,\n"
    "empty stdout, stderr and written, and every attribute set: R and C in the\n"
    "shape kind Z came in, and the page, which Jupyter shows inline; the page names\n"
    "no file.\n"
    "\n"
    "names: N molecule names (a sequence of str) on the rules of a names file: none\n"
    "empty, repeated, longer than 1024 bytes in UTF-8 or holding a control\n"
    "character (ValueError naming the first such); without them the molecules are\n"
    "numbered 1 to N. title: the page's title, at most 80 bytes in UTF-8 on one\n"
    "line. NaN and infinite entries are taken as a run takes them, and the findings\n"
    "say what they spoil. The slow-convergence warning of the refined matrix is\n"
    "issued as a RuntimeWarning.";

// The type lives as long as the process: the module keeps it, and this
// reference is never given back, so no destructor runs after the
// interpreter has gone.
PyObject* error_type = nullptr;

// The one place where the end of a run meets Python: a RunEnd that leaves a
// call becomes qsmrefine.Error.
void raise_error(const diagnostics::RunEnd& end) {
  // Builds the Python list and the joined message in one pass over the same lines, so lines and
  // the message always agree. An empty RunEnd gives an empty list and an empty message.
  py::list lines;
  std::string message;
  for (const std::string& line : end.lines) {
    lines.append(pyqsm::text_str(line));
    // The separator goes only between lines: {"a", "b"} becomes "a\nb", with no leading or
    // trailing newline.
    if (!message.empty()) message += '\n';
    message += line;
  }
  // Calling the class with the message makes it the exception's argument, so str(error) is the
  // joined lines. The two attributes are then added to that instance.
  const py::object error = py::handle(error_type)(pyqsm::text_str(message));
  error.attr("status") = end.status;
  error.attr("lines") = lines;
  // This leaves the instance as the pending Python exception, which is what the translator must
  // leave behind for pybind11 to report it.
  PyErr_SetObject(error_type, error.ptr());
}

using OptionalPath = std::optional<std::filesystem::path>;

// The text of an option that takes one of a few words, or a ValueError.
template <typename Choice>
Choice chosen(const std::optional<std::string>& given, const char* argument,
              std::initializer_list<std::pair<const char*, Choice>> words, Choice otherwise) {
  // An absent option picks the default: a triangle of None gives Triangle::both.
  if (!given) return otherwise;
  std::string allowed;
  // The allowed text grows only until a word matches. With no match it lists every word, e.g.
  // "triangle must be 'upper' or 'lower', not 'left'". Matching is exact, so "Upper" is refused.
  for (const auto& [word, choice] : words) {
    if (*given == word) return choice;
    allowed += (allowed.empty() ? "" : " or ") + std::string("'") + word + "'";
  }
  throw py::value_error(std::string(argument) + " must be " + allowed + ", not '" + *given + "'");
}

// All argument checks, the input check and both chosen() calls, throw ValueError before
// run_in_folder, so a bad argument raises before the folder is entered.
py::object run(const std::filesystem::path& folder, const OptionalPath& names, bool csv, bool npy, bool check,
               bool html, const OptionalPath& input, const OptionalPath& report, const OptionalPath& index,
               const std::optional<std::string>& title, const std::optional<std::string>& triangle,
               const std::optional<std::string>& decimal, const OptionalPath& to_pairs) {
  driver::RunOptions options;
  options.csv = csv;
  options.npy = npy;
  options.check = check;
  // Without html the pointer stays unset, so no page is produced and the result's page stays None.
  if (html) options.html = &summary::write_page;
  driver::RunRecord record;
  // The run fills record through this pointer. record lives in this frame until run_result has
  // read it, after run_in_folder returns.
  options.record = &record;
  // The path is passed as given, in its native spelling; the run resolves it against folder.
  if (names) options.names_file = names->native();
  // to_pairs is deliberately absent from this list, so it is accepted without input.
  if (!input && (report || index || title || triangle || decimal)) {
    throw py::value_error("report, index, title, triangle and decimal need input");
  }
  // Keeps an absent path absent (nullopt) instead of turning it into an empty string.
  const auto text_of = [](const OptionalPath& given) {
    return given ? std::optional<std::string>(given->native()) : std::nullopt;
  };
  options.input_file = text_of(input);
  options.report_file = text_of(report);
  options.index_file = text_of(index);
  options.to_pairs = text_of(to_pairs);
  options.title = title;
  options.triangle =
      chosen(triangle, "triangle", {{"upper", driver::Triangle::upper}, {"lower", driver::Triangle::lower}},
             driver::Triangle::both);
  options.decimal =
      chosen(decimal, "decimal", {{"point", driver::DecimalMark::point}, {"comma", driver::DecimalMark::comma}},
             driver::DecimalMark::detected);
  // done carries the exit status, the captured stdout and stderr texts, and the written paths.
  const pyqsm::FolderRun done = pyqsm::run_in_folder(folder, options);
  py::list written;
  // Each written path is decoded by path_str before it goes into the Python list.
  for (const std::string& path : done.written) written.append(pyqsm::path_str(path));
  // run always asks for square R and C; summary passes its own choice of shape.
  return pyqsm::run_result(done.status, pyqsm::text_str(done.out), pyqsm::text_str(done.err), written, record, true);
}

}  // namespace

// Runs once at import. The order matters: signatures off, Error created and its translator
// registered, RunResult added, then the functions that raise Error or return RunResult.
PYBIND11_MODULE(qsmrefine, m) {
  m.doc() = module_doc;
  // Each docstring opens with its own signature line, in Python's terms.
  py::options options;
  // The setting lasts while options lives, which is the rest of this function, so it covers every
  // m.def below.
  options.disable_function_signatures();

  // Error derives from RuntimeError, so handlers of RuntimeError also catch it. The new reference
  // is kept in error_type for raise_error.
  error_type = PyErr_NewExceptionWithDoc("qsmrefine.Error", error_doc, PyExc_RuntimeError, nullptr);
  // A null type means creation failed with a Python error already set; rethrowing it makes the
  // import fail.
  if (error_type == nullptr) throw py::error_already_set();
  m.add_object("Error", py::handle(error_type));
  // Only RunEnd is handled here. Any other exception leaves the lambda uncaught and goes on to
  // pybind11's other translators; a null pointer does nothing.
  py::register_exception_translator([](std::exception_ptr thrown) {
    try {
      if (thrown) std::rethrow_exception(thrown);
    } catch (const diagnostics::RunEnd& end) {
      raise_error(end);
    }
  });

  // result_type must exist before run() or summary() can build a result. Adding it here at import
  // ensures that.
  pyqsm::add_run_result_type(m);

  // The docstring string from with_matrix_argument is a temporary; its c_str() is used within this
  // same statement.
  m.def("refine", &pyqsm::refine, py::arg("Z"), with_matrix_argument(refine_doc, "Z").c_str());
  m.def("eigenvalues", &pyqsm::eigenvalues, py::arg("R"), with_matrix_argument(eigenvalues_doc, "R").c_str());
  m.def("similarity_index", &pyqsm::similarity_index, py::arg("R"),
        with_matrix_argument(similarity_index_doc, "R").c_str());
  m.def("read_matrix", &pyqsm::read_matrix, py::arg("path"), read_matrix_doc);
  m.def("write_matrix", &pyqsm::write_matrix, py::arg("path"), py::arg("title"), py::arg("X"),
        with_matrix_argument(write_matrix_doc, "X").c_str());
  // Every default is None or False, matching the optionals and bools in run's parameters, so an
  // omitted argument reaches run as an empty optional or false.
  m.def("run", &run, py::arg("folder"), py::arg("names") = py::none(), py::arg("csv") = false, py::arg("npy") = false,
        py::arg("check") = false, py::arg("html") = false, py::kw_only(), py::arg("input") = py::none(),
        py::arg("report") = py::none(), py::arg("index") = py::none(), py::arg("title") = py::none(),
        py::arg("triangle") = py::none(), py::arg("decimal") = py::none(), py::arg("to_pairs") = py::none(), run_doc);
  m.def("summary", &pyqsm::summary, py::arg("Z"), py::arg("names") = py::none(), py::arg("title") = py::none(),
        with_matrix_argument(summary_doc, "Z").c_str());
  // The leading underscore marks this as private to tests. A negative count raises ValueError in
  // set_threads.
  m.def("_set_threads", &pyqsm::set_threads, py::arg("threads"), set_threads_doc);
}
