// The files of a run, the refusal of names that coincide, and what the check says of the outputs.
#include "driver/runfiles.hpp"

#include <algorithm>
#include <optional>

#include "diagnostics/runfail.hpp"
#include "driver/namesfile.hpp"
#include "exports/exports.hpp"
#include "platform/identity.hpp"
#include "textio/datafile.hpp"

namespace driver {
namespace {

// One file the run reads or writes. Only entries with output set are checked against the entries
// before them.
struct FileUse {
  std::string name;
  diagnostics::FileRef file;  // its channel, or its name for a file without one
  std::string_view words;     // what the file is, in words
  std::string what;           // the file in words with its name, for the diagnostic that names it
  bool output;
};

// A file named rep.txt on channel 7 comes out as "the refinement report rep.txt (unit=7)"; a file
// without a channel gets no unit part.
std::string described(std::string_view what, std::string_view name, const diagnostics::FileRef& file) {
  std::string text = std::string(what) + " " + std::string(name);
  if (file.has_channel()) text += " (unit=" + std::to_string(file.channel()) + ")";
  return text;
}

// The files with a channel number, in words.
constexpr std::string_view label_file_words = "the label file";
constexpr std::string_view input_file_words = "the input matrix file";
constexpr std::string_view report_file_words = "the refinement report";
constexpr std::string_view index_file_words = "the index matrix file";

// In the order of the run: what it reads, then what it writes.
// With to_pairs the run writes that file alone.
std::vector<FileUse> uses_of(const RunData& run, const std::optional<std::string>& names_file,
                             const std::vector<ExportFile>& exports,
                             const std::optional<std::string>& to_pairs = std::nullopt) {
  // The order of the entries matters: refuse_coinciding_names compares each output only with the
  // entries before it. The label file is listed only when the input was not named on the command
  // line.
  std::vector<FileUse> uses;
  const auto add = [&](std::string_view name, const diagnostics::FileRef& file, std::string_view what, bool output) {
    uses.push_back({std::string(name), file, what, described(what, name, file), output});
  };
  const auto without_channel = [](std::string_view name) { return diagnostics::FileRef::named(name); };
  if (!run.named_files) add(label_file_name, label_channel, label_file_words, false);
  add(without_trailing_blanks(run.input_name), file_ref(run, input_channel), input_file_words, false);
  if (names_file) add(*names_file, without_channel(*names_file), "the names file", false);
  // With to_pairs, the report, the index and the exports are not listed, so they are never
  // compared.
  if (to_pairs) {
    add(*to_pairs, without_channel(*to_pairs), "the classic matrix file", true);
    return uses;
  }
  add(without_trailing_blanks(run.report_name), file_ref(run, report_channel), report_file_words, true);
  add(without_trailing_blanks(run.index_name), file_ref(run, index_channel), index_file_words, true);
  for (const ExportFile& file : exports) add(file.name, without_channel(file.name), "the export", true);
  return uses;
}

// Why a name that leads out of the current folder does so, in words.
std::string_view way_out(std::string_view name) {
  const auto is_separator = [](char c) { return c == '/' || c == '\\'; };
  // A letter followed by a colon, such as "C:" or "d:x", counts as a drive whatever follows it.
  const bool drive =
      name.size() >= 2 && name[1] == ':' && ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'));
  if ((!name.empty() && is_separator(name[0])) || drive) return "an absolute name";
  // The loop runs up to i == size so that the part after the last separator is also tested. For
  // example, "a/../b" splits into "a", "..", "b" and is reported as a .. part.
  std::size_t part_start = 0;
  for (std::size_t i = 0; i <= name.size(); ++i) {
    if (i < name.size() && !is_separator(name[i])) continue;
    if (name.substr(part_start, i - part_start) == "..") return "a .. part";
    part_start = i + 1;
  }
  // A separator with no .. part and no leading separator or drive means the name goes through a
  // subfolder.
  if (std::any_of(name.begin(), name.end(), is_separator)) return "a folder part";
  // Reached only by a name without any separator. If such a name is reported as outside the
  // folder, it is taken to lead out through a link.
  return "through a link";
}

// A named pipe or a device at an output's name: the run opens it and writes
// into it, as into a file.
std::optional<std::string> stream_finding(const FileUse& output) {
  // Only a pipe or a device gives a finding. Any other kind of name, including a folder, gives
  // none here.
  const platform::NameKind kind = platform::kind_of(output.name);
  if (kind != platform::NameKind::pipe && kind != platform::NameKind::device) return std::nullopt;
  return std::string(kind == platform::NameKind::pipe ? "A named pipe" : "A device") + " stands at the name of " +
         std::string(output.words) + " " + output.name + ": a run would write into it, not into a file.";
}

// A composed name whose trimmed labels leave no room for all of ".txt".
std::optional<std::string> cut_finding(std::string_view words, const Text70& first, const Text70& middle,
                                       const Text70& last, std::string_view name) {
  constexpr std::string_view suffix = ".txt";
  const std::size_t joined = without_trailing_blanks(first).size() + without_trailing_blanks(middle).size() +
                             without_trailing_blanks(last).size();
  // If the joined labels are two characters short of label_length, kept is 2 and the lost part is
  // "xt". If they reach or pass label_length, kept is 0 and the whole ".txt" is reported lost.
  if (joined + suffix.size() <= label_length) return std::nullopt;
  const std::size_t kept = joined >= label_length ? 0 : label_length - joined;
  const std::string shown(without_trailing_blanks(name));
  if (kept == 0) {
    return "The " + std::string(words) + " name " + shown + " has lost its " + std::string(suffix) + " to the cut at " +
           std::to_string(label_length) + " characters.";
  }
  return "The " + std::string(words) + " name " + shown + " has lost \"" + std::string(suffix.substr(kept)) +
         "\" of its " + std::string(suffix) + " to the cut at " + std::to_string(label_length) + " characters.";
}

// A names file beside names in the input file must give the same names.
void refuse_other_names(const std::string& names_file, const std::vector<std::string>& names,
                        const std::vector<std::string>& input_names) {
  // The names are compared by position. The first name that differs is reported against the names
  // file, with its position counted from 1 as the line.
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] == input_names[i]) continue;
    diagnostics::FailInfo info;
    info.line = static_cast<long long>(i) + 1;
    const std::string problem = "the name " + names[i] + " differs from " + input_names[i] + ", the name of molecule " +
                                std::to_string(i + 1) + " in the input file";
    info.problem = problem;
    diagnostics::runfail(diagnostics::Diag::names_invalid, diagnostics::FileRef::named(names_file), info);
  }
}

}  // namespace

diagnostics::FileRef file_ref(const RunData& run, int channel) {
  // Without named files the channel number itself is the reference. With them, the input, report
  // and index are referred to by name, and any other channel, such as the label file's, keeps its
  // number.
  if (!run.named_files) return channel;
  switch (channel) {
    case input_channel: return diagnostics::FileRef::named(run.input_name);
    case report_channel: return diagnostics::FileRef::named(run.report_name);
    case index_channel: return diagnostics::FileRef::named(run.index_name);
    default: return channel;
  }
}

std::string channel_file(const RunData& run, int channel) {
  const auto named = [](std::string_view what, std::string_view name) {
    return std::string(what) + " " + std::string(name);
  };
  // An unknown channel gives an empty string.
  switch (channel) {
    case label_channel: return named(label_file_words, label_file_name);
    case input_channel: return named(input_file_words, without_trailing_blanks(run.input_name));
    case report_channel: return named(report_file_words, without_trailing_blanks(run.report_name));
    case index_channel: return named(index_file_words, without_trailing_blanks(run.index_name));
    default: return {};
  }
}

void compose_file_names(RunData& run) {
  const auto& labels = run.labels;
  const auto field = [](const Text70& name) { return std::string(name.data(), name.size()); };
  // The three names share the first and second labels and differ only in the middle one (third,
  // fourth or fifth label). The full fixed-width field is kept with its blanks, and users trim it
  // where a name is shown.
  run.input_name = field(makename(labels[0], labels[2], labels[1]));
  run.report_name = field(makename(labels[0], labels[3], labels[1]));
  run.index_name = field(makename(labels[0], labels[4], labels[1]));
}

std::vector<ExportFile> export_files(const RunData& run, const RunOptions& options) {
  const std::string_view report = without_trailing_blanks(run.report_name);
  const std::string_view index = without_trailing_blanks(run.index_name);
  std::vector<ExportFile> files;
  // For each chosen format, the CSV exports come before the NPY exports. Each format gives the
  // refined matrix and the eigenvalues named from the report, and the index matrix named from the
  // index file. The summary page comes last.
  for (const bool npy : {false, true}) {
    if (npy ? !options.npy : !options.csv) continue;
    const std::string_view extension = npy ? ".npy" : ".csv";
    files.push_back({exports::export_name(report, extension), ExportKind::refined_matrix, npy});
    files.push_back({exports::export_name(index, extension), ExportKind::index_matrix, npy});
    files.push_back({exports::eigenvalues_name(report, extension), ExportKind::eigenvalues, npy});
  }
  if (options.html != nullptr)
    files.push_back({exports::export_name(report, ".html"), ExportKind::summary_page, false});
  return files;
}

void refuse_coinciding_names(const RunData& run, const RunOptions& options, const std::vector<ExportFile>& exports) {
  const std::vector<FileUse> uses = uses_of(run, options.names_file, exports, options.to_pairs);
  // Each output against every file the run used before it, in the order of the run.
  for (std::size_t o = 0; o < uses.size(); ++o) {
    const FileUse& output = uses[o];
    if (!output.output) continue;
    for (std::size_t e = 0; e < o; ++e) {
      const FileUse& earlier = uses[e];
      if (!platform::same_file(output.name, earlier.name)) continue;
      diagnostics::FailInfo info;
      // When both files have channels, the diagnostic names the earlier channel. Otherwise the
      // earlier file's description becomes the problem text of a by-name diagnostic. Outputs are
      // also compared with earlier outputs, so two exports with the same name are caught at the
      // second one.
      if (output.file.has_channel() && earlier.file.has_channel()) {
        info.other_channel = earlier.file.channel();
        diagnostics::runfail(diagnostics::Diag::same_file, output.file, info);
      }
      info.problem = earlier.what;
      diagnostics::runfail(diagnostics::Diag::same_file_output, diagnostics::FileRef::named(output.name), info);
    }
  }
}

void open_as_run_would(std::string_view name_field, const diagnostics::FileRef& file_ref) {
  // The name rule applies only to files with a channel, whose names are the composed fixed-width
  // fields. Those are trimmed before use; names without a channel are used as given.
  if (file_ref.has_channel() && textio::name_rejected(name_field)) {
    diagnostics::runfail(diagnostics::Diag::bad_file_name, file_ref);
  }
  const std::string_view name = file_ref.has_channel() ? textio::without_trailing_blanks(name_field) : name_field;
  const platform::NameKind kind = platform::kind_of(name);
  // Any other kind of name is left unopened, so the check does not touch an ordinary file, a pipe
  // or a device at an output's name.
  if (kind != platform::NameKind::folder && kind != platform::NameKind::other) return;
  // The open of something that is not a file fails without creating one; if
  // the system took it after all, closing it unwritten leaves it as it was.
  textio::DataFile file(file_ref);
  file.open(name_field, platform::PipeEnd::writer);
  file.close();
}

std::vector<std::string> output_findings(const RunData& run, const std::vector<ExportFile>& exports) {
  // Each export is opened as the run would open it before any finding is gathered, so an export
  // that cannot be opened fails the check first.
  for (const ExportFile& file : exports) open_as_run_would(file.name, diagnostics::FileRef::named(file.name));
  std::vector<std::string> findings;
  std::vector<FileUse> outputs = uses_of(run, std::nullopt, exports);
  std::erase_if(outputs, [](const FileUse& use) { return !use.output; });
  for (const FileUse& output : outputs) {
    if (std::optional<std::string> finding = stream_finding(output)) findings.push_back(std::move(*finding));
  }
  std::string outside;
  for (const FileUse& output : outputs) {
    if (platform::in_current_folder(output.name)) continue;
    // All outputs outside the folder are joined into one finding, for example "../r.csv (a ..
    // part), /tmp/x (an absolute name)".
    outside += (outside.empty() ? "" : ", ") + output.name + " (" + std::string(way_out(output.name)) + ")";
  }
  if (!outside.empty()) findings.push_back("A run would write outside the current folder: " + outside + ".");
  // Names given on the command line are never cut.
  if (run.named_files) return findings;
  const auto& labels = run.labels;
  for (std::optional<std::string> finding :
       {cut_finding("input matrix file", labels[0], labels[2], labels[1], run.input_name),
        cut_finding("refinement report", labels[0], labels[3], labels[1], run.report_name),
        cut_finding("index matrix file", labels[0], labels[4], labels[1], run.index_name)}) {
    if (finding) findings.push_back(std::move(*finding));
  }
  return findings;
}

PreparedOutputs prepare_outputs(const RunData& run, const RunOptions& options, bool* names_file_mark) {
  PreparedOutputs prepared;
  // The names file is read first so that its own faults are reported. When the input file holds
  // names, those names are used instead, and a names file that disagrees is refused.
  if (options.names_file) prepared.names = read_names(*options.names_file, run.n, names_file_mark);
  if (!run.input_names.empty()) {
    if (options.names_file) refuse_other_names(*options.names_file, prepared.names, run.input_names);
    prepared.names = run.input_names;
  }
  prepared.exports = export_files(run, options);
  // This runs after the exports are known, so the names file, the exports and the fixed files are
  // all compared before any output is created.
  refuse_coinciding_names(run, options, prepared.exports);
  return prepared;
}

}  // namespace driver
