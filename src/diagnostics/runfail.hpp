// Run-time error reports: the diagnostic catalogue and runfail, which ends the run with one of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.hpp"

namespace diagnostics {

// Every diagnostic the program can write. The catalogue entry of each (number,
// severity level, text) is held in one table in runfail.cpp.
enum class Diag {
  endfile,             // 21
  io_system,           // 22, system file interface: {reason} ({operation}, errno={code}, ...)
  io_lowlevel,         // 22, low-level file operation, same shape
  io_buffered,         // 22, buffered file operation: An I/O error was detected (C library=...)
  io_nomessage,        // 22, system or low-level operation whose code has no text
  permission,          // 22, Permission denied
  bad_file_name,       // 102
  integer_range,       // 171
  bad_character,       // 173
  real_range,          // 176
  repeat_for_text,     // 180
  text_for_number,     // 182
  complex_for_number,  // 184
  bad_repeat,          // 185
  // Guards of the run: inputs that would not fit, and runs that would
  // overwrite their own files.
  order_too_large,     // N above the largest order
  count_too_large,     // M above the capacity of the matrix list
  index_out_of_range,  // pair index outside the matrix
  same_file,           // an output name that names a file already used by the run
  // Files the command line adds (names file, exports) have no channel number;
  // their diagnostics name the file instead. The first three are the forms
  // of io_* and permission for such a file, which runfail picks by the
  // FileRef it is handed.
  io_file,            // {reason} ({operation}, errno={code}, file={file})
  io_file_nomessage,  // the same for a code without text
  permission_file,    // Permission denied (file={file})
  names_invalid,      // a names file whose content cannot name the molecules
  same_file_output,   // an output that names a file already used by the run, one of them without channel
  // An input named on the command line (a CSV or .npy file) whose content
  // cannot be a matrix: at a line and column of a text file, or in the whole.
  input_invalid,   // The input file {file}, line {line}, column {column}: {problem}.
  input_unusable,  // The input file {file}: {problem}.
  count            // not a diagnostic: how many there are
};

// How a diagnostic names a file: by the channel number it is reached through,
// or, for a file without one (the names file, an export, the summary page,
// standard output), by its name. A channel number converts to it, so the
// readers hand the channel of their source as it is.
class FileRef {
 public:
  FileRef(int channel) : channel_(channel) {}  // NOLINT(google-explicit-constructor): a channel names its file
  static FileRef named(std::string_view name);

  bool has_channel() const { return channel_.has_value(); }
  int channel() const { return channel_.value(); }  // only where has_channel()
  const std::string& name() const { return name_; }

 private:
  FileRef() = default;

  std::optional<int> channel_;
  std::string name_;
};

// Where in its file a read failed: the readers hand it with their
// diagnostics, so that words added to a diagnostic can point at the place.
struct ReadPlace {
  std::uint64_t line = 0;    // 1-based line of the file; at its end, the number of lines it has
  std::uint64_t column = 0;  // 1-based column in that line; 0 at the end of the file
  // The text of line record_line as shown (cut like a shown record), and of
  // the line before it when the reader keeps that line (else empty).
  std::uint64_t record_line = 0;
  std::string_view record;
  std::string_view previous;
};

// What a failure hands to runfail besides its channel. Unused fields stay empty.
struct FailInfo {
  std::string_view value;            // {value} of 171 and 176, {char} of 173
  std::string_view operation;        // {operation} of 22
  int code = 0;                      // {code} of 22
  std::string_view reason;           // {reason} of 22
  std::string_view record;           // the input record, for the entries that show it
  std::size_t offset = 0;            // offset of the offending character in record (173)
  bool marker = true;                // the offending character lies within the record shown (173)
  long long limit = 0;               // {limit}: the bound a value broke
  int other_channel = 0;             // {other}: the channel whose file is named again
  long long line = 0;                // {line}: 1-based line of that file
  long long column = 0;              // {column}: 1-based column (a CSV cell) in that line
  std::string_view problem;          // {problem}: what is wrong there, in words
  const ReadPlace* place = nullptr;  // a failed read: where it stood
};

// Lines added after every diagnostic while they are registered: the check
// says in plain words which file a channel reaches and what a failed read
// most likely means. Asked once, after the diagnostic's own lines are built,
// so the notes must end no run themselves.
class DiagnosticNotes {
 public:
  virtual std::vector<std::string> notes(Diag diag, const FileRef& file, const FailInfo& info) const = 0;

 protected:
  ~DiagnosticNotes() = default;
};

// Registers notes for the runs on this thread for as long as it lives; one
// registration at a time.
class NotesRegistered {
 public:
  explicit NotesRegistered(const DiagnosticNotes& notes);
  ~NotesRegistered();
  NotesRegistered(const NotesRegistered&) = delete;
  NotesRegistered& operator=(const NotesRegistered&) = delete;
};

// Builds the diagnostic lines (text and context lines) of an entry for file:
// the entry's own form for a file with a channel, the form that names the
// file for one without.
std::vector<std::string> diagnostic_lines(Diag diag, const FileRef& file, const FailInfo& info);

// Severity level of an entry: the run status it raises.
int diagnostic_level(Diag diag);

// Writes nothing itself: raises the run status to the entry's level and ends
// the run with the diagnostic lines, which the closing sequence writes.
[[noreturn]] void runfail(Diag diag, const FileRef& file, const FailInfo& info = {});

// Diagnostic 22 for a failed operation of the file layer on file, in the form
// its operation name selects: {reason} is the system's text for the code, or
// empty when it has none.
[[noreturn]] void runfail_io(const FileRef& file, const platform::FileResult& failure);

// The same diagnostic for a file that failed while it was closed at the end
// of a run: handed to defer_failure, for a run that ends without a diagnostic.
void defer_failure_io(const FileRef& file, const platform::FileResult& failure);

// How that diagnostic names standard output, which the command line's answers
// and the check write to: a failed write there fails the answer.
inline constexpr std::string_view standard_output_name = "standard output";

// Ends the run with that diagnostic when a write to standard output has
// failed: for the check, whose answer is what it writes there.
void runfail_if_stdout_failed();

// The one line of that diagnostic for a file without channel, for an answer
// given outside a run (help, version); its level is that of Diag::io_file.
std::string io_file_line(std::string_view file, std::string_view operation, int code, std::string_view reason);

}  // namespace diagnostics
