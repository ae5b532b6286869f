// Data files: the name rule of the open, buffered writes, the cut at close.
#include "textio/datafile.hpp"

#include <algorithm>
#include <utility>

#include "diagnostics/runfail.hpp"
#include "textio/fields.hpp"

namespace textio {
namespace {

bool is_slash(char c) { return c == '/' || c == '\\'; }

}  // namespace

// The open refuses (diagnostic 102) a slash or backslash that is the 70th
// character of the field, is directly followed by a slash or directly follows
// a blank. A zero byte would end the name on its way to the system, which
// would then open a different file than the one named, so it is refused by the
// same diagnostic; trailing blanks are never zero bytes, so the field can be
// searched whole.
bool name_rejected(std::string_view field) {
  if (field.size() >= file_name_length && is_slash(field[file_name_length - 1])) return true;
  for (std::size_t i = 0; i < field.size(); ++i) {
    if (!is_slash(field[i])) continue;
    if (i + 1 < field.size() && field[i + 1] == '/') return true;
    if (i > 0 && field[i - 1] == ' ') return true;
  }
  return field.find('\0') != std::string_view::npos;
}

DataFile::DataFile(diagnostics::FileRef file, std::size_t buffer_capacity)
    : file_ref_(std::move(file)), capacity_(std::max<std::size_t>(buffer_capacity, 1)) {}

DataFile::DataFile(NoChannel, std::size_t buffer_capacity)
    : DataFile(diagnostics::FileRef::named({}), buffer_capacity) {}

DataFile::~DataFile() {
  if (is_open()) close_at_finish();
}

void DataFile::open(std::string_view name_field, platform::PipeEnd end, platform::Creation creation) {
  if (is_open()) close();
  // Only a channel's name is a blank-padded field with the open's name rule.
  if (file_ref_.has_channel()) {
    if (name_rejected(name_field)) diagnostics::runfail(diagnostics::Diag::bad_file_name, file_ref_);
    name_.assign(without_trailing_blanks(name_field));
  } else {
    name_.assign(name_field);
    file_ref_ = diagnostics::FileRef::named(name_);
  }
  opened(file_.open(name_, end, creation));
}

void DataFile::open_whole(std::string_view name) {
  if (is_open()) close();
  name_.assign(name);
  if (!file_ref_.has_channel()) file_ref_ = diagnostics::FileRef::named(name_);
  opened(file_.open_whole(name_));
}

void DataFile::opened(const platform::FileResult& result) {
  if (result.failed()) diagnostics::runfail_io(file_ref_, result);
  buffer_.clear();
  buffer_.reserve(capacity_);
  written_ = false;
  diagnostics::register_open(*this);
}

void DataFile::close() {
  if (!is_open()) return;
  const platform::FileResult result = finish(true);
  if (result.failed()) diagnostics::runfail_io(file_ref_, result);
}

void DataFile::close_at_finish() {
  // The run already ends; the closing sequence decides whether a failure here
  // can still be reported (after a stop) or not (after a diagnostic).
  if (!is_open()) return;
  const platform::FileResult result = finish(false);
  if (result.failed()) diagnostics::defer_failure_io(file_ref_, result);
}

platform::FileResult DataFile::finish(bool complete) {
  diagnostics::unregister_open(*this);
  // Every step runs even after a failed one, so the file is left cut to the
  // bytes that reached it and its handle is released; the first failure is
  // the one reported. Only a complete file without failure takes its name.
  platform::FileResult first;
  if (!buffer_.empty()) {
    first = file_.write_all(buffer_);
    buffer_.clear();
  }
  if (written_) {
    platform::FileResult cut = file_.truncate(file_.offset());
    if (!first.failed()) first = std::move(cut);
  }
  platform::FileResult closed = complete && !first.failed() ? file_.close() : file_.abandon();
  if (!first.failed()) first = std::move(closed);
  written_ = false;
  return first;
}

void DataFile::flush() {
  if (buffer_.empty()) return;
  const platform::FileResult result = file_.write_all(buffer_);
  // Bytes that did not reach the file are dropped, so the close at the end of
  // the run does not try them again.
  buffer_.clear();
  if (result.failed()) diagnostics::runfail_io(file_ref_, result);
}

std::size_t DataFile::read_some(std::span<char> out) {
  // The open decided which transfers the file permits.
  if (!file_.can_read()) diagnostics::runfail(diagnostics::Diag::permission, file_ref_);
  // Reads and writes share one file position: held bytes go first.
  flush();
  std::size_t got = 0;
  const platform::FileResult result = file_.read_some(out, got);
  if (result.failed()) diagnostics::runfail_io(file_ref_, result);
  return got;
}

void DataFile::put(std::string_view bytes) {
  if (bytes.empty()) return;
  if (!file_.can_write()) diagnostics::runfail(diagnostics::Diag::permission, file_ref_);
  written_ = true;
  if (buffer_.size() + bytes.size() > capacity_) {
    flush();
    if (bytes.size() >= capacity_) {
      const platform::FileResult result = file_.write_all(bytes);
      if (result.failed()) diagnostics::runfail_io(file_ref_, result);
      return;
    }
  }
  buffer_.append(bytes);
}

}  // namespace textio
