// What a run hands to the writer of its summary page: its results, its findings and its names.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "numerics/ejrrefine.hpp"
#include "numerics/jadiag.hpp"
#include "textio/sink.hpp"

namespace driver {

struct RunSummary {
  std::string_view title;  // without the blanks that pad it
  // The run's files; all empty for a run in memory, which has none.
  std::string_view input_name;
  std::string_view report_name;
  std::string_view index_name;
  std::int32_t n = 0;  // at least 1: a run with a smaller order stops before its page
  std::int32_t m = 0;
  numerics::TriangleSums sums;
  // The check's findings on the input and on what the run made of it, a
  // sentence each, in its order and words (a detail indented under its
  // finding); empty when nothing looks wrong.
  std::vector<std::string> findings;
  std::span<const double> input_eigenvalues;  // of the input matrix, ascending
  numerics::JadiagResult input_jadiag;
  std::span<const double> eigenvalues;  // of the refined matrix: the report's
  numerics::JadiagResult jadiag;
  std::span<const double> r;  // refined matrix, packed, n(n+1)/2 entries
  std::span<const double> c;  // index matrix, packed
  // The input matrix's index matrix (the same normalisation of Z), packed.
  std::span<const double> input_c;
  std::span<const std::string> names;  // n names
  bool numbered = true;                // the names are the numbers 1 to n, no names file
};

// Writes the page to the sink; a sink that cannot store it ends the run.
using PageWriter = void (*)(textio::RecordSink& sink, const RunSummary& run);

}  // namespace driver
