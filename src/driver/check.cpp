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
#include "driver/best_few.hpp"
#include "driver/eigenvalues.hpp"
#include "driver/input.hpp"
#include "driver/reading.hpp"
#include "driver/run_record.hpp"
#include "driver/rundata.hpp"
#include "driver/runfiles.hpp"
#include "numerics/ejrrefine.hpp"
#include "numerics/packed.hpp"
#include "numerics/simindex.hpp"
#include "numerics/spectrum_counts.hpp"
#include "platform/console.hpp"
#include "textio/datafile.hpp"
#include "textio/shortest.hpp"

namespace driver {
namespace {

// Items a finding lists before it says how many more there are.
constexpr std::size_t listed_items = 10;

// Pairs of the input shown with both sides of the inequality they break.
constexpr std::size_t shown_breaches = 5;

// Names and titles come from the files read: their control characters are
// shown as escapes.
void say(const std::string& line) {
  std::string text = diagnostics::visible(line);
  text += platform::text_line_end();
  platform::write_stdout(text);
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

// A pair of molecules i < j (1-based) and the size by which it is ranked.
struct RankedPair {
  double rank = 0.0;
  std::int64_t i = 0;
  std::int64_t j = 0;
};

// Among pairs of equal rank the one met first (in storage order) stays ahead.
bool ranks_higher(const RankedPair& a, const RankedPair& b) { return a.rank > b.rank; }

class Checker {
 public:
  Checker(const RunData& data, const std::vector<std::uint8_t>& times_given, std::span<const std::string> names,
          Sayer sayer)
      : data_(data),
        times_(times_given),
        names_(names),
        triangle_(numerics::triangle_size(data.n)),
        say_(std::move(sayer)) {}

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

  // Needs the index matrix of the refined matrix in data.c: a value that is
  // not finite is followed by the rows of the index matrix it spoils.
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
        const auto where = [&] { return element(i, j); };
        const auto entry = [&] { return "entry " + std::to_string(k) + " " + where(); };
        if (times == 0) (i == j ? missing_diagonal : missing_other).add(where);
        if (times > 1) {
          repeated.add(
              [&] { return entry() + " " + (times == 255 ? "255 or more" : std::to_string(times)) + " times"; });
        }
        if (!std::isfinite(value)) not_finite.add([&] { return entry() + " = " + textio::shortest_text(value); });
        if (i == j && times > 0 && !(value > 0.0))
          non_positive.add([&] { return where() + " = " + textio::shortest_text(value); });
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
      const Finding rows = index_rows_not_finite();
      if (rows.total > 0) {
        finding("  The index matrix would hold Inf or NaN in " +
                    count_of(static_cast<std::int64_t>(rows.total), "row", "rows") + ": " +
                    listed(rows.items, rows.total) + ".",
                false);
      }
    }
    if (non_positive.total > 0) {
      finding("Diagonal entries zero or negative: " + listed(non_positive.items, non_positive.total) +
              ". Their rows of the index matrix would hold Inf or NaN.");
    }
  }

  // Pairs of the input that break |Z(i,j)| <= sqrt(Z(i,i) Z(j,j)), which
  // the overlaps of real functions keep (the Cauchy-Schwarz inequality).
  // Pairs with a diagonal entry that is not positive, or a value that is not
  // finite, are left to the findings on the entries.
  void pairs() {
    std::int64_t breaches = 0;
    std::vector<RankedPair> worst;
    for (std::int64_t j = 2; j <= data_.n; ++j) {
      const double a = z(j, j);
      if (!(a > 0.0)) continue;
      for (std::int64_t i = 1; i < j; ++i) {
        const double d = z(i, i);
        const double b = z(i, j);
        if (!(d > 0.0) || !std::isfinite(b)) continue;
        // The geometric mean of the two diagonal entries, formed as the index matrix forms it.
        const double p = a * d;
        const double s = std::sqrt(p);
        if (!(std::fabs(b) > s)) continue;
        ++breaches;
        keep_best(worst, RankedPair{std::fabs(b) / s, i, j}, shown_breaches, ranks_higher);
      }
    }
    if (breaches == 0) return;
    finding("Pairs more similar than their self-similarities allow: " + std::to_string(breaches) + " of " +
            pairs_text() + (breaches == 1 ? " has" : " have") +
            " |Z(i,j)| > sqrt(Z(i,i) Z(j,j)), which a matrix of similarities cannot have" +
            (breaches > 1 ? "; the worst, by the ratio of the two sides:" : ":"));
    for (const RankedPair& pair : worst) {
      const double a = z(pair.j, pair.j);
      const double d = z(pair.i, pair.i);
      const double p = a * d;
      finding("  " + element(pair.i, pair.j) + ": |Z(i,j)| = " + textio::shortest_text(std::fabs(z(pair.i, pair.j))) +
                  " > " + textio::shortest_text(std::sqrt(p)) + " = sqrt(Z(i,i) Z(j,j)).",
              false);
    }
  }

  void rotations() {
    if (data_.n < 1) return;
    say_("The refinement would rotate " + std::to_string(data_.sums.rotated) + " of the " +
             std::to_string(triangle_ - data_.n) + " pairs of molecules.",
         Said::statement);
  }

  // The two spectra: the input's (input, as jadiag gave it) and the refined
  // matrix's (data.e and data.jadiag: the report's).
  void spectra(std::span<const double> input, const numerics::JadiagResult& input_result) {
    const auto n = static_cast<std::size_t>(std::max(data_.n, 0));
    spectrum("input matrix", input.first(n), input_result,
             "The input matrix is not positive semidefinite, which a matrix of similarities cannot be; a common "
             "cause is positions written row by row.");
    spectrum("refined matrix", std::span<const double>(data_.e.data(), n), data_.jadiag,
             "The refinement has left the matrix not positive semidefinite, which a matrix of similarities cannot "
             "be.");
  }

  // Needs the index matrix in data.c.
  void index_values() {
    std::int64_t above = 0;
    std::vector<RankedPair> largest;
    for (std::int64_t j = 2; j <= data_.n; ++j) {
      for (std::int64_t i = 1; i < j; ++i) {
        const double c = numerics::packed_element(data_.c, i - 1, j - 1);
        if (!(c > 1.0) || !std::isfinite(c)) continue;
        ++above;
        keep_best(largest, RankedPair{c, i, j}, 1, ranks_higher);
      }
    }
    if (above == 0) return;
    const RankedPair& top = largest.front();
    finding("Index values above 1: " + std::to_string(above) + " of " + pairs_text() + "; the largest " +
            textio::shortest_text(top.rank) + " " + element(top.i, top.j) + ".");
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
  double z(std::int64_t i, std::int64_t j) const { return numerics::packed_element(data_.z, i - 1, j - 1); }

  // "66 pairs": the pairs of different molecules.
  std::string pairs_text() const { return count_of(triangle_ - data_.n, "pair", "pairs"); }

  // Molecule i (1-based): its name, or its number when there are no names.
  std::string molecule(std::int64_t i) const {
    return names_.empty() ? std::to_string(i) : names_[static_cast<std::size_t>(i - 1)];
  }

  // Element (i, j): "(2,3)" by numbers, "(benzene, toluene)" by names.
  std::string element(std::int64_t i, std::int64_t j) const {
    if (names_.empty()) return "(" + std::to_string(i) + "," + std::to_string(j) + ")";
    return "(" + molecule(i) + ", " + molecule(j) + ")";
  }

  // The molecules whose rows of the index matrix hold Inf or NaN.
  Finding index_rows_not_finite() const {
    const auto n = static_cast<std::size_t>(std::max(data_.n, 0));
    std::vector<bool> spoilt(n, false);
    for (std::size_t j = 0; j < n; ++j) {
      for (std::size_t i = 0; i < j; ++i) {
        if (std::isfinite(
                numerics::packed_element(data_.c, static_cast<std::int64_t>(i), static_cast<std::int64_t>(j)))) {
          continue;
        }
        spoilt[i] = true;
        spoilt[j] = true;
      }
    }
    Finding rows;
    for (std::size_t i = 0; i < n; ++i) {
      if (spoilt[i]) rows.add([&] { return molecule(static_cast<std::int64_t>(i) + 1); });
    }
    return rows;
  }

  // One matrix's spectrum in a line: a finding when the values are no
  // eigenvalues, some are not finite or some are negative (then with why
  // that is wrong, not_semidefinite).
  void spectrum(std::string_view what, std::span<const double> e, const numerics::JadiagResult& result,
                std::string_view not_semidefinite) {
    const bool report = what == "refined matrix";
    std::string head = "Eigenvalues of the " + std::string(what) + ": none. ";
    if (result.diagonal_only()) {
      std::string text = head +
                         "Its off-diagonal sum is NaN, which ends the iteration in its first sweep before any pair "
                         "is rotated";
      if (report) {
        text += "; the report would list its " + std::to_string(e.size()) +
                " diagonal entries in their place, not eigenvalues";
      }
      finding(text + ".");
      return;
    }
    if (result.ended_on_nan_sum) {
      std::string text =
          head + "Its off-diagonal sum became NaN, which ended the iteration in sweep " + std::to_string(result.sweeps);
      if (report) {
        text += "; the report would list the " + std::to_string(e.size()) +
                " values its diagonal held then, not eigenvalues";
      }
      finding(text + ".");
      return;
    }
    const numerics::SpectrumCounts counts = numerics::spectrum_counts(e);
    std::string text = "Eigenvalues of the " + std::string(what) + ": " + std::to_string(counts.negative) +
                       " negative, " + std::to_string(counts.zero) + " zero";
    if (counts.not_finite > 0) text += ", " + std::to_string(counts.not_finite) + " not finite";
    text += " of " + std::to_string(e.size()) + "; smallest " + textio::shortest_text(e.front()) + ", largest " +
            textio::shortest_text(e.back()) + ".";
    if (counts.negative == 0 && counts.not_finite == 0) {
      say_(text, Said::statement);
      return;
    }
    finding(text);
    if (counts.not_finite == 0) finding("  " + std::string(not_semidefinite), false);
  }

  const RunData& data_;
  const std::vector<std::uint8_t>& times_;
  std::span<const std::string> names_;
  std::int64_t triangle_;
  Sayer say_;
  int findings_ = 0;
};

void refuse_name_as_open_would(const RunData& data, const std::string& name, int channel) {
  open_as_run_would(name, file_ref(data, channel));
}

}  // namespace

std::vector<std::string> run_findings(const FindingsSource& run) {
  std::vector<std::string> findings;
  Checker checker(run.data, run.times_given, run.names, [&](const std::string& text, Said kind) {
    if (kind != Said::statement) findings.push_back(text);
  });
  checker.sizes();
  checker.entries();
  checker.pairs();
  checker.spectra(run.input_eigenvalues, run.input_jadiag);
  checker.index_values();
  return findings;
}

void check(const RunOptions& options) {
  diagnostics::show_prompts(false);
  RunData data;
  std::vector<std::uint8_t> times_given;
  InputReading reading;
  const ReadingNotes notes(data, reading);
  const diagnostics::NotesRegistered notes_registered(notes);
  read_input(data, InputStage{platform::Creation::existing_for_reading, false, &times_given, &reading, &options});
  bool names_file_mark = false;
  const PreparedOutputs prepared = prepare_outputs(data, options, &names_file_mark);
  // The run opens the report next, and the index file only after the
  // eigenvalues; a name the open refuses ends the check at the same point.
  refuse_name_as_open_would(data, data.report_name, report_channel);

  const std::string_view title = without_trailing_blanks(data.title);
  say("Input matrix file " + std::string(without_trailing_blanks(data.input_name)) + ", title: " + std::string(title));
  if (!reading.format.empty()) say("Read as " + reading.format + ".");
  std::string writes = "A run would write " + std::string(without_trailing_blanks(data.report_name)) + " and " +
                       std::string(without_trailing_blanks(data.index_name));
  for (const ExportFile& file : prepared.exports) writes += ", " + file.name;
  say(writes + ".");
  if (!data.input_names.empty()) {
    say("Names: " + count_of(std::max(data.n, 0), "name", "names") + " from the input file" +
        (options.names_file ? " and " + *options.names_file + ", which agree" : std::string()) + ".");
  } else if (options.names_file) {
    say("Names: " + count_of(std::max(data.n, 0), "name", "names") + " from " + *options.names_file + ".");
  } else if (data.n >= 1) {
    say("Names: the molecules are numbered 1 to " + std::to_string(data.n) + ".");
  }

  // The refinement and the index matrix, a pass over the triangle each, come
  // first: the findings on the entries name the rows of the index matrix a
  // value that is not finite spoils.
  data.sums = numerics::ejrrefine(data.n, data.z, data.r);
  numerics::simindex(data.n, data.r, data.c);
  std::vector<std::string> findings;
  Checker checker(data, times_given, prepared.names, [&](const std::string& text, Said kind) {
    say(text);
    if (kind != Said::statement) findings.push_back(text);
  });
  checker.sizes();
  checker.entries();
  for (const ReadingLine& line : reading_findings(data, reading, names_file_mark, options.names_file.value_or("")))
    checker.finding(line.text, line.finding);
  checker.pairs();
  checker.rotations();
  // Both spectra at once: they are independent, and each is as long as the
  // run's own. A dimension stop is the same for both.
  std::vector<double> input_eigenvalues(data.e.size());
  numerics::JadiagResult input_jadiag;
  {
    numerics::JadiagPair pair(data.n);
    const auto results = diagonalise_side_by_side(data.n, {data.z, input_eigenvalues, true, MatrixShown::input},
                                                  {data.r, data.e, true, MatrixShown::refined}, pair);
    input_jadiag = results[0];
    data.jadiag = results[1];
  }
  checker.spectra(input_eigenvalues, input_jadiag);
  checker.index_values();
  refuse_name_as_open_would(data, data.index_name, index_channel);
  for (const std::string& finding : output_findings(data, prepared.exports)) checker.finding(finding);
  checker.findings_total();
  diagnostics::runfail_if_stdout_failed();
  if (options.record != nullptr) {
    options.record->findings = std::move(findings);
    keep_results(*options.record, data);
  }
  diagnostics::runstop();
}

}  // namespace driver
