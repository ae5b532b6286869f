// A run in a folder: the current folder for its length, the files it may write, and which of them it wrote.
#include "folder_run.hpp"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

#include <pybind11/pybind11.h>

#include "core_call.hpp"
#include "diagnostics/runend.hpp"
#include "driver/given_input.hpp"
#include "driver/names.hpp"
#include "driver/run.hpp"
#include "driver/rundata.hpp"
#include "driver/runfiles.hpp"
#include "platform/files.hpp"
#include "texts.hpp"

namespace pyqsm {
namespace {

namespace fs = std::filesystem;

// The process's current folder for the length of a run. leave() puts the
// previous one back and reports a failure; when an exception passes instead,
// the destructor tries the same, but can report nothing beside it.
class InFolder {
 public:
  explicit InFolder(const fs::path& folder) {
    previous_ = fs::current_path(failure_);
    lost_previous_ = static_cast<bool>(failure_);
    if (!failure_) fs::current_path(folder, failure_);
    entered_ = !failure_;
  }
  ~InFolder() {
    std::error_code ignored;
    if (entered_) fs::current_path(previous_, ignored);
  }
  InFolder(const InFolder&) = delete;
  InFolder& operator=(const InFolder&) = delete;

  // Why the folder could not be entered; empty when it was.
  std::error_code failure() const { return failure_; }
  // The failure was the current folder's: it cannot be named to come back to.
  bool lost_previous() const { return lost_previous_; }
  const fs::path& previous() const { return previous_; }

  std::error_code leave() {
    std::error_code failed;
    fs::current_path(previous_, failed);
    entered_ = false;
    return failed;
  }

 private:
  fs::path previous_;
  std::error_code failure_;
  bool lost_previous_ = false;
  bool entered_ = false;
};

// The process's current folder as the system last named it, for a message
// when it cannot be had (it was removed, say): the module is built for
// Linux, which keeps the name, with " (deleted)" after it.
fs::path current_folder_name() {
  std::error_code failed;
  std::string named = fs::read_symlink("/proc/self/cwd", failed).native();
  if (failed) return ".";
  constexpr std::string_view removed = " (deleted)";
  if (named.ends_with(removed)) named.resize(named.size() - removed.size());
  return named;
}

// A file as it stood before the run: only regular files count.
struct Stamp {
  bool regular = false;
  std::uintmax_t size = 0;
  fs::file_time_type modified{};
};

// A file system stamps a change with a clock that moves in ticks (10 ms at
// most on Linux), so a file written again within the tick of its last change
// could keep its time. A run therefore starts no sooner than this after the
// last change of any file it may write.
constexpr std::chrono::milliseconds tick_margin{20};

Stamp stamp(const std::string& name) {
  Stamp s;
  std::error_code failed;
  if (!fs::is_regular_file(name, failed)) return s;
  s.size = fs::file_size(name, failed);
  if (!failed) s.modified = fs::last_write_time(name, failed);
  s.regular = !failed;
  return s;
}

bool changed(const Stamp& before, const Stamp& after) {
  if (!after.regular) return false;
  return !before.regular || before.size != after.size || before.modified != after.modified;
}

void wait_for_a_later_tick(const std::vector<std::pair<std::string, Stamp>>& files) {
  fs::file_time_type latest{};
  for (const auto& [name, stamped] : files) {
    if (stamped.regular && stamped.modified > latest) latest = stamped.modified;
  }
  // A time in the future (a clock set back, a copied file) gains nothing by a longer wait.
  const auto wait = latest + tick_margin - fs::file_time_type::clock::now();
  if (wait > decltype(wait)::zero()) std::this_thread::sleep_for(std::min<decltype(wait)>(wait, tick_margin));
}

// The files a run may create or write, as it names them: the label file and
// the input file (created when missing), the report, the index file and the
// exports, composed from the labels as the run will read them. A label file
// the run cannot read ends it before it creates or writes any other.
std::vector<std::string> files_the_run_may_write(const driver::RunOptions& options) {
  if (options.input_file) {
    // An input named on the command line is never created; the outputs are
    // named after it.
    driver::RunData data;
    data.report_name = options.report_file.value_or(driver::named_after_input(*options.input_file, "_R.txt"));
    data.index_name = options.index_file.value_or(driver::named_after_input(*options.input_file, "_C.txt"));
    if (options.to_pairs) return {*options.to_pairs};
    std::vector<std::string> names{data.report_name, data.index_name};
    for (const driver::ExportFile& file : driver::export_files(data, options)) names.push_back(file.name);
    return names;
  }
  std::vector<std::string> names{std::string(driver::label_file_name)};
  std::error_code failed;
  // Anything but a regular file (a pipe, say) is left for the run to read alone.
  if (!fs::is_regular_file(names.front(), failed)) return names;
  driver::RunData data;
  const int status = diagnostics::run_guarded([&] {
    driver::readlabels(data.labels, platform::Creation::existing_for_reading);
    diagnostics::runstop();
  });
  if (status != 0) return names;
  driver::compose_file_names(data);
  for (const std::string* name : {&data.input_name, &data.report_name, &data.index_name}) {
    names.emplace_back(driver::without_trailing_blanks(*name));
  }
  for (const driver::ExportFile& file : driver::export_files(data, options)) names.push_back(file.name);
  return names;
}

[[noreturn]] void raise_os_error(std::error_code failure, const std::string& what, const fs::path& path) {
  const py::object error =
      py::handle(PyExc_OSError)(failure.value(), what + ": " + failure.message(), path_str(path.native()));
  PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(error.ptr())), error.ptr());
  throw py::error_already_set();
}

}  // namespace

FolderRun run_in_folder(const fs::path& folder, const driver::RunOptions& options) {
  FolderRun result;
  std::error_code failure;
  std::string failed_what;
  fs::path failed_path;
  {
    CoreCall call(FolderUse::changes);
    std::error_code ignored;
    const fs::path absolute = fs::absolute(folder, ignored);
    InFolder in_folder(folder);
    if (in_folder.lost_previous()) {
      failure = in_folder.failure();
      failed_what = "cannot find the process's current folder, to come back to after the run";
      failed_path = current_folder_name();
    } else if (in_folder.failure()) {
      failure = in_folder.failure();
      failed_what = "cannot run in the folder";
      failed_path = folder;
    } else {
      std::vector<std::pair<std::string, Stamp>> before;
      for (const std::string& name : files_the_run_may_write(options)) {
        // A name the system would cut at a zero byte is refused by the run.
        if (name.empty() || name.find('\0') != std::string::npos) continue;
        if (std::any_of(before.begin(), before.end(), [&](const auto& file) { return file.first == name; })) continue;
        before.emplace_back(name, stamp(name));
      }
      wait_for_a_later_tick(before);
      call.out.clear();
      call.err.clear();
      result.status = diagnostics::run_guarded([&] { driver::run(options); });
      result.out = std::move(call.out);
      result.err = std::move(call.err);
      for (const auto& [name, stamped] : before) {
        if (changed(stamped, stamp(name))) result.written.push_back((absolute / name).native());
      }
      failure = in_folder.leave();
      failed_what = "cannot go back to the previous current folder after the run";
      failed_path = in_folder.previous();
    }
  }
  if (failure) raise_os_error(failure, failed_what, failed_path);
  return result;
}

}  // namespace pyqsm
