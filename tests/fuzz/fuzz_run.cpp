// Fuzz target of the whole run: arbitrary label, input matrix and names files, older output files, file faults,
// options, links planted at the outputs' names.
//
// Input layout:
//   byte 0       flags: bit 0 an older report file exists, bit 1 an older index
//                file exists, bit 2 a file fault is injected (bytes 1 to 3
//                follow), bit 3 the largest order is 152 instead of 12, bit 4
//                the run has options (one more byte follows), bit 5 a link is
//                planted (one more byte follows)
//   bytes 1-3    with bit 2 only: the kind of file call, which call of that kind
//                fails first (1..32) with how many after it (1..3), the error code
//   1 byte       with bit 4 only: bit 0 --csv, bit 1 --npy, bit 2 --check, bit 3
//                --names (a names file follows: 2 bytes of its length K,
//                little-endian, then K bytes), bit 4 the names file has the
//                report's name instead of names.txt, bit 5 it is not written,
//                bit 6 --html
//   1 byte       with bit 5 only: a symbolic link at the name of an output
//                (bits 0-2: which, in the run's order: report, index, then
//                the exports) to a file of the run (bits 3-5: which, in the
//                run's order: label file, input matrix file, names file when
//                there is one, then the outputs), through a second link when
//                bit 6 is set; a dangling link when that file does not exist
//                yet. No link is planted at a name where a file stands, nor
//                to the output's own name.
//   2 bytes      length L of the label file, little-endian
//   L bytes      the label file; the rest is the input matrix file
// An input without bits 4 and 5 is a run without options, as before options existed.
// Each run happens in-process in a private folder, with the console captured;
// the process works in that folder from the start, so every path given to the
// fuzzer (corpus, artifact prefix) must be absolute.
// A run with a fault is compared with the same run without it, which must end
// at the same point or later, having written a superset of what the faulty
// run wrote. A check is also compared with the run it speaks for.
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "diagnostics/runend.hpp"
#include "driver/names.hpp"
#include "driver/options.hpp"
#include "driver/run.hpp"
#include "driver/rundata.hpp"
#include "export_reader.hpp"
#include "harness.hpp"
#include "hooks/hooks.hpp"
#include "names_model.hpp"
#include "platform/console.hpp"
#include "platform/files.hpp"
#include "summary/page.hpp"
#include "support/capture.hpp"
#include "textio/fields.hpp"

namespace {

using fuzzharness::check;
using fuzzharness::fault_found;
using fuzzharness::folder;
using fuzzharness::Tree;
using fuzzharness::write_whole;

constexpr std::string_view pause_prompt = "\r\nPress Enter to Continue.\r\n";
constexpr std::string_view completion_prompt = "Program Completed\r\nPress Enter to Continue.\r\n";
constexpr std::string_view dimension_stop_line = " Bad dimension in JADIAG\r\n";
constexpr std::string_view success_line = "  EJR Quantum Similarity Matrix Refinement ----> Success!\r\n";
// The line printed right after the report file was opened; a title echo or
// the line of N and M can hold no line end, so the search is exact.
constexpr std::string_view report_opened_line = "\r\n  Original Tri sum : ";
constexpr std::string_view check_success_start = "A run would succeed";
// The line printed once the input matrix has been read.
constexpr std::string_view read_line = "\r\n  QSM Z succesfully read!\r\n";

// What an older output file holds: more lines than a small run writes, so the
// cut at close shows.
std::string older_content() {
  std::string text;
  for (int i = 0; i < 40; ++i) text += "an older, longer file of an earlier run\r\n";
  return text;
}

struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
  Tree files;
};

struct Names {
  std::string input;
  std::string report;
  std::string index;
};

// An export the options ask for: a square matrix (R or C), the eigenvalues or
// the summary page.
struct Export {
  std::string name;
  bool matrix;
  bool npy;
  bool page = false;
};

// A symbolic link the harness planted.
struct Link {
  std::string target;
  std::string path;
};

// The files of one run and what the harness put into them.
struct Plan {
  std::optional<Names> names;  // nothing when the labels cannot be read
  driver::RunOptions options;
  std::string names_bytes;  // the names file's bytes, with options.names_file
  std::vector<Export> exports;
  std::vector<Link> links;  // an output's name led to another file of the run, maybe through a second link
};

void restore(const Tree& files, const Plan& plan) {
  fuzzharness::empty_folder();
  for (const auto& entry : files) {
    const std::string& name = entry.first;
    const auto link = std::find_if(plan.links.begin(), plan.links.end(), [&](const Link& l) { return l.path == name; });
    if (link != plan.links.end()) {
      fuzzharness::fs::create_symlink(link->target, name);
    } else {
      write_whole(name, entry.second);
    }
  }
}

std::string trimmed(const driver::Text70& field) { return std::string(textio::without_trailing_blanks(field)); }

// The composed names as the run will compose them, from the label file in
// the folder; nothing when the labels cannot be read (the run then ends there).
std::optional<Names> composed_names() {
  std::array<driver::Text70, 5> labels{};
  testsupport::Capture quiet;
  if (testsupport::run_until_end([&] { driver::readlabels(labels); })) return std::nullopt;
  return Names{trimmed(driver::makename(labels[0], labels[2], labels[1])),
               trimmed(driver::makename(labels[0], labels[3], labels[1])),
               trimmed(driver::makename(labels[0], labels[4], labels[1]))};
}

// An export is named after the output it accompanies: that name without a
// final ".txt", then the suffix.
std::string beside(const std::string& output, std::string_view suffix) {
  std::string_view stem = output;
  if (stem.ends_with(".txt")) stem.remove_suffix(4);
  return std::string(stem) + std::string(suffix);
}

// The CSV files (R, C, eigenvalues), then the .npy files, then the page.
std::vector<Export> exports_of(const Names& names, const driver::RunOptions& options) {
  std::vector<Export> exports;
  for (const bool npy : {false, true}) {
    if (!(npy ? options.npy : options.csv)) continue;
    const std::string_view extension = npy ? ".npy" : ".csv";
    exports.push_back({beside(names.report, extension), true, npy});
    exports.push_back({beside(names.index, extension), true, npy});
    exports.push_back({beside(names.report, "_eigenvalues" + std::string(extension)), false, npy});
  }
  if (options.html != nullptr) exports.push_back({beside(names.report, ".html"), false, false, true});
  return exports;
}

// A name the system takes as it stands: a zero byte would end it early.
bool usable(const std::string& name) { return !name.empty() && name.find('\0') == std::string::npos; }

Outcome whole_run(const driver::RunOptions& options) {
  Outcome got;
  platform::capture_console(&got.out, &got.err);
  got.status = diagnostics::run_guarded([&] { driver::run(options); });
  platform::capture_console(nullptr, nullptr);
  platform::clear_file_fault();
  got.files = folder();
  return got;
}

std::string_view first_line(std::string_view text) { return text.substr(0, text.find("\r\n")); }

// Whether the run ended with a diagnostic that names this unit after its open
// succeeded: a refused name (102), a refused open or a coinciding name end the
// run before the file exists.
bool failed_while_open(std::string_view err, int unit) {
  const std::string_view diag = first_line(err);
  if (!diag.ends_with("unit=" + std::to_string(unit) + ").")) return false;
  if (diag.starts_with("The value of the FILE specifier in an OPEN statement is invalid")) return false;
  if (diag.find("names the file of unit=") != std::string_view::npos) return false;
  return diag.find("(open, errno=") == std::string_view::npos &&
         diag.find("(system call=open, errno=") == std::string_view::npos;
}

// Whether the diagnostic names a file without channel number (an export, the
// names file): "(..., file=NAME)." or "Permission denied (file=NAME).".
bool names_file_of(std::string_view diag, std::string_view name) {
  return diag.ends_with("file=" + std::string(name) + ").");
}

bool failed_in_export(std::string_view err, const std::vector<Export>& exports) {
  return std::any_of(exports.begin(), exports.end(),
                     [&](const Export& e) { return names_file_of(first_line(err), e.name); });
}

// Whether the run ended on its names file: unreadable, invalid, or an output
// named like it.
bool failed_on_names_file(std::string_view err, const std::string& path) {
  const std::string_view diag = first_line(err);
  return diag.starts_with("The names file ") || names_file_of(diag, path) ||
         diag.ends_with("as the names file " + path + "; it would be overwritten.");
}

std::size_t line_count(std::string_view text) {
  std::size_t lines = 0;
  for (std::size_t at = text.find("\r\n"); at != std::string_view::npos; at = text.find("\r\n", at + 2)) ++lines;
  return lines;
}

// Every line whole and ended by CR LF, and no CR or LF inside a line.
bool whole_lines(std::string_view text) {
  if (text.empty()) return true;
  if (!text.ends_with("\r\n")) return false;
  std::size_t breaks = 0;
  for (char c : text) breaks += (c == '\r' || c == '\n') ? 1 : 0;
  return breaks == 2 * line_count(text);
}

std::optional<std::string> file_in(const Tree& files, const std::string& name) {
  const auto it = files.find(name);
  if (it == files.end()) return std::nullopt;
  return it->second;
}

// N as the run echoed it: the console's second line, after the title echo of
// 81 characters, holds N and M.
std::size_t echoed_order(std::string_view out) {
  check(out.size() > 83 && out.substr(81, 2) == "\r\n", "the title echo is not one line of 81 characters");
  std::string_view dims = out.substr(83);
  dims.remove_prefix(std::min(dims.find_first_not_of(' '), dims.size()));
  std::size_t n = 0;
  const std::from_chars_result read = std::from_chars(dims.data(), dims.data() + dims.size(), n);
  check(read.ec == std::errc{} && n >= 1, "no order N >= 1 on the line of N and M of a successful run");
  return n;
}

// A square matrix export of order n in CSV: a header row of an empty cell and
// the names, then one row per molecule led by its name.
std::vector<double> csv_matrix(std::string_view file, const std::vector<std::string>& names) {
  const std::size_t n = names.size();
  const auto lines = exportreader::csv_lines(file);
  check(lines && lines->size() == n + 1, "a matrix CSV without N+1 whole lines");
  std::vector<double> values;
  for (std::size_t row = 0; row <= n; ++row) {
    const auto fields = exportreader::csv_fields((*lines)[row]);
    check(fields && fields->size() == n + 1, "a matrix CSV row without N+1 fields");
    if (row == 0) {
      check((*fields)[0].empty() && std::equal(names.begin(), names.end(), fields->begin() + 1),
            "the header of a matrix CSV is not an empty cell and the names");
      continue;
    }
    check((*fields)[0] == names[row - 1], "a matrix CSV row not led by its molecule's name");
    for (std::size_t j = 1; j <= n; ++j) {
      const std::optional<double> x = exportreader::csv_value((*fields)[j]);
      check(x.has_value(), "a matrix CSV value that reads as no number");
      values.push_back(*x);
    }
  }
  return values;
}

std::vector<double> csv_eigenvalues(std::string_view file, std::size_t n) {
  const auto lines = exportreader::csv_lines(file);
  check(lines && lines->size() == n + 1 && (*lines)[0] == "index,eigenvalue",
        "an eigenvalue CSV without its header and N rows");
  std::vector<double> values;
  for (std::size_t row = 1; row <= n; ++row) {
    const auto fields = exportreader::csv_fields((*lines)[row]);
    check(fields && fields->size() == 2 && (*fields)[0] == std::to_string(row),
          "an eigenvalue CSV row not \"i,value\"");
    const std::optional<double> x = exportreader::csv_value((*fields)[1]);
    check(x.has_value(), "an eigenvalue that reads as no number");
    values.push_back(*x);
  }
  return values;
}

std::size_t occurrences(std::string_view text, std::string_view part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string_view::npos; at = text.find(part, at + part.size())) ++count;
  return count;
}

// The elements the page writes itself. Every '<' of the page opens or closes
// one of them, so text from the title, the file names or the molecule names,
// which the fuzzer chooses, never reaches the page as markup.
constexpr std::string_view page_elements =
    " html head meta title style body h1 h2 h3 p sub a section table caption tr th td div ul li span svg g text line "
    "rect circle path polyline image defs linearGradient stop ";

bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Each tag names an element of the page and keeps its attribute values whole
// (an even number of quotes); each '&' begins one of the escapes of markup.
void check_markup(std::string_view page) {
  for (std::size_t at = page.find('<'); at != std::string_view::npos; at = page.find('<', at + 1)) {
    std::size_t name_start = at + 1;
    if (page.substr(at, 10) == "<!DOCTYPE ") {
      check(at == 0, "a doctype that does not open the page");
      name_start = at + 10;
    } else if (name_start < page.size() && page[name_start] == '/') {
      ++name_start;
    }
    std::size_t name_end = name_start;
    while (name_end < page.size() && (is_letter(page[name_end]) || is_digit(page[name_end]))) ++name_end;
    const std::string_view name = page.substr(name_start, name_end - name_start);
    check(!name.empty() && page_elements.find(" " + std::string(name) + " ") != std::string_view::npos,
          "a '<' of the page that does not begin a tag of the page's elements");
    const std::size_t close = page.find('>', name_end);
    check(
        close != std::string_view::npos && page.substr(name_end, close - name_end).find('<') == std::string_view::npos,
        "a tag of the page without its '>'");
    check(occurrences(page.substr(name_end, close - name_end), "\"") % 2 == 0,
          "a tag of the page with an odd number of quotes");
  }
  static constexpr std::string_view escapes[] = {"&amp;", "&lt;", "&gt;", "&quot;", "&#39;"};
  for (std::size_t at = page.find('&'); at != std::string_view::npos; at = page.find('&', at + 1)) {
    check(std::any_of(std::begin(escapes), std::end(escapes),
                      [&](std::string_view e) { return page.substr(at).starts_with(e); }),
          "a '&' of the page that begins none of the escapes of markup");
  }
}

// The page of a successful run is whole and loads nothing.
void check_page(std::string_view page) {
  check(page.starts_with("<!DOCTYPE html>\n") && page.ends_with("</html>\n"),
        "the page does not begin with its doctype or does not end with </html>");
  check(occurrences(page, "<svg") == occurrences(page, "</svg>"), "the page opens and closes <svg> unequally often");
  check(page.find("<script") == std::string_view::npos, "the page holds a script");
  check_markup(page);
}

// Each export of a successful run is there and complete; the CSV and .npy
// files of one result hold the same values, and the square matrices are
// symmetric, as the packed triangles they come from.
void check_exports(const Outcome& got, const Plan& plan) {
  const std::size_t n = echoed_order(got.out);
  std::vector<std::string> names;
  if (plan.options.names_file) {
    const namesmodel::Expected expected = namesmodel::model(plan.names_bytes, n);
    check(expected.fault_line == 0, "a run succeeded with a names file the model refuses");
    names = expected.names;
  } else {
    for (std::size_t i = 1; i <= n; ++i) names.push_back(std::to_string(i));
  }
  std::vector<std::vector<double>> read;
  for (const Export& e : plan.exports) {
    const std::optional<std::string> file = file_in(got.files, e.name);
    check(file.has_value(), "an export of a successful run is missing");
    if (e.page) {
      check_page(*file);
      continue;
    }
    if (e.npy) {
      const std::string side = std::to_string(n);
      const auto values = exportreader::npy_values(*file, e.matrix ? "(" + side + ", " + side + ")" : "(" + side + ",)",
                                                   e.matrix ? n * n : n);
      check(values.has_value(), "an .npy export without the header of its shape or with another length");
      read.push_back(*values);
    } else {
      read.push_back(e.matrix ? csv_matrix(*file, names) : csv_eigenvalues(*file, n));
    }
    const std::vector<double>& values = read.back();
    for (std::size_t i = 0; e.matrix && i < n; ++i) {
      for (std::size_t j = 0; j < i; ++j) {
        check(exportreader::same_value(values[i * n + j], values[j * n + i]), "an exported matrix is not symmetric");
      }
    }
  }
  // With both formats the CSV files come first, in the same order as the .npy files.
  if (plan.options.csv && plan.options.npy) {
    const std::size_t half = read.size() / 2;
    for (std::size_t k = 0; k < half; ++k) {
      check(std::equal(read[k].begin(), read[k].end(), read[k + half].begin(), read[k + half].end(),
                       exportreader::same_value),
            "a CSV export and its .npy export hold different values");
    }
  }
}

// The files a run may write: the report, the index file and the exports.
std::vector<std::string> outputs_of(const Plan& plan) {
  std::vector<std::string> outputs;
  if (!plan.names) return outputs;
  outputs = {plan.names->report, plan.names->index};
  for (const Export& e : plan.exports) outputs.push_back(e.name);
  return outputs;
}

bool is_output(const Plan& plan, const std::string& name) {
  const std::vector<std::string> outputs = outputs_of(plan);
  return std::find(outputs.begin(), outputs.end(), name) != outputs.end();
}

// A run without an injected fault.
void check_run(const Outcome& got, const Tree& before, const Plan& plan) {
  check(got.status == 0 || got.status == 4 || got.status == 8 || got.status == 12, "status outside 0, 4, 8, 12");
  check(got.err.ends_with(completion_prompt), "standard error does not end with the completion prompt");
  const std::string_view ending(got.err.data(), got.err.size() - completion_prompt.size());
  const bool success = got.out.ends_with(success_line);
  const bool dimension_stop = ending == dimension_stop_line;
  if (success) {
    check(got.status == 0, "the success line and a nonzero status");
    check(ending == pause_prompt, "a successful run with more than the pause prompt before the completion prompt");
  } else if (!dimension_stop) {
    check(got.status != 0, "a run ended early with status 0");
    // The pause prompt begins with an empty line; a diagnostic never does.
    check(!ending.empty() && !ending.starts_with("\r\n"),
          "a failed run without a diagnostic, or with the pause prompt");
  }

  // Files: what was there before is kept, apart from the outputs, and the
  // outputs exist exactly when the run opened them.
  for (const auto& [name, bytes] : got.files) {
    if (!is_output(plan, name))
      check(file_in(before, name) == bytes, "a file other than an output was created or changed");
  }
  for (const auto& [name, bytes] : before) {
    check(got.files.contains(name), "a file was removed");
  }
  // The names are read before any output is opened.
  const bool names_failed = plan.options.names_file && failed_on_names_file(got.err, *plan.options.names_file);
  if (names_failed) check(got.files == before, "a run that failed on its names file created or changed a file");
  // A planted link makes an output's name reach another file of the run:
  // once the input is read and the names fit, the run refuses the names
  // before it writes anything.
  if (!plan.links.empty() && got.out.find(read_line) != std::string::npos && !names_failed) {
    const std::string_view diag = first_line(ending);
    const bool coinciding = diag.find("names the file of unit=") != std::string_view::npos ||
                            (diag.starts_with("The output file ") && diag.ends_with("; it would be overwritten."));
    check(coinciding && got.status == 8, "a run went past names that a planted link makes coincide");
    check(got.files == before, "a run refused for coinciding names created or changed a file");
  }
  if (!plan.names) return;
  const Names& names = *plan.names;
  const bool report_opened = got.out.find(report_opened_line) != std::string::npos;
  const bool index_opened = success || failed_while_open(got.err, 333) || failed_in_export(got.err, plan.exports);
  const auto report = file_in(got.files, names.report);
  const auto index = file_in(got.files, names.index);
  if (!report_opened) check(report == file_in(before, names.report), "a report the run did not open changed");
  if (!index_opened) check(index == file_in(before, names.index), "an index file the run did not open changed");
  if (report_opened)
    check(report.has_value() && whole_lines(*report), "the report is missing or ends in a partial line");
  if (index_opened)
    check(index.has_value() && whole_lines(*index), "the index file is missing or ends in a partial line");
  if (report_opened && index_opened) check(line_count(*report) == 9, "an index file beside a report without 9 lines");
  // The exports follow the index file.
  for (const Export& e : plan.exports) {
    if (!index_opened)
      check(file_in(got.files, e.name) == file_in(before, e.name), "an export came before the index file");
  }
  if (success) {
    check(line_count(*index) == 3, "a successful run's index file does not have 3 lines");
    check(report->substr(0, 82) == index->substr(0, 82) && report->size() >= 82 && (*report)[80] == '\r',
          "the title lines of the outputs differ or are not 80 characters");
    check(got.out.substr(0, 81) == " " + report->substr(0, 80), "the title echo differs from the title line");
    if (!plan.exports.empty()) check_exports(got, plan);
  }
  if (dimension_stop) {
    check(report_opened && line_count(*report) == 6 && !index_opened,
          "the dimension stop with a report not of 6 lines");
  }
}

// A line of the check as it shows it: each C0 control character and DEL as
// "\xHH", and both bytes of a C1 control's UTF-8 form (C2 80 to C2 9F) so.
std::string shown(std::string_view line) {
  static constexpr char hex[] = "0123456789ABCDEF";
  const auto byte = [&](std::size_t i) { return i < line.size() ? static_cast<unsigned char>(line[i]) : 0u; };
  std::string text;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const bool c1_lead = byte(i) == 0xC2 && byte(i + 1) >= 0x80 && byte(i + 1) <= 0x9F;
    const bool c1_tail = i > 0 && byte(i - 1) == 0xC2 && byte(i) >= 0x80 && byte(i) <= 0x9F;
    if (byte(i) < 0x20 || byte(i) == 0x7F || c1_lead || c1_tail) {
      text += "\\x";
      text += hex[byte(i) >> 4];
      text += hex[byte(i) & 15];
    } else {
      text += line[i];
    }
  }
  return text;
}

// The line of a check that lists the outputs of the run, in the run's order:
// the report, the index file, the exports, the page last.
std::string listed_outputs(const Plan& plan) {
  const std::vector<std::string> outputs = outputs_of(plan);
  std::string line = "A run would write " + outputs[0] + " and " + outputs[1];
  for (std::size_t k = 2; k < outputs.size(); ++k) line += ", " + outputs[k];
  return shown(line + ".");
}

// A check without an injected fault: no prompt, no file touched, and either
// the verdict that a run would succeed or what ended it. A check that ends
// so, or with the dimension stop, has listed the run's outputs first.
void check_check(const Outcome& got, const Tree& before, const Plan& plan) {
  check(got.status == 0 || got.status == 4 || got.status == 8 || got.status == 12, "status outside 0, 4, 8, 12");
  // A diagnostic may show an input record holding any text, so only the
  // prompts' places are looked at: the pause first, the completion last.
  check(!got.err.starts_with(pause_prompt) && !got.err.ends_with(completion_prompt), "a check showed a prompt");
  check(got.files == before, "a check created, removed or changed a file");
  check(got.err.empty() || got.err.ends_with("\r\n"), "a check's diagnostic ends in a partial line");
  if (plan.names && (got.err.empty() || got.err == dimension_stop_line)) {
    const std::string line_end(platform::text_line_end());
    check(got.out.find(line_end + listed_outputs(plan) + line_end) != std::string::npos,
          "a check did not list the run's outputs, or not in the run's order");
  }
  if (!got.err.empty()) {
    check(got.status != 0 || got.err == dimension_stop_line, "a check ended by a diagnostic with status 0");
    return;
  }
  const std::string_view line_end = platform::text_line_end();
  check(got.status == 0 && got.out.ends_with(line_end),
        "a check that ended without a diagnostic, status 0 and a last line");
  const std::string_view out(got.out.data(), got.out.size() - line_end.size());
  const std::size_t last = out.rfind(line_end);
  check(out.substr(last == std::string_view::npos ? 0 : last + line_end.size()).starts_with(check_success_start),
        "a check without a diagnostic does not end with the verdict that a run would succeed");
}

// A check's diagnostic is the run's, followed by lines in plain words: at
// least one that names the unit of the diagnostic with its file, none after
// a diagnostic that names its file itself.
bool same_diagnostic(std::string_view checked, std::string_view ending) {
  if (!checked.starts_with(ending)) return false;
  const std::string_view notes = checked.substr(ending.size());
  const std::string_view diag = first_line(ending);
  // A diagnostic of a channel ends with its unit; one that names a file may
  // hold a unit inside that name ("the label file Labelstaff_6.txt (unit=304)").
  const std::size_t unit = diag.rfind("(unit=");
  if (unit == std::string_view::npos || !diag.ends_with(").")) return notes.empty();
  const std::string number(diag.substr(unit + 6, diag.size() - 2 - unit - 6));
  if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos) return notes.empty();
  return notes.ends_with("\r\n") && (notes.find("Unit " + number + " is ") != std::string_view::npos ||
                                     notes.find(" (unit " + number + ")") != std::string_view::npos);
}

// The check speaks for the run with the same options: where the run succeeds
// the check says so, and where the run ends on its input the check ends with
// the same diagnostic and status. Only a system's refusal to open an output,
// which a check cannot foresee without writing, lets them part, and a missing
// input file, which a run creates and a check never does.
void check_agrees(const Outcome& checked, const Outcome& run, const Tree& before, const Plan& plan) {
  const std::string_view ending(run.err.data(), run.err.size() - completion_prompt.size());
  if (run.out.ends_with(success_line)) {
    check(checked.status == 0 && checked.err.empty(), "a check did not say that a successful run would succeed");
    return;
  }
  if (ending == dimension_stop_line) {
    check(checked.err == ending && checked.status == run.status, "a check did not see the run's dimension stop");
    return;
  }
  const std::string_view diag = first_line(ending);
  const bool opens_output =
      diag.ends_with("unit=777).") || diag.ends_with("unit=333).") || failed_in_export(ending, plan.exports);
  const bool system_refusal = diag.find("(open, errno=") != std::string_view::npos ||
                              diag.find("(system call=open, errno=") != std::string_view::npos ||
                              diag.starts_with("Permission denied (");
  if (opens_output && system_refusal) {
    check(checked.err.empty() || checked.err == dimension_stop_line,
          "a check ended with a diagnostic where the run passed its input and could not open an output");
    return;
  }
  if (plan.names && usable(plan.names->input) && !before.contains(plan.names->input)) return;
  if (!same_diagnostic(checked.err, ending) || checked.status != run.status) {
    std::fprintf(stderr, "the check ended with status %d:\n%sthe run with status %d:\n%s", checked.status,
                 checked.err.c_str(), run.status, std::string(ending).c_str());
    fault_found("a check ended otherwise than the run it speaks for");
  }
}

// An output of a faulty run: as it was before, or the bytes that reached it
// are the clean run's first ones and the file is cut behind them; when the cut
// failed too, the older content stays behind them.
void check_faulty_output(const std::string& name, const std::optional<std::string>& now,
                         const std::optional<std::string>& was, const std::optional<std::string>& full) {
  if (now == was) return;
  check(now.has_value() && full.has_value(), "a faulty run removed an output or wrote one the clean run did not");
  if (full->starts_with(*now)) return;
  const std::size_t same = static_cast<std::size_t>(
      std::mismatch(now->begin(), now->begin() + static_cast<std::ptrdiff_t>(std::min(now->size(), full->size())),
                    full->begin())
          .first -
      now->begin());
  const std::string_view older = was ? std::string_view(*was).substr(std::min(same, was->size())) : "";
  if (std::string_view(*now).substr(same) != older) {
    std::fprintf(stderr, "%s: %zu bytes, the clean run's %zu, %zu before the run, the first %zu alike\n", name.c_str(),
                 now->size(), full->size(), was ? was->size() : 0, same);
    fault_found("an output of a faulty run is not the clean run's first bytes over the older content");
  }
}

// The same run with a fault: it ends at the same point or earlier, with a
// file diagnostic, and what it wrote is what the run without the fault wrote
// up to that point. A check with a fault still writes nothing.
void check_faulty(const Outcome& got, const Outcome& clean, const Tree& before, const Plan& plan, int code) {
  if (plan.options.check) {
    check(got.files == before, "a check with a file fault created, removed or changed a file");
  } else {
    check(got.err.ends_with(completion_prompt), "standard error does not end with the completion prompt");
  }
  if (got.status == clean.status && got.out == clean.out && got.err == clean.err && got.files == clean.files) return;
  // A failure while the report is closed after the dimension stop follows the stop's line.
  std::string_view diag = got.err;
  if (diag.starts_with(dimension_stop_line)) diag.remove_prefix(dimension_stop_line.size());
  diag = first_line(diag);
  // An interrupted call is repeated, or lost nothing; only the status query of
  // an open has no repetition.
  if (code == EINTR)
    check(diag.find("(open, errno=4, ") != std::string_view::npos, "an interrupted call changed the run");
  check(got.status == 12, "a file fault without status 12");
  const bool file_diag = diag.find(", errno=") != std::string_view::npos || diag.starts_with("Permission denied (") ||
                         diag.starts_with("An I/O error was detected");
  check(file_diag, "a file fault without a diagnostic 22");
  check(clean.out.starts_with(got.out), "the console of a faulty run is not a prefix of the clean run's");
  for (const auto& [name, bytes] : got.files) {
    check(clean.files.contains(name) || before.contains(name), "a faulty run created a file the clean run did not");
  }
  for (const std::string& name : outputs_of(plan)) {
    check_faulty_output(name, file_in(got.files, name), file_in(before, name), file_in(clean.files, name));
  }
  for (const auto& [name, bytes] : before) {
    if (!is_output(plan, name)) check(file_in(got.files, name) == bytes, "a faulty run changed an input");
  }
}

// The label file may name files only in this folder: a slash inside a quoted
// label would put a directory into the names.
bool stays_in_folder(std::string_view labels) {
  const std::size_t quote = labels.find_first_of("'\"");
  return quote == std::string_view::npos || labels.find('/', quote) == std::string_view::npos;
}

// A block of the input: 2 bytes of its length, little-endian, then that many
// bytes, or fewer when the input ends first; nothing without the length.
std::optional<std::string_view> take_block(std::string_view& input) {
  if (input.size() < 2) return std::nullopt;
  const std::size_t size = std::min<std::size_t>(
      static_cast<unsigned char>(input[0]) + 256u * static_cast<unsigned char>(input[1]), input.size() - 2);
  const std::string_view block = input.substr(2, size);
  input.remove_prefix(2 + size);
  return block;
}

// The options byte and, with --names, the names file's block, taken from input.
std::optional<Plan> options_of(unsigned char bits, std::string_view& input) {
  Plan plan;
  plan.options.csv = (bits & 1) != 0;
  plan.options.npy = (bits & 2) != 0;
  plan.options.check = (bits & 4) != 0;
  if ((bits & 64) != 0) plan.options.html = &summary::write_page;
  if ((bits & 8) != 0) {
    const std::optional<std::string_view> names_file = take_block(input);
    if (!names_file) return std::nullopt;
    plan.names_bytes = *names_file;
    plan.options.names_file = "names.txt";
  }
  return plan;
}

// The files of the run by name, in the run's order: what it reads, then what it writes.
std::vector<std::string> files_of(const Plan& plan) {
  std::vector<std::string> files{std::string(driver::label_file_name), plan.names->input};
  if (plan.options.names_file) files.push_back(*plan.options.names_file);
  const std::vector<std::string> outputs = outputs_of(plan);
  files.insert(files.end(), outputs.begin(), outputs.end());
  return files;
}

// The link the bits ask for, when it can be planted (see the input layout).
void plant_link(Plan& plan, const Tree& files, unsigned char bits) {
  const std::vector<std::string> outputs = outputs_of(plan);
  const std::vector<std::string> targets = files_of(plan);
  const std::string& path = outputs[(bits & 7u) % outputs.size()];
  const std::string& target = targets[((bits >> 3) & 7u) % targets.size()];
  if (!usable(path) || !usable(target) || path == target || files.contains(path)) return;
  constexpr std::string_view via = "second-link";
  const bool chained = (bits & 64) != 0 && !files.contains(std::string(via)) &&
                       std::find(targets.begin(), targets.end(), via) == targets.end();
  if (chained) {
    plan.links.push_back({target, std::string(via)});
    plan.links.push_back({std::string(via), path});
  } else {
    plan.links.push_back({target, path});
  }
  for (const Link& link : plan.links) fuzzharness::fs::create_symlink(link.target, link.path);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzharness::enter_private_folder("/tmp/qsm-fuzz-run-XXXXXX");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  if (input.empty()) return -1;
  const auto flags = static_cast<unsigned char>(input[0]);
  input.remove_prefix(1);
  struct Fault {
    platform::FileCall call;
    int nth;
    int repeat;
    int code;
  };
  std::optional<Fault> fault;
  if ((flags & 4) != 0) {
    if (input.size() < 3) return -1;
    static constexpr platform::FileCall calls[] = {
        platform::FileCall::any,      platform::FileCall::open,  platform::FileCall::read,  platform::FileCall::write,
        platform::FileCall::truncate, platform::FileCall::close, platform::FileCall::rename};
    static constexpr int codes[] = {ENOSPC, EIO, EACCES, EINTR, EROFS, EFBIG, 4000};
    const auto which = static_cast<unsigned char>(input[1]);
    fault = Fault{calls[static_cast<unsigned char>(input[0]) % 7], 1 + which % 32, 1 + which / 32 % 3,
                  codes[static_cast<unsigned char>(input[2]) % 7]};
    input.remove_prefix(3);
  }
  unsigned char option_bits = 0;
  if ((flags & 16) != 0) {
    if (input.empty()) return -1;
    option_bits = static_cast<unsigned char>(input[0]);
    input.remove_prefix(1);
  }
  std::optional<unsigned char> link_bits;
  if ((flags & 32) != 0) {
    if (input.empty()) return -1;
    link_bits = static_cast<unsigned char>(input[0]);
    input.remove_prefix(1);
  }
  std::optional<Plan> plan = options_of(option_bits, input);
  if (!plan) return -1;
  const std::optional<std::string_view> labels = take_block(input);
  if (!labels || !stays_in_folder(*labels)) return -1;
  const std::string_view matrix = input;
  driver::set_order_limit_for_tests((flags & 8) != 0 ? 152 : 12);

  fuzzharness::empty_folder();
  platform::clear_file_fault();
  const std::string label_file(driver::label_file_name);
  write_whole(label_file, *labels);
  plan->names = composed_names();
  if (plan->names) {
    const Names& names = *plan->names;
    if (usable(names.input) && names.input != label_file) write_whole(names.input, matrix);
    if (plan->options.names_file && (option_bits & 16) != 0 && usable(names.report)) {
      plan->options.names_file = names.report;
    }
    plan->exports = exports_of(names, plan->options);
  }
  // A name that coincides with a file already made keeps that file's bytes.
  Tree files = folder();
  const auto add_file = [&](const std::string& name, bool wanted, std::string_view bytes) {
    if (!wanted || !usable(name) || files.contains(name)) return;
    write_whole(name, bytes);
    files[name] = bytes;
  };
  if (plan->options.names_file) add_file(*plan->options.names_file, (option_bits & 32) == 0, plan->names_bytes);
  if (plan->names) {
    add_file(plan->names->report, (flags & 1) != 0, older_content());
    add_file(plan->names->index, (flags & 2) != 0, older_content());
    if (link_bits) plant_link(*plan, files, *link_bits);
  }
  const Tree before = folder();

  const Outcome clean = whole_run(plan->options);
  if (plan->options.check) {
    check_check(clean, before, *plan);
    restore(before, *plan);
    driver::RunOptions as_run = plan->options;
    as_run.check = false;
    const Outcome run = whole_run(as_run);
    check_run(run, before, *plan);
    check_agrees(clean, run, before, *plan);
  } else {
    check_run(clean, before, *plan);
  }
  if (fault && plan->names) {
    restore(before, *plan);
    platform::inject_file_fault(fault->call, fault->nth, fault->code, fault->repeat);
    const Outcome faulty = whole_run(plan->options);
    check_faulty(faulty, clean, before, *plan, fault->code);
  }
  return 0;
}
