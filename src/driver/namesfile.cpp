// Reading and checking a names file.
#include "driver/namesfile.hpp"

#include <array>
#include <span>
#include <string_view>
#include <unordered_map>

#include "diagnostics/runfail.hpp"
#include "platform/files.hpp"
#include "textio/records.hpp"
#include "textio/utf8.hpp"

namespace driver {
namespace {

[[noreturn]] void fail_line(const std::string& path, long long line, std::string_view problem) {
  diagnostics::FailInfo info;
  info.line = line;
  info.problem = problem;
  diagnostics::runfail(diagnostics::Diag::names_invalid, diagnostics::FileRef::named(path), info);
}

[[noreturn]] void fail_io(const std::string& path, const platform::FileResult& result) {
  diagnostics::runfail_io(diagnostics::FileRef::named(path), result);
}

class NamesReader {
 public:
  NamesReader(const std::string& path, std::int32_t n) : path_(path), n_(n < 0 ? 0 : n) {}

  // One line without its line end; line_ is its 1-based number.
  void take_line(std::string_view line) {
    ++line_;
    if (line_ == 1 && line.starts_with(textio::byte_order_mark)) {
      line.remove_prefix(textio::byte_order_mark.size());
      began_with_mark_ = true;
    }
    if (line.empty()) {
      // Before the count: an empty line is not a name.
      if (first_empty_ == 0) first_empty_ = line_;
      return;
    }
    // An empty line counts as an empty name only when a name follows it.
    if (first_empty_ != 0) fail_line(path_, first_empty_, "the name is empty");
    if (line.size() > max_name_bytes) too_long(line_);
    if (const std::string problem = textio::name_character_problem(line); !problem.empty())
      fail_line(path_, line_, problem);
    if (names_.size() >= static_cast<std::size_t>(n_)) {
      fail_line(path_, line_, "a name beyond the " + std::to_string(n_) + " molecules of the matrix");
    }
    const auto [seen, added] = first_line_of_.try_emplace(std::string(line), line_);
    if (!added) {
      fail_line(path_, line_,
                "the name " + std::string(line) + " stands on line " + std::to_string(seen->second) + " already");
    }
    names_.emplace_back(line);
  }

  [[noreturn]] void too_long(long long line) const {
    // An empty line before it is the earlier fault: a name follows it.
    if (first_empty_ != 0) fail_line(path_, first_empty_, "the name is empty");
    fail_line(path_, line, "a name longer than " + std::to_string(max_name_bytes) + " bytes");
  }
  long long next_line() const { return line_ + 1; }
  bool began_with_mark() const { return began_with_mark_; }

  std::vector<std::string> finish() {
    if (names_.size() < static_cast<std::size_t>(n_)) {
      fail_line(path_, line_ + 1,
                "the file ends after " + std::to_string(names_.size()) + " names; the matrix has " +
                    std::to_string(n_) + " molecules");
    }
    return std::move(names_);
  }

 private:
  const std::string& path_;
  std::int32_t n_;
  long long line_ = 0;
  long long first_empty_ = 0;  // first of the empty lines since the last name; 0 when none
  bool began_with_mark_ = false;
  std::vector<std::string> names_;
  std::unordered_map<std::string, long long> first_line_of_;
};

}  // namespace

std::vector<std::string> numbered_names(std::int32_t n) {
  std::vector<std::string> names;
  for (std::int32_t i = 1; i <= n; ++i) names.push_back(std::to_string(i));
  return names;
}

std::vector<std::string> read_names(const std::string& path, std::int32_t n, bool* began_with_mark) {
  platform::File file;
  if (const platform::FileResult opened =
          file.open(path, platform::PipeEnd::reader, platform::Creation::existing_for_reading);
      opened.failed()) {
    fail_io(path, opened);
  }
  NamesReader reader(path, n);
  std::array<char, 1 << 16> chunk{};
  // The line being gathered holds at most a name of max_name_bytes, the byte
  // order mark that may lead line 1 and the CR of its line end, so memory
  // stays small for a file of any size; take_line decides on the name alone.
  constexpr std::size_t longest_line = max_name_bytes + 3 + 1;
  std::string line;
  for (;;) {
    std::size_t got = 0;
    if (const platform::FileResult read = file.read_some(chunk, got); read.failed()) fail_io(path, read);
    if (got == 0) break;
    for (const char c : std::span(chunk.data(), got)) {
      if (c == '\n') {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        reader.take_line(line);
        line.clear();
        continue;
      }
      if (line.size() >= longest_line) reader.too_long(reader.next_line());
      line.push_back(c);
    }
  }
  if (!line.empty()) {
    if (line.back() == '\r') line.pop_back();
    reader.take_line(line);
  }
  // A failed close of a file that was only read loses nothing.
  file.close();
  std::vector<std::string> names = reader.finish();
  if (began_with_mark != nullptr) *began_with_mark = reader.began_with_mark();
  return names;
}

}  // namespace driver
