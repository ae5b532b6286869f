// The files of one run in the order it uses them, the refusal of names that coincide, the check of the outputs.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "diagnostics/runfail.hpp"
#include "driver/options.hpp"
#include "driver/rundata.hpp"
#include "textio/fields.hpp"

namespace driver {

inline constexpr int input_channel = 111;
inline constexpr int report_channel = 777;
inline constexpr int index_channel = 333;

// What an export holds.
enum class ExportKind { refined_matrix, index_matrix, eigenvalues, summary_page };

struct ExportFile {
  std::string name;
  ExportKind kind;
  bool npy;  // NumPy .npy, else CSV (or the page's HTML)
};

// How diagnostics name a file of the run reached through channel: by the
// channel, or by its name when the input was named on the command line.
diagnostics::FileRef file_ref(const RunData& run, int channel);

// The input, report and index names, composed from the run's labels.
// Composing has no effect outside the run, so all three are known as soon as
// the labels are, and the outputs can be checked before anything is written.
void compose_file_names(RunData& run);

// The exports the options ask for, in the order they are written: the CSV
// files (R, C, eigenvalues), then the .npy files, then the summary page.
// Named after the composed report and index names of run.
std::vector<ExportFile> export_files(const RunData& run, const RunOptions& options);

// A name without the blanks that pad it to its field.
using textio::without_trailing_blanks;

// The file a channel of the run reaches, in words: "the input matrix file
// QSM_Z_A.txt". Empty for a number that is no channel of the run.
std::string channel_file(const RunData& run, int channel);

// Ends the run before any output file is opened when an output would replace
// a file the run uses before it: the label file, the input matrix file, the
// names file or an earlier output. Outputs with a channel number that meet
// one another get the diagnostic of the channels; every other pair names its
// files.
void refuse_coinciding_names(const RunData& run, const RunOptions& options, const std::vector<ExportFile>& exports);

// Ends a check where the run would end at the open of an output: on the name
// rule of a channel's open (diagnostic 102), and on a folder or another thing
// that no open takes as a file (a socket) standing at the name, whose open
// fails as the system says. Nothing else is opened, so the check creates and
// changes nothing. An export is named by its name (diagnostics::FileRef::named).
void open_as_run_would(std::string_view name_field, const diagnostics::FileRef& file);

// The check's findings on the files a run would write, in words, in this
// order: a named pipe or a device at an output's name (the run would write
// into it), the outputs that would land outside the current folder, and the
// composed names that lost their ".txt" to the cut at 70 characters. Before
// it, each export's open is checked as open_as_run_would does, in the order
// the run opens them: the exports come after the index file.
std::vector<std::string> output_findings(const RunData& run, const std::vector<ExportFile>& exports);

// What a run prepares between reading its input and opening the report: the
// names of a names file (none without one; they need N) and the exports the
// options ask for, with the refusal of names that coincide. A names file that
// does not fit ends the run before any output file is created or changed. A
// run and its check take these steps alike, in this order.
struct PreparedOutputs {
  std::vector<std::string> names;  // empty when neither a names file nor the input names the molecules
  std::vector<ExportFile> exports;
};
// names_file_mark, when given, tells whether the names file began with a byte
// order mark, which is passed over.
PreparedOutputs prepare_outputs(const RunData& run, const RunOptions& options, bool* names_file_mark = nullptr);

}  // namespace driver
