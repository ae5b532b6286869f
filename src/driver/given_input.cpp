// An input named on the command line: the format chosen, the matrix read into a run, the outputs named after it.
#include "driver/given_input.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <span>

#include "diagnostics/runfail.hpp"
#include "driver/matrixfile.hpp"
#include "driver/namesfile.hpp"
#include "driver/reading.hpp"
#include "driver/runfiles.hpp"
#include "hooks/hooks.hpp"
#include "numerics/packed.hpp"
#include "textio/datafile.hpp"
#include "textio/fields.hpp"
#include "textio/npy_read.hpp"
#include "textio/records.hpp"
#include "textio/shortest.hpp"
#include "textio/square_csv.hpp"

namespace driver {
namespace {

// Both slash and backslash end a directory, so a path written either way splits at the same place.
bool is_separator(char c) { return c == '/' || c == '\\'; }

// ASCII letters only, whatever the locale; any other byte passes unchanged, so it can never match
// a lower-case letter it does not equal.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Scans back from the end to the last separator: "data/benzenes.csv" gives "benzenes.csv", a name
// with no separator comes back whole, and one ending in a separator gives an empty part.
std::string_view last_part(std::string_view name) {
  std::size_t start = name.size();
  while (start > 0 && !is_separator(name[start - 1])) --start;
  return name.substr(start);
}

// The extension is compared as given, so callers pass it in lower case. The last part must be
// longer than the extension, so a file named just ".csv" does not count as a CSV.
bool has_extension(std::string_view name, std::string_view extension) {
  const std::string_view part = last_part(name);
  if (part.size() <= extension.size()) return false;
  const std::string_view end = part.substr(part.size() - extension.size());
  for (std::size_t i = 0; i < end.size(); ++i) {
    if (lower(end[i]) != extension[i]) return false;
  }
  return true;
}

// The first bytes of the input are read to choose its format; the reader
// then gets them again before the rest. Its channel is the input matrix
// file's, which the classic reader's diagnostics name.
class PeekedSource final : public textio::ByteSource {
 public:
  // read_some may return fewer bytes than asked, so this loops until length bytes are held or a
  // read returns 0. A file shorter than length leaves a shorter head.
  PeekedSource(textio::DataFile& file, std::size_t length) : file_(file) {
    head_.resize(length);
    std::size_t have = 0;
    while (have < length) {
      const std::size_t got = file_.read_some(std::span<char>(head_).subspan(have));
      if (got == 0) break;
      have += got;
    }
    head_.resize(have);
  }

  std::string_view head() const { return head_; }

  // The held head is served first and the file only after it. A read that straddles the two
  // returns just the head's remainder, and the caller asks again for the rest.
  std::size_t read_some(std::span<char> out) override {
    if (given_ < head_.size()) {
      const std::size_t count = std::min(out.size(), head_.size() - given_);
      std::copy_n(head_.data() + given_, count, out.data());
      given_ += count;
      return count;
    }
    return file_.read_some(out);
  }
  int channel_number() const override { return input_channel; }

 private:
  textio::DataFile& file_;
  std::string head_;
  std::size_t given_ = 0;
};

// The values of a square input into the run's packed triangle. Each element
// below the diagonal is the same entry as its mirror above it: the triangle
// chosen keeps its value, and with both the later of the two must equal the
// earlier one.
class PackedMatrix final : public textio::SquareValues {
 public:
  PackedMatrix(RunData& run, Triangle triangle, std::vector<std::uint8_t>* times_given)
      : run_(run), triangle_(triangle), times_given_(times_given) {}

  // An empty string accepts the order; any text is the error. Accepting sizes the run and resets
  // times_given to the capacity, before any value arrives.
  std::string order(std::int64_t n, textio::ValueOrder order) override {
    if (n < 1) return "a matrix of order 0";
    if (n > order_limit()) {
      return "a matrix of order " + std::to_string(n) + " is above the largest order " + std::to_string(order_limit());
    }
    order_ = order;
    run_.n = static_cast<std::int32_t>(n);
    run_.m = static_cast<std::int32_t>(numerics::triangle_size(n));
    run_.size_for(run_.n);
    if (times_given_ != nullptr) times_given_->assign(static_cast<std::size_t>(matrix_capacity(run_.n)), 0);
    return {};
  }

  // Diagonal entries and packed input have no mirror, so they are stored directly. With one
  // triangle chosen, a value from the other is accepted but not stored.
  std::string value(std::int64_t row, std::int64_t column, double x) override {
    const auto k = static_cast<std::size_t>(numerics::packed_index(row, column));
    if (row == column || order_ == textio::ValueOrder::packed) return store(k, x);
    const bool upper = row < column;
    switch (triangle_) {
      case Triangle::upper: return upper ? store(k, x) : std::string();
      case Triangle::lower: return upper ? std::string() : store(k, x);
      case Triangle::both: break;
    }
    // Rows are read top down, so an element above the diagonal comes before
    // its mirror; columns the other way round.
    const bool first = (order_ == textio::ValueOrder::rows) == upper;
    if (first) return store(k, x);
    const double earlier = run_.z[k];
    // NaN never equals itself, so two NaNs count as the same entry here. +0 and -0 compare equal,
    // so a zero's sign never makes a matrix asymmetric.
    if (x == earlier || (std::isnan(x) && std::isnan(earlier))) return {};
    return "the matrix is not symmetric: (" + std::to_string(row + 1) + "," + std::to_string(column + 1) +
           ") = " + textio::shortest_text(x) + " differs from (" + std::to_string(column + 1) + "," +
           std::to_string(row + 1) + ") = " + textio::shortest_text(earlier) + " by " +
           textio::shortest_text(x - earlier) + "; --triangle upper or --triangle lower takes one triangle";
  }

 private:
  // A zero of either sign is +0, as the classic file's reader gives every
  // zero: an input means the same matrix in every format.
  std::string store(std::size_t k, double x) {
    // The comparison is true for -0.0 too, so both zeros become +0.
    run_.z[k] = x == 0.0 ? 0.0 : x;
    if (times_given_ != nullptr) (*times_given_)[k] = 1;
    return {};
  }

  RunData& run_;
  Triangle triangle_;
  std::vector<std::uint8_t>* times_given_;
  textio::ValueOrder order_ = textio::ValueOrder::rows;
};

// The check keeps the previous record so its diagnostics can show it. A --title replaces the
// file's title after the head is read but before the echo, so the echo shows the replacement.
void read_classic(PeekedSource& source, RunData& data, const InputStage& stage, const RunOptions& options) {
  textio::RecordSource records(source);
  if (stage.reading != nullptr) records.keep_previous();
  read_matrix_head(records, data, stage.reading);
  if (options.title) textio::fill_field(*options.title, data.title);
  if (stage.echo) echo_head(data);
  read_matrix_list(records, data, stage.times_given, stage.reading);
}

}  // namespace

// The magic bytes win over the name: a file named .csv that begins with them is read as NumPy.
InputFormat input_format(std::string_view name, std::string_view head) {
  if (head.starts_with(textio::npy_magic)) return InputFormat::npy;
  if (has_extension(name, ".csv") || has_extension(name, ".tsv")) return InputFormat::csv;
  if (has_extension(name, ".npy")) return InputFormat::npy;  // refused by its reader for the missing magic
  return InputFormat::classic;
}

// The dot is sought only in the last part, and a dot at its start is kept. Example:
// "data/benzenes.csv" has a 12-byte part with its dot at 8, so 17 - 12 + 8 = 13 bytes remain:
// "data/benzenes".
std::string named_after_input(std::string_view input, std::string_view suffix) {
  const std::string_view part = last_part(input);
  const std::size_t dot = part.rfind('.');
  std::string name(input);
  if (dot != std::string_view::npos && dot > 0) name.resize(input.size() - part.size() + dot);
  name += suffix;
  return name;
}

// Names given in the options take precedence; otherwise the report and index are named after the
// input.
void read_given_input(RunData& data, const InputStage& stage, const RunOptions& options) {
  const std::string& path = *options.input_file;
  data.named_files = true;
  data.input_name = path;
  data.report_name = options.report_file.value_or(named_after_input(path, "_R.txt"));
  data.index_name = options.index_file.value_or(named_after_input(path, "_C.txt"));

  textio::DataFile input(diagnostics::FileRef::named(path));
  input.open(path, platform::PipeEnd::reader, platform::Creation::existing_for_reading);
  // Only as many bytes as the NumPy magic are peeked, and the reader gets them again through the
  // same source, so none are lost.
  PeekedSource source(input, textio::npy_magic.size());
  const InputFormat format = input_format(path, source.head());
  if (format == InputFormat::classic) {
    if (stage.reading != nullptr) stage.reading->format = "the classic matrix file (title, N and M, the pairs)";
    read_classic(source, data, stage, options);
    // The classic path has already filled and echoed the title, so it ends here.
    input.close();
    return;
  }
  PackedMatrix matrix(data, options.triangle, stage.times_given);
  if (stage.reading != nullptr) stage.reading->stage = ReadStage::list;
  if (format == InputFormat::csv) {
    textio::CsvSettings settings;
    settings.max_name_bytes = max_name_bytes;
    // With the mark left as detected, the reader's own default stands.
    if (options.decimal != DecimalMark::detected) settings.decimal = options.decimal == DecimalMark::comma ? ',' : '.';
    textio::CsvSquare square = textio::read_square_csv(source, path, settings, matrix);
    data.input_names = std::move(square.names);
    if (stage.reading != nullptr) {
      std::string names = square.layout.header && square.layout.names_column
                              ? "names in the header row and the first column"
                          : square.layout.header       ? "names in the header row"
                          : square.layout.names_column ? "names in the first column"
                                                       : "no names";
      stage.reading->format = "a square CSV table, " + textio::layout_words(square.layout) + ", " + names;
    }
  } else {
    const textio::NpyArray array = textio::read_npy(source, path, matrix);
    if (stage.reading != nullptr) {
      stage.reading->format = "a NumPy array of dtype " + array.dtype + " and shape " + array.shape +
                              (array.packed ? " (a packed triangle)" : "");
    }
  }
  input.close();
  if (stage.reading != nullptr) stage.reading->stage = ReadStage::done;
  // Without --title the title is the input's last part, without directories. Unlike the classic
  // file, the echo comes only after the whole matrix is read, so a failing CSV or NumPy input
  // shows no title.
  textio::fill_field(options.title ? std::string_view(*options.title) : last_part(path), data.title);
  if (stage.echo) echo_head(data);
}

}  // namespace driver
