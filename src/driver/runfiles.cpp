// The files of a run and the refusal of names that coincide.
#include "driver/runfiles.hpp"

#include "diagnostics/runfail.hpp"
#include "exports/exports.hpp"
#include "platform/identity.hpp"
#include "textio/channel.hpp"

namespace driver {
namespace {

struct FileUse {
  std::string name;
  int unit;          // textio::FileChannel::no_unit for a file without channel
  std::string what;  // the file in words, for the diagnostic that names it
  bool output;
};

std::string described(std::string_view what, std::string_view name, int unit) {
  std::string text = std::string(what) + " " + std::string(name);
  if (unit != 0) text += " (unit=" + std::to_string(unit) + ")";
  return text;
}

// In the order of the run: what it reads, then what it writes.
std::vector<FileUse> uses_of(const RunData& run, const RunOptions& options, const std::vector<ExportFile>& exports) {
  std::vector<FileUse> uses;
  const auto add = [&](std::string_view name, int unit, std::string_view what, bool output) {
    uses.push_back({std::string(name), unit, described(what, name, unit), output});
  };
  add(label_file_name, label_unit, "the label file", false);
  add(without_trailing_blanks(run.input_name), input_unit, "the input matrix file", false);
  if (options.names_file) add(*options.names_file, 0, "the names file", false);
  add(without_trailing_blanks(run.report_name), report_unit, "the refinement report", true);
  add(without_trailing_blanks(run.index_name), index_unit, "the index matrix file", true);
  for (const ExportFile& file : exports) add(file.name, 0, "the export", true);
  return uses;
}

}  // namespace

std::string_view without_trailing_blanks(const Text70& text) {
  return textio::without_trailing_blanks(std::string_view(text.data(), text.size()));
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
      if (output.unit != 0 && earlier.unit != 0) {
        info.other_channel = earlier.unit;
        diagnostics::runfail(diagnostics::Diag::same_file, output.unit, info);
      }
      info.file = output.name;
      info.problem = earlier.what;
      diagnostics::runfail(diagnostics::Diag::same_file_output, 0, info);
    }
  }
}

}  // namespace driver
