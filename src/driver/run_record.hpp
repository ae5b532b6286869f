// What a caller in the same process keeps of a run: its numbers, its findings and its page.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "driver/rundata.hpp"
#include "numerics/ejrrefine.hpp"
#include "numerics/jadiag.hpp"

namespace driver {

// Filled when a run (or a check) reaches its end; one that fails leaves it
// as it was. The program keeps none; the Python module hands it to Python.
struct RunRecord {
  bool complete = false;
  std::int32_t n = 0;
  numerics::TriangleSums sums;
  std::vector<double> eigenvalues;  // of the refined matrix, n of them, ascending: the report's
  numerics::JadiagResult jadiag;
  std::vector<double> r;  // refined matrix, packed, n(n+1)/2 entries
  std::vector<double> c;  // index matrix, packed
  // The check's findings, a sentence each (a detail indented under its
  // finding): kept by a check and by a run with its page, none otherwise.
  std::optional<std::vector<std::string>> findings;
  std::optional<std::string> page;  // the summary page's bytes, when one was made
};

// Completes the record with the numbers in data, whose matrices it takes over.
void keep_results(RunRecord& record, RunData& data);

}  // namespace driver
