// The check: the input read as a run reads it, the findings written in words.
#include "driver/check.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "diagnostics/runend.hpp"
#include "diagnostics/runfail.hpp"
#include "diagnostics/visible.hpp"
#include "driver/eigenvalues.hpp"
#include "driver/input.hpp"
#include "driver/reading.hpp"
#include "driver/rundata.hpp"
#include "driver/runfiles.hpp"
#include "exports/exports.hpp"
#include "numerics/ejrrefine.hpp"
#include "numerics/packed.hpp"
#include "platform/console.hpp"
#include "textio/datafile.hpp"

namespace driver {
namespace {

// Items a finding lists before it says how many more there are.
constexpr std::size_t listed_items = 10;

// Names and titles come from the files read: their control characters are
// shown as escapes.
void say(const std::string& line) {
  std::string text = diagnostics::visible(line);
  text += platform::text_line_end();
  platform::write_stdout(text);
}

std::string number(double x) {
  char text[exports::max_shortest_text];
  return std::string(text, exports::format_shortest(x, text));
}

// "1 entry", "2 entries"
std::string count_of(std::int64_t count, std::string_view one, std::string_view more) {
  return std::to_string(count) + " " + std::string(count == 1 ? one : more);
}

// "a, b, c and 4 more"
std::string listed(const std::vector<std::string>& items, std::size_t total) {
  std::string text;
  for (std::size_t i = 0; i < items.size(); ++i) text += (i == 0 ? "" : ", ") + items[i];
  if (total > items.size()) text += " and " + std::to_string(total - items.size()) + " more";
  return text;
}

// Collects the items of one kind of finding, listing the first few.
struct Finding {
  std::vector<std::string> items;
  std::size_t total = 0;
  // text() makes the item's words, only for the items that are listed.
  template <typename Text>
  void add(const Text& text) {
    if (items.size() < listed_items) items.push_back(text());
    ++total;
  }
};

// What the checker says: a plain statement, a finding, or a detail of the
// finding before it.
enum class Said { statement, finding, detail };
using Sayer = std::function<void(const std::string& text, Said kind)>;

class Checker {
 public:
  Checker(const RunData& data, const std::vector<std::uint8_t>& times_given, Sayer sayer)
      : data_(data), times_(times_given), triangle_(numerics::triangle_size(data.n)), say_(std::move(sayer)) {}

  void sizes() {
    say_("Order N = " + std::to_string(data_.n) + "; the matrix list holds M = " + std::to_string(data_.m) +
             (data_.m == 1 ? " pair" : " pairs") + "; the complete triangle of order " +
             std::to_string(std::max(data_.n, 0)) + " has " + std::to_string(triangle_) + " entries.",
         Said::statement);
    if (data_.n < 1) {
      finding("N is below 1: a run would write the head of the report and stop in the eigenvalue step.");
    }
    if (data_.m < triangle_) {
      finding("M is below " + std::to_string(triangle_) + ": the report and the index file would list only the first " +
              count_of(std::max(data_.m, 0), "entry", "entries") + ", although the run computes all " +
              std::to_string(triangle_) + ".");
    } else if (data_.m > triangle_) {
      finding("M is above " + std::to_string(triangle_) + ": the report and the index file would go on with " +
              count_of(data_.m - triangle_, "entry", "entries") + " beyond the triangle, each 0.");
    }
  }

  void entries() {
    Finding missing_diagonal;
    Finding missing_other;
    Finding repeated;
    Finding beyond;
    Finding not_finite;
    Finding non_positive;
    // Column by column, as the triangle is stored: entry k is element (i, j).
    std::int64_t k = 0;
    for (std::int64_t j = 1; j <= data_.n; ++j) {
      for (std::int64_t i = 1; i <= j; ++i) {
        ++k;
        const std::uint8_t times = times_[static_cast<std::size_t>(k - 1)];
        const double value = data_.z[static_cast<std::size_t>(k - 1)];
        const auto where = [&] { return "(" + std::to_string(i) + "," + std::to_string(j) + ")"; };
        const auto entry = [&] { return "entry " + std::to_string(k) + " " + where(); };
        if (times == 0) (i == j ? missing_diagonal : missing_other).add(where);
        if (times > 1) {
          repeated.add(
              [&] { return entry() + " " + (times == 255 ? "255 or more" : std::to_string(times)) + " times"; });
        }
        if (!std::isfinite(value)) not_finite.add([&] { return entry() + " = " + number(value); });
        if (i == j && times > 0 && !(value > 0.0)) non_positive.add([&] { return where() + " = " + number(value); });
      }
    }
    for (++k; k <= static_cast<std::int64_t>(times_.size()); ++k) {
      if (times_[static_cast<std::size_t>(k - 1)] > 0) beyond.add([&] { return std::to_string(k); });
    }
    if (missing_diagonal.total + missing_other.total == 0) {
      say_("Every entry of the triangle is given.", Said::statement);
    } else {
      finding("Entries never given: " + std::to_string(missing_diagonal.total + missing_other.total) + " of " +
              std::to_string(triangle_) + "; a run takes them as 0.");
      if (missing_diagonal.total > 0) {
        finding("  Diagonal entries never given: " + listed(missing_diagonal.items, missing_diagonal.total) +
                    ". Their rows of the index matrix would hold Inf or NaN.",
                false);
      }
      if (missing_other.total > 0) {
        finding("  Off-diagonal entries never given: " + listed(missing_other.items, missing_other.total) + ".", false);
      }
    }
    if (repeated.total > 0) {
      finding("Entries given more than once (the later value wins): " + listed(repeated.items, repeated.total) + ".");
    }
    if (beyond.total > 0) {
      finding("Pairs name entries beyond the triangle of order " + std::to_string(std::max(data_.n, 0)) + ": " +
              listed(beyond.items, beyond.total) + ". Their values take no part in the run.");
    }
    if (not_finite.total > 0) {
      finding("Values that are not finite: " + listed(not_finite.items, not_finite.total) + ".");
    }
    if (non_positive.total > 0) {
      finding("Diagonal entries zero or negative: " + listed(non_positive.items, non_positive.total) +
              ". Their rows of the index matrix would hold Inf or NaN.");
    }
  }

  void findings_total() const {
    if (findings_ == 0) {
      say_("A run would succeed, and nothing in the input looks wrong.", Said::statement);
    } else {
      say_(
          "A run would succeed; " + std::to_string(findings_) + (findings_ == 1 ? " finding" : " findings") + " above.",
          Said::statement);
    }
  }

  void finding(const std::string& text, bool counted = true) {
    say_(text, counted ? Said::finding : Said::detail);
    if (counted) ++findings_;
  }

 private:
  const RunData& data_;
  const std::vector<std::uint8_t>& times_;
  std::int64_t triangle_;
  Sayer say_;
  int findings_ = 0;
};

std::string spectrum(std::string_view what, std::span<const double> e) {
  const SpectrumCounts counts = spectrum_counts(e);
  std::string text = "Eigenvalues of the " + std::string(what) + ": " + std::to_string(counts.negative) +
                     " negative, " + std::to_string(counts.zero) + " zero";
  if (counts.not_finite > 0) text += ", " + std::to_string(counts.not_finite) + " not finite";
  text += " of " + std::to_string(e.size()) + "; smallest " + number(e.front()) + ", largest " + number(e.back()) + ".";
  return text;
}

void refuse_name_as_open_would(const Text70& name, int channel) {
  open_as_run_would(std::string_view(name.data(), name.size()), channel);
}

}  // namespace

SpectrumCounts spectrum_counts(std::span<const double> e) {
  SpectrumCounts counts;
  double largest_magnitude = 0.0;
  for (const double x : e) {
    if (std::isfinite(x)) {
      largest_magnitude = std::max(largest_magnitude, std::fabs(x));
    } else {
      ++counts.not_finite;
    }
  }
  counts.tolerance = static_cast<double>(e.size()) * std::numeric_limits<double>::epsilon() * largest_magnitude;
  for (const double x : e) {
    if (x < -counts.tolerance) ++counts.negative;
    if (std::fabs(x) <= counts.tolerance) ++counts.zero;
  }
  return counts;
}

std::vector<std::string> input_findings(const RunData& data, const std::vector<std::uint8_t>& times_given) {
  std::vector<std::string> findings;
  Checker checker(data, times_given, [&](const std::string& text, Said kind) {
    if (kind != Said::statement) findings.push_back(text);
  });
  checker.sizes();
  checker.entries();
  return findings;
}

void check(const RunOptions& options) {
  diagnostics::show_prompts(false);
  RunData data;
  std::vector<std::uint8_t> times_given;
  InputReading reading;
  const ReadingNotes notes(data, reading);
  const diagnostics::NotesRegistered notes_registered(notes);
  read_input(data, InputStage{platform::Creation::existing_for_reading, false, &times_given, &reading});
  bool names_file_mark = false;
  const std::vector<ExportFile> exports = prepare_outputs(data, options, &names_file_mark).exports;
  // The run opens the report next, and the index file only after the
  // eigenvalues; a name the open refuses ends the check at the same point.
  refuse_name_as_open_would(data.report_name, report_channel);

  const std::string_view title =
      textio::without_trailing_blanks(std::string_view(data.title.data(), data.title.size()));
  say("Input matrix file " + std::string(without_trailing_blanks(data.input_name)) + ", title: " + std::string(title));
  std::string writes = "A run would write " + std::string(without_trailing_blanks(data.report_name)) + " and " +
                       std::string(without_trailing_blanks(data.index_name));
  for (const ExportFile& file : exports) writes += ", " + file.name;
  say(writes + ".");
  if (options.names_file) {
    say("Names: " + count_of(std::max(data.n, 0), "name", "names") + " from " + *options.names_file + ".");
  } else if (data.n >= 1) {
    say("Names: the molecules are numbered 1 to " + std::to_string(data.n) + ".");
  }

  Checker checker(data, times_given, [](const std::string& text, Said) { say(text); });
  checker.sizes();
  checker.entries();
  for (const ReadingLine& line : reading_findings(data, reading, names_file_mark, options.names_file.value_or("")))
    checker.finding(line.text, line.finding);

  data.sums = numerics::ejrrefine(data.n, data.z, data.r);
  if (data.n >= 1) {
    say("The refinement would rotate " + std::to_string(data.sums.rotated) + " of the " +
        std::to_string(numerics::triangle_size(data.n) - data.n) + " pairs of molecules.");
  }
  // The input matrix first: the order of the run's own call does not matter
  // to its results, and a dimension stop is the same for both.
  std::vector<double> input_eigenvalues(data.e.size());
  numerics::JadiagStorage storage(data.n);
  diagonalise(data.n, data.m, data.z, input_eigenvalues, storage);
  diagonalise(data.n, data.m, data.r, data.e, storage);
  const auto n = static_cast<std::size_t>(data.n);
  say(spectrum("input matrix", std::span<const double>(input_eigenvalues.data(), n)));
  say(spectrum("refined matrix", std::span<const double>(data.e.data(), n)));
  refuse_name_as_open_would(data.index_name, index_channel);
  for (const std::string& finding : output_findings(data, exports)) checker.finding(finding);
  checker.findings_total();
  diagnostics::runfail_if_stdout_failed();
  diagnostics::runstop();
}

}  // namespace driver
