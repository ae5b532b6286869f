// summary(): the matrix and its names checked as a run checks them, then the run in memory outside the GIL.
#include "summary_call.hpp"

#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core_call.hpp"
#include "driver/memory_run.hpp"
#include "driver/namesfile.hpp"
#include "matrices.hpp"
#include "run_result.hpp"
#include "summary/page.hpp"
#include "textio/utf8.hpp"
#include "texts.hpp"

namespace pyqsm {
namespace {

// Every name error is a ValueError that starts with the name's index, e.g. "names[3] is empty".
[[noreturn]] void refuse_name(std::size_t at, const std::string& what) {
  throw py::value_error("names[" + std::to_string(at) + "] " + what);
}

// n names on the rules of a names file: none empty or repeated, none longer
// than driver::max_name_bytes in UTF-8, no control character.
std::vector<std::string> names_of(const py::object& given, std::int32_t n) {
  // None gives an empty list, which is passed on to run_in_memory as it is.
  if (given.is_none()) return {};
  // A str is a sequence too, of its characters.
  if (py::isinstance<py::str>(given) || py::isinstance<py::bytes>(given) || !py::isinstance<py::sequence>(given)) {
    throw py::type_error("names must be a sequence of str, not " +
                         std::string(py::str(given.get_type().attr("__name__"))));
  }
  const auto sequence = py::reinterpret_borrow<py::sequence>(given);
  // The count must equal the order of Z, and it is checked before any single name is looked at.
  if (sequence.size() != static_cast<std::size_t>(n)) {
    throw py::value_error("names holds " + std::to_string(sequence.size()) + " names for the " + std::to_string(n) +
                          " molecules of Z");
  }
  std::vector<std::string> names;
  std::unordered_map<std::string, std::size_t> first_at;
  for (std::size_t at = 0; at < sequence.size(); ++at) {
    const py::object item = sequence[at];
    if (!py::isinstance<py::str>(item)) {
      throw py::type_error("names[" + std::to_string(at) + "] must be str, not " +
                           std::string(py::str(item.get_type().attr("__name__"))));
    }
    // The name is counted and checked as UTF-8 bytes; a surrogate-escaped str gives back the bytes
    // it was decoded from.
    std::string name = text_bytes(item);
    if (name.empty()) refuse_name(at, "is empty");
    if (name.size() > driver::max_name_bytes) {
      refuse_name(at, "is longer than " + std::to_string(driver::max_name_bytes) + " bytes in UTF-8");
    }
    if (const std::string problem = textio::name_character_problem(name); !problem.empty()) {
      refuse_name(at, "holds " + problem);
    }
    // try_emplace keeps the index of a name's first use, so a repeat at 5 of the name at 2 reads
    // "names[5] repeats names[2], 'x'".
    if (const auto [seen, added] = first_at.try_emplace(name, at); !added) {
      refuse_name(at, "repeats names[" + std::to_string(seen->second) + "], " + std::string(py::repr(item)));
    }
    names.push_back(std::move(name));
  }
  return names;
}

}  // namespace

py::object summary(const py::object& z, const py::object& names, const py::object& title) {
  // Z is read and checked before the names and the title, so a bad Z is reported first; its order
  // fixes how many names are needed.
  const MatrixIn in(z, "Z");
  std::vector<std::string> given = names_of(names, in.order());
  if (!title.is_none() && !py::isinstance<py::str>(title)) {
    throw py::type_error("title must be str, not " + std::string(py::str(title.get_type().attr("__name__"))));
  }
  // An absent title becomes an empty title line.
  const std::string title_line = title.is_none() ? std::string() : title_bytes(title);
  driver::RunRecord record;
  std::string printed;
  {
    CoreCall call;
    record = driver::run_in_memory(in.order(), in.triangle(), std::move(given), title_line, &summary::write_page);
    printed = std::move(call.out);
  }
  // Console text the run printed becomes one RuntimeWarning; a run that printed nothing warns of
  // nothing.
  if (!printed.empty()) warn_printed(printed);
  // Status 0, two empty str and an empty list go to run_result, as this run writes no file,
  // together with the record and Z as a square.
  return run_result(0, text_str(""), text_str(""), py::list(), record, in.square());
}

}  // namespace pyqsm
