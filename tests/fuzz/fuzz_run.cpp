// Fuzz target of the whole run: arbitrary label and input matrix files, older output files and file faults.
//
// Input layout:
//   byte 0       flags: bit 0 an older report file exists, bit 1 an older index
//                file exists, bit 2 a file fault is injected (bytes 1 to 3
//                follow), bit 3 the largest order is 152 instead of 12
//   bytes 1-3    with bit 2 only: the kind of file call, which call of that kind
//                fails first (1..32) with how many after it (1..3), the error code
//   2 bytes      length L of the label file, little-endian
//   L bytes      the label file; the rest is the input matrix file
// Each run happens in-process in a private folder, with the console captured;
// the process works in that folder from the start, so every path given to the
// fuzzer (corpus, artifact prefix) must be absolute.
// A run with a fault is compared with the same run without it, which must end
// at the same point or later, having written a superset of what the faulty
// run wrote.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "diagnostics/runend.hpp"
#include "driver/names.hpp"
#include "driver/rundata.hpp"
#include "driver/run.hpp"
#include "platform/console.hpp"
#include "platform/files.hpp"
#include "support/capture.hpp"

namespace {

namespace fs = std::filesystem;

constexpr std::string_view pause_prompt = "\r\nPress Enter to Continue.\r\n";
constexpr std::string_view completion_prompt = "Program Completed\r\nPress Enter to Continue.\r\n";
constexpr std::string_view dimension_stop_line = " Bad dimension in JADIAG\r\n";
constexpr std::string_view success_line = "  EJR Quantum Similarity Matrix Refinement ----> Success!\r\n";
// The line printed right after the report file was opened; a title echo or
// the line of N and M can hold no line end, so the search is exact.
constexpr std::string_view report_opened_line = "\r\n  Original Tri sum : ";

// What an older output file holds: more lines than a small run writes, so the
// cut at close shows.
std::string older_content() {
  std::string text;
  for (int i = 0; i < 40; ++i) text += "an older, longer file of an earlier run\r\n";
  return text;
}

using Tree = std::map<std::string, std::string>;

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

[[noreturn]] void fault_found(const char* what) {
  std::fprintf(stderr, "invariant broken: %s\n", what);
  std::fflush(stderr);
  __builtin_trap();
}

void check(bool ok, const char* what) {
  if (!ok) fault_found(what);
}

std::string read_whole(const fs::path& path) {
  std::string bytes;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) fault_found("a file of the folder cannot be read back");
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return bytes;
}

void write_whole(const std::string& name, std::string_view bytes) {
  const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) fault_found("the harness cannot create a file of the folder");
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n <= 0) fault_found("the harness cannot write a file of the folder");
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  ::close(fd);
}

// Every entry of the current folder; only regular files are ever made here.
Tree folder() {
  Tree files;
  for (const auto& entry : fs::directory_iterator(".")) {
    if (!entry.is_regular_file()) fault_found("the run left something other than a regular file");
    files[entry.path().filename().string()] = read_whole(entry.path());
  }
  return files;
}

void empty_folder() {
  for (const auto& entry : fs::directory_iterator(".")) fs::remove_all(entry.path());
}

void restore(const Tree& files) {
  empty_folder();
  for (const auto& [name, bytes] : files) write_whole(name, bytes);
}

std::string trimmed(const driver::Text70& field) {
  std::string name(field.data(), field.size());
  const std::size_t last = name.find_last_not_of(' ');
  name.erase(last == std::string::npos ? 0 : last + 1);
  return name;
}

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

// A name the system takes as it stands: a zero byte would end it early.
bool usable(const std::string& name) { return !name.empty() && name.find('\0') == std::string::npos; }

Outcome whole_run() {
  Outcome got;
  platform::capture_console(&got.out, &got.err);
  got.status = diagnostics::run_guarded([] { driver::run(); });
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

// A run without an injected fault.
void check_run(const Outcome& got, const Tree& before, const Names* names) {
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
    check(!ending.empty() && !ending.starts_with("\r\n"), "a failed run without a diagnostic, or with the pause prompt");
  }

  // Files: what was there before is kept, apart from the outputs, and the
  // outputs exist exactly when the run opened them.
  for (const auto& [name, bytes] : got.files) {
    const bool output = names != nullptr && (name == names->report || name == names->index);
    if (!output) check(file_in(before, name) == bytes, "a file other than an output was created or changed");
  }
  for (const auto& [name, bytes] : before) {
    check(got.files.contains(name), "a file was removed");
  }
  if (names == nullptr) return;
  const bool report_opened = got.out.find(report_opened_line) != std::string::npos;
  const bool index_opened = success || failed_while_open(got.err, 333);
  const auto report = file_in(got.files, names->report);
  const auto index = file_in(got.files, names->index);
  if (!report_opened) check(report == file_in(before, names->report), "a report the run did not open changed");
  if (!index_opened) check(index == file_in(before, names->index), "an index file the run did not open changed");
  if (report_opened) check(report.has_value() && whole_lines(*report), "the report is missing or ends in a partial line");
  if (index_opened) check(index.has_value() && whole_lines(*index), "the index file is missing or ends in a partial line");
  if (report_opened && index_opened) check(line_count(*report) == 9, "an index file beside a report without 9 lines");
  if (success) {
    check(line_count(*index) == 3, "a successful run's index file does not have 3 lines");
    check(report->substr(0, 82) == index->substr(0, 82) && report->size() >= 82 && (*report)[80] == '\r',
          "the title lines of the outputs differ or are not 80 characters");
    check(got.out.substr(0, 81) == " " + report->substr(0, 80), "the title echo differs from the title line");
  }
  if (dimension_stop) {
    check(report_opened && line_count(*report) == 6 && !index_opened, "the dimension stop with a report not of 6 lines");
  }
}

// The same run with a fault: it ends at the same point or earlier, with a
// file diagnostic, and what it wrote is what the run without the fault wrote
// up to that point.
void check_faulty(const Outcome& got, const Outcome& clean, const Tree& before, const Names& names, int code) {
  check(got.err.ends_with(completion_prompt), "standard error does not end with the completion prompt");
  if (got.status == clean.status && got.out == clean.out && got.err == clean.err && got.files == clean.files) return;
  // A failure while the report is closed after the dimension stop follows the stop's line.
  std::string_view diag = got.err;
  if (diag.starts_with(dimension_stop_line)) diag.remove_prefix(dimension_stop_line.size());
  diag = first_line(diag);
  // An interrupted call is repeated, or lost nothing; only the status query of
  // an open has no repetition.
  if (code == EINTR) check(diag.find("(open, errno=4, ") != std::string_view::npos, "an interrupted call changed the run");
  check(got.status == 12, "a file fault without status 12");
  const bool file_diag = diag.find(", errno=") != std::string_view::npos || diag.starts_with("Permission denied (unit=") ||
                         diag.starts_with("An I/O error was detected");
  check(file_diag, "a file fault without a diagnostic 22");
  check(clean.out.starts_with(got.out), "the console of a faulty run is not a prefix of the clean run's");
  for (const auto& [name, bytes] : got.files) {
    check(clean.files.contains(name) || before.contains(name), "a faulty run created a file the clean run did not");
  }
  for (const std::string* name : {&names.report, &names.index}) {
    const auto now = file_in(got.files, *name);
    const auto was = file_in(before, *name);
    const auto full = file_in(clean.files, *name);
    if (now == was) continue;
    check(now.has_value() && full.has_value(), "a faulty run removed an output or wrote one the clean run did not");
    // The bytes that reached the file are the clean run's first ones, and the
    // file is cut behind them; when the cut failed too, the older content
    // stays behind them.
    if (full->starts_with(*now)) continue;
    const std::size_t same = static_cast<std::size_t>(
        std::mismatch(now->begin(), now->begin() + static_cast<std::ptrdiff_t>(std::min(now->size(), full->size())),
                      full->begin())
            .first -
        now->begin());
    const std::string_view older = was ? std::string_view(*was).substr(std::min(same, was->size())) : "";
    if (std::string_view(*now).substr(same) != older) {
      std::fprintf(stderr, "%s: %zu bytes, the clean run's %zu, %zu before the run, the first %zu alike\n",
                   name->c_str(), now->size(), full->size(), was ? was->size() : 0, same);
      fault_found("an output of a faulty run is not the clean run's first bytes over the older content");
    }
  }
  for (const auto& [name, bytes] : before) {
    if (name != names.report && name != names.index) check(file_in(got.files, name) == bytes, "a faulty run changed an input");
  }
}

// The label file may name files only in this folder: a slash inside a quoted
// label would put a directory into the names.
bool stays_in_folder(std::string_view labels) {
  const std::size_t quote = labels.find_first_of("'\"");
  return quote == std::string_view::npos || labels.find('/', quote) == std::string_view::npos;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char pattern[] = "/tmp/qsm-fuzz-run-XXXXXX";
  const char* dir = ::mkdtemp(pattern);
  if (dir == nullptr || ::chdir(dir) != 0) fault_found("no private folder for the runs");
  static const std::string made = dir;
  std::atexit([] {
    std::error_code ignored;
    fs::remove_all(made, ignored);
  });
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
    static constexpr platform::FileCall calls[] = {platform::FileCall::any,   platform::FileCall::open,
                                                   platform::FileCall::read,  platform::FileCall::write,
                                                   platform::FileCall::truncate, platform::FileCall::close};
    static constexpr int codes[] = {ENOSPC, EIO, EACCES, EINTR, EROFS, EFBIG, 4000};
    const auto which = static_cast<unsigned char>(input[1]);
    fault = Fault{calls[static_cast<unsigned char>(input[0]) % 6], 1 + which % 32, 1 + which / 32 % 3,
                  codes[static_cast<unsigned char>(input[2]) % 7]};
    input.remove_prefix(3);
  }
  if (input.size() < 2) return -1;
  const std::size_t label_size =
      std::min<std::size_t>(static_cast<unsigned char>(input[0]) + 256u * static_cast<unsigned char>(input[1]),
                            input.size() - 2);
  const std::string_view labels = input.substr(2, label_size);
  const std::string_view matrix = input.substr(2 + label_size);
  if (!stays_in_folder(labels)) return -1;
  driver::set_order_limit_for_tests((flags & 8) != 0 ? 152 : 12);

  empty_folder();
  platform::clear_file_fault();
  const std::string label_file(driver::label_file_name);
  write_whole(label_file, labels);
  const std::optional<Names> names = composed_names();
  if (names) {
    if (usable(names->input) && names->input != label_file) write_whole(names->input, matrix);
    const Tree files = folder();
    const auto older = [&](const std::string& name, bool wanted) {
      if (wanted && usable(name) && !files.contains(name)) write_whole(name, older_content());
    };
    older(names->report, (flags & 1) != 0);
    older(names->index, (flags & 2) != 0);
  }
  const Tree before = folder();

  const Outcome clean = whole_run();
  check_run(clean, before, names ? &*names : nullptr);
  if (fault && names) {
    restore(before);
    platform::inject_file_fault(fault->call, fault->nth, fault->code, fault->repeat);
    const Outcome faulty = whole_run();
    check_faulty(faulty, clean, before, *names, fault->code);
  }
  return 0;
}
