// What the command line asks of a run beyond its fixed sequence.
#pragma once

#include <optional>
#include <string>

#include "driver/runsummary.hpp"

namespace driver {

struct RunRecord;

// Which triangle of a square input a run takes: both, which must then agree
// (a symmetric matrix), or the one named.
enum class Triangle { both, upper, lower };

// The decimal mark of a CSV input: detected from its numbers, or given.
enum class DecimalMark { detected, point, comma };

// A run without options is the fixed sequence alone.
struct RunOptions {
  bool check = false;                     // report on the input, write no file
  bool csv = false;                       // export R, C and the eigenvalues as CSV
  bool npy = false;                       // ... and as NumPy .npy files
  std::optional<std::string> names_file;  // molecule names; numbered 1 to N without
  // The input named on the command line (no label file), and what goes with it.
  std::optional<std::string> input_file;
  std::optional<std::string> report_file;  // the report's name, else named after the input
  std::optional<std::string> index_file;   // the index file's name, likewise
  std::optional<std::string> title;        // the title, else the input's own (a CSV's or .npy's file name)
  Triangle triangle = Triangle::both;
  DecimalMark decimal = DecimalMark::detected;
  // Write the input as a classic matrix file here and end: no refinement.
  std::optional<std::string> to_pairs;
  bool no_wait = false;  // the prompts are written, but never waited at
  // The summary page (--html): written after the exports by this writer,
  // which lives outside the core; none when the page is not asked for.
  PageWriter html = nullptr;
  // Where a caller in the same process keeps the run's results; none for the program.
  RunRecord* record = nullptr;
};

}  // namespace driver
