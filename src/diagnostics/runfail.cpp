// The diagnostic catalogue and the letter-case rule of its inserts.
#include "diagnostics/runfail.hpp"

#include <array>
#include <utility>

#include "diagnostics/runend.hpp"
#include "diagnostics/visible.hpp"
#include "platform/console.hpp"

namespace diagnostics {
namespace {

struct Entry {
  Diag diag;
  int level;
  std::string_view text;  // {channel}, {value}, {char}, {operation}, {code}, {reason} are inserts
  bool show_record;
};

// Texts exactly as the users' scripts know them, odd spacing before "is" included.
// Row i is diagnostic i (checked below), so an entry is found by its number.
constexpr std::array<Entry, static_cast<std::size_t>(Diag::count)> catalogue{{
    {Diag::endfile, 12, "An endfile record was detected in a READ statement (unit={channel}).", false},
    {Diag::io_system, 12, "{reason} ({operation}, errno={code}, unit={channel}).", false},
    {Diag::io_lowlevel, 12, "{reason} ({operation}, errno={code}, unit={channel}).", false},
    {Diag::io_buffered, 12, "An I/O error was detected (C library={operation}, unit={channel}).", false},
    {Diag::io_nomessage, 12, "An I/O error was detected (system call={operation}, errno={code}, unit={channel}).",
     false},
    {Diag::permission, 12, "Permission denied (unit={channel}).", false},
    {Diag::bad_file_name, 8, "The value of the FILE specifier in an OPEN statement is invalid (unit={channel}).",
     false},
    {Diag::integer_range, 8, "Integer*1, integer*2 or integer*4 number ({value})is out of range (unit={channel}).",
     false},
    {Diag::bad_character, 4, "Invalid decimal character {char} was detected (unit={channel}).", true},
    {Diag::real_range, 8, "Real number ({value})is out of range (unit={channel}).", false},
    {Diag::repeat_for_text, 8,
     "The LIST-DIRECTED input data for a character type list item must be a character constant "
     "(unit={channel}).",
     true},
    {Diag::text_for_number, 4,
     "A LIST-DIRECTED input data item for a non-character list item is a character constant "
     "(unit={channel}).",
     false},
    {Diag::complex_for_number, 8,
     "An invalid complex constant was detected in LIST-DIRECTED or NAMELIST input data (unit={channel}).", true},
    {Diag::bad_repeat, 8,
     "The invalid REPEAT count was detected in LIST-DIRECTED or NAMELIST input data (unit={channel}).", true},
    {Diag::order_too_large, 8, "Matrix order ({value}) is above the largest order {limit} (unit={channel}).", false},
    {Diag::count_too_large, 8,
     "Pair count ({value}) is above the {limit} entries the matrix list can hold (unit={channel}).", false},
    {Diag::index_out_of_range, 8, "Pair index ({value}) is outside the matrix entries 1 to {limit} (unit={channel}).",
     false},
    {Diag::same_file, 8,
     "The FILE specifier names the file of unit={other} again; it would be overwritten (unit={channel}).", false},
    {Diag::io_file, 12, "{reason} ({operation}, errno={code}, file={file}).", false},
    {Diag::io_file_nomessage, 12, "An I/O error was detected (system call={operation}, errno={code}, file={file}).",
     false},
    {Diag::permission_file, 12, "Permission denied (file={file}).", false},
    {Diag::names_invalid, 8, "The names file {file}, line {line}: {problem}.", false},
    {Diag::same_file_output, 8, "The output file {file} names the same file as {problem}; it would be overwritten.",
     false},
    {Diag::input_invalid, 8, "The input file {file}, line {line}, column {column}: {problem}.", false},
    {Diag::input_unusable, 8, "The input file {file}: {problem}.", false},
}};

// A row left out shifts the rows after it or leaves the last ones empty.
constexpr bool every_diagnostic_in_its_row() {
  for (std::size_t i = 0; i < catalogue.size(); ++i) {
    if (static_cast<std::size_t>(catalogue[i].diag) != i || catalogue[i].text.empty()) return false;
  }
  return true;
}
static_assert(every_diagnostic_in_its_row(), "row i of the catalogue must be diagnostic i, and every one needs a row");

const Entry& entry_of(Diag diag) { return catalogue[static_cast<std::size_t>(diag)]; }

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

void append_lowered(std::string& out, std::string_view insert) {
  for (char c : insert) out.push_back(lower(c));
}

// Fills the inserts into an entry's text. Inserts are lower-cased except {char},
// {operation} (a name exactly as listed) and the numbers. A file's name, and
// the problem that may quote names, come from labels and arguments: their
// control characters are shown as escapes, so they can neither break the line
// nor act on the terminal. (Only diagnostics without a channel carry them, so
// a run without options shows nothing escaped.)
std::string fill(std::string_view text, const FileRef& file, const FailInfo& info) {
  std::string out;
  while (!text.empty()) {
    const std::size_t open = text.find('{');
    if (open == std::string_view::npos) {
      out.append(text);
      break;
    }
    out.append(text.substr(0, open));
    const std::size_t close = text.find('}', open);
    const std::string_view name = text.substr(open + 1, close - open - 1);
    text.remove_prefix(close + 1);
    if (name == "channel") {
      if (file.has_channel()) out += std::to_string(file.channel());
    } else if (name == "limit") {
      out += std::to_string(info.limit);
    } else if (name == "other") {
      out += std::to_string(info.other_channel);
    } else if (name == "line") {
      out += std::to_string(info.line);
    } else if (name == "column") {
      out += std::to_string(info.column);
    } else if (name == "file") {
      out += visible(file.name());
    } else if (name == "problem") {
      out += visible(info.problem);
    } else if (name == "code") {
      out += std::to_string(info.code);
    } else if (name == "char") {
      out.append(info.value);
    } else if (name == "operation") {
      out.append(info.operation);
    } else if (name == "value") {
      append_lowered(out, info.value);
    } else if (name == "reason") {
      append_lowered(out, info.reason);
    }
  }
  if (!out.empty() && out[0] >= 'a' && out[0] <= 'z') out[0] = static_cast<char>(out[0] - 'a' + 'A');
  return out;
}

}  // namespace

namespace {

// Per thread, as the run state: the notes of a check on one thread never
// follow a diagnostic of a run on another.
thread_local const DiagnosticNotes* notes_of_this_thread = nullptr;

}  // namespace

NotesRegistered::NotesRegistered(const DiagnosticNotes& notes) { notes_of_this_thread = &notes; }

NotesRegistered::~NotesRegistered() { notes_of_this_thread = nullptr; }

int diagnostic_level(Diag diag) { return entry_of(diag).level; }

namespace {

// The entry a diagnostic takes for file: a file without channel has forms of
// its own for the entries that name a channel, with the same texts naming the
// file.
Diag form_for(Diag diag, const FileRef& file, const FailInfo& info) {
  if (file.has_channel()) return diag;
  switch (diag) {
    case Diag::io_system:
    case Diag::io_lowlevel:
    case Diag::io_buffered:
    case Diag::io_nomessage: return info.reason.empty() ? Diag::io_file_nomessage : Diag::io_file;
    case Diag::permission: return Diag::permission_file;
    default: return diag;
  }
}

}  // namespace

FileRef FileRef::named(std::string_view name) {
  FileRef file;
  file.name_ = name;
  return file;
}

std::vector<std::string> diagnostic_lines(Diag diag, const FileRef& file, const FailInfo& info) {
  diag = form_for(diag, file, info);
  const Entry& e = entry_of(diag);
  std::vector<std::string> lines{fill(e.text, file, info)};
  if (diag == Diag::bad_character) {
    // Positions are 1-based, like every position the program shows.
    lines.push_back("(the relative position causing an error in a record = " + std::to_string(info.offset + 1) + " )");
  }
  if (e.show_record) lines.emplace_back(info.record);
  // A record too long to be shown whole is shown cut; a marker under a
  // character that was cut away would only be a line of blanks.
  if (diag == Diag::bad_character && info.marker) lines.push_back(std::string(info.offset, ' ') + "?");
  return lines;
}

void runfail(Diag diag, const FileRef& file, const FailInfo& info) {
  raise_status(diagnostic_level(form_for(diag, file, info)));
  std::vector<std::string> lines = diagnostic_lines(diag, file, info);
  if (notes_of_this_thread != nullptr) {
    for (std::string& line : notes_of_this_thread->notes(diag, file, info)) lines.push_back(std::move(line));
  }
  throw RunEnd{run_status(), std::move(lines), true};
}

namespace {

// The form of diagnostic 22 that a failed operation takes.
Diag io_form(std::string_view operation, std::string_view reason) {
  static constexpr std::array<std::string_view, 7> buffered{"fseek", "fread",  "fwrite", "fclose",
                                                            "fgets", "fflush", "getcwd"};
  static constexpr std::array<std::string_view, 6> system{"CreateFile", "CloseHandle", "DeleteFile",
                                                          "ReadFile",   "WriteFile",   "SetFilePointer"};
  for (std::string_view name : buffered) {
    if (name == operation) return Diag::io_buffered;
  }
  if (reason.empty()) return Diag::io_nomessage;
  for (std::string_view name : system) {
    if (name == operation) return Diag::io_system;
  }
  return Diag::io_lowlevel;
}

FailInfo io_info(const platform::FileResult& failure) {
  FailInfo info;
  info.operation = failure.operation;
  info.code = failure.code;
  info.reason = failure.reason;
  return info;
}

}  // namespace

void runfail_io(const FileRef& file, const platform::FileResult& failure) {
  runfail(io_form(failure.operation, failure.reason), file, io_info(failure));
}

void defer_failure_io(const FileRef& file, const platform::FileResult& failure) {
  const FailInfo info = io_info(failure);
  const Diag form = io_form(failure.operation, failure.reason);
  defer_failure(diagnostic_lines(form, file, info), diagnostic_level(form_for(form, file, info)));
}

void runfail_if_stdout_failed() {
  const platform::FileResult failed = platform::stdout_failure();
  if (failed.failed()) runfail_io(FileRef::named(standard_output_name), failed);
}

std::string io_file_line(std::string_view file, std::string_view operation, int code, std::string_view reason) {
  const platform::FileResult failure{operation, code, std::string(reason)};
  return diagnostic_lines(io_form(operation, reason), FileRef::named(file), io_info(failure)).front();
}

}  // namespace diagnostics
