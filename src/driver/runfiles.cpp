// The files of a run and the refusal of names that coincide.
#include "driver/runfiles.hpp"

#include "diagnostics/runfail.hpp"
#include "driver/namesfile.hpp"
#include "exports/exports.hpp"
#include "platform/identity.hpp"
#include "textio/datafile.hpp"

namespace driver {
namespace {

struct FileUse {
  std::string name;
  int channel;       // textio::DataFile::no_channel for a file without one
  std::string what;  // the file in words, for the diagnostic that names it
  bool output;
};

std::string described(std::string_view what, std::string_view name, int channel) {
  std::string text = std::string(what) + " " + std::string(name);
  if (channel != 0) text += " (unit=" + std::to_string(channel) + ")";
  return text;
}

// The files with a channel number, in words.
constexpr std::string_view label_file_words = "the label file";
constexpr std::string_view input_file_words = "the input matrix file";
constexpr std::string_view report_file_words = "the refinement report";
constexpr std::string_view index_file_words = "the index matrix file";

// In the order of the run: what it reads, then what it writes.
std::vector<FileUse> uses_of(const RunData& run, const RunOptions& options, const std::vector<ExportFile>& exports) {
  std::vector<FileUse> uses;
  const auto add = [&](std::string_view name, int channel, std::string_view what, bool output) {
    uses.push_back({std::string(name), channel, described(what, name, channel), output});
  };
  add(label_file_name, label_channel, label_file_words, false);
  add(without_trailing_blanks(run.input_name), input_channel, input_file_words, false);
  if (options.names_file) add(*options.names_file, 0, "the names file", false);
  add(without_trailing_blanks(run.report_name), report_channel, report_file_words, true);
  add(without_trailing_blanks(run.index_name), index_channel, index_file_words, true);
  for (const ExportFile& file : exports) add(file.name, 0, "the export", true);
  return uses;
}

}  // namespace

std::string_view without_trailing_blanks(const Text70& text) {
  return textio::without_trailing_blanks(std::string_view(text.data(), text.size()));
}

std::string channel_file(const RunData& run, int channel) {
  const auto named = [](std::string_view what, std::string_view name) {
    return std::string(what) + " " + std::string(name);
  };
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
  run.input_name = makename(labels[0], labels[2], labels[1]);
  run.report_name = makename(labels[0], labels[3], labels[1]);
  run.index_name = makename(labels[0], labels[4], labels[1]);
}

std::vector<ExportFile> export_files(const RunData& run, const RunOptions& options) {
  const std::string_view report = without_trailing_blanks(run.report_name);
  const std::string_view index = without_trailing_blanks(run.index_name);
  std::vector<ExportFile> files;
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
  const std::vector<FileUse> uses = uses_of(run, options, exports);
  // Each output against every file the run used before it, in the order of the run.
  for (std::size_t o = 0; o < uses.size(); ++o) {
    const FileUse& output = uses[o];
    if (!output.output) continue;
    for (std::size_t e = 0; e < o; ++e) {
      const FileUse& earlier = uses[e];
      if (!platform::same_file(output.name, earlier.name)) continue;
      diagnostics::FailInfo info;
      if (output.channel != 0 && earlier.channel != 0) {
        info.other_channel = earlier.channel;
        diagnostics::runfail(diagnostics::Diag::same_file, output.channel, info);
      }
      info.file = output.name;
      info.problem = earlier.what;
      diagnostics::runfail(diagnostics::Diag::same_file_output, 0, info);
    }
  }
}

PreparedOutputs prepare_outputs(const RunData& run, const RunOptions& options, bool* names_file_mark) {
  PreparedOutputs prepared;
  if (options.names_file) prepared.names = read_names(*options.names_file, run.n, names_file_mark);
  prepared.exports = export_files(run, options);
  refuse_coinciding_names(run, options, prepared.exports);
  return prepared;
}

}  // namespace driver
