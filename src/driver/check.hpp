// The check of a run's input: what the run would compute and what looks wrong, in plain words.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "driver/options.hpp"
#include "driver/rundata.hpp"

namespace driver {

// Reads the label file, the input matrix file and the names file as a run
// reads them, but only files that exist, and writes no file. Prints the
// findings on standard output and ends the run: the stop with status 0 when a
// run would succeed, else the diagnostic and status the run would end with.
// No prompt is shown and nothing waits for Enter.
[[noreturn]] void check(const RunOptions& options);

// What the findings are drawn from: the input as a run read it (times_given
// as the reader counted them), the molecule names, and what the run made of
// it: R, C and the eigenvalues of R with their JadiagResult in data, the
// eigenvalues of Z beside them.
struct FindingsSource {
  const RunData& data;
  const std::vector<std::uint8_t>& times_given;
  std::span<const std::string> names;  // N names; none: the molecules go by their numbers
  std::span<const double> input_eigenvalues;
  numerics::JadiagResult input_jadiag;
};

// The check's findings, in its words and order; empty when nothing looks
// wrong. A detail of a finding follows it, indented.
std::vector<std::string> run_findings(const FindingsSource& run);

}  // namespace driver
