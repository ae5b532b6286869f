// How the input was read, in the check's plain words: where a failed read stood, values after the list, marks.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "diagnostics/runfail.hpp"
#include "driver/rundata.hpp"

namespace driver {

// What the input stage was reading, in the order of a run.
enum class ReadStage : std::uint8_t { labels, title, sizes, list, done };

// Values that stand after the last pair of the matrix list, which a run never
// reads. Only values that look like numbers count: the lines a refinement
// report holds after its list, read back as an input matrix file, do not.
struct Leftover {
  std::uint64_t line = 0;
  std::uint64_t column = 0;
  std::string text;  // the rest of that line from there, without trailing blanks, cut
  // The first of them follows a comma that directly ends the last value of
  // the list: a decimal comma that split a number.
  bool after_comma = false;
};

// Filled while a check reads the input: where the reader stands, so that a
// diagnostic can be explained, and what a run passes over without a word.
struct InputReading {
  ReadStage stage = ReadStage::labels;
  // The item being read: the label (1 to 5); 1 for N, 2 for M; in the list,
  // the value counted from 1, so pair p's index is 2p - 1 and its value 2p.
  std::int64_t item = 0;
  std::uint64_t sizes_line = 0;  // the line on which the read of N and M ended
  // Where N, M and the index of the last pair whose index is outside the
  // matrix begin (line and column).
  diagnostics::ReadPlace n_place;
  diagnostics::ReadPlace m_place;
  diagnostics::ReadPlace index_place;
  bool label_file_mark = false;  // the label file began with a byte-order mark (passed over)
  std::optional<Leftover> leftover;
  // The format of an input named on the command line, in words; empty for
  // the input matrix file named by the labels.
  std::string format;
};

// A line the check says about the reading: a finding (counted) or a plain
// statement.
struct ReadingLine {
  std::string text;
  bool finding = true;
};

// The check's words on how the input was read: a byte-order mark at the
// start of a file, a title line that looks like the line of N and M, values
// left after the list.
std::vector<ReadingLine> reading_findings(const RunData& run, const InputReading& reading, bool names_file_mark,
                                          const std::string& names_file);

// Under a check, every diagnostic is followed by lines that name the file of
// its channel and, for a failed read, the line and column and the likely
// cause. Registered for as long as the check reads.
class ReadingNotes final : public diagnostics::DiagnosticNotes {
 public:
  ReadingNotes(const RunData& run, const InputReading& reading) : run_(run), reading_(reading) {}
  std::vector<std::string> notes(diagnostics::Diag diag, const diagnostics::FileRef& file,
                                 const diagnostics::FailInfo& info) const override;

 private:
  const RunData& run_;
  const InputReading& reading_;
};

}  // namespace driver
