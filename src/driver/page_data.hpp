// A run's results as its summary page takes them: the findings, both spectra, and the input's index matrix.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "driver/rundata.hpp"
#include "driver/runsummary.hpp"
#include "numerics/jadiag.hpp"

namespace driver {

// The eigenvalues of the input matrix, which only the page (and the check)
// uses, so a run without it never computes them.
struct InputSpectrum {
  std::vector<double> eigenvalues;
  numerics::JadiagResult jadiag;
};

// The summary of run for its page, viewing run, names and input, which must
// outlive it; the index matrix of the input, which the page shows beside the
// refined one, is held here.
class PageData {
 public:
  // names: n of them; named: given by a names file or the input, not the
  // numbers 1 to n. times_given as the reader counted them.
  PageData(const RunData& run, const std::vector<std::uint8_t>& times_given, const std::vector<std::string>& names,
           bool named, const InputSpectrum& input);
  PageData(const PageData&) = delete;
  PageData& operator=(const PageData&) = delete;

  const RunSummary& summary() const { return summary_; }

 private:
  std::vector<double> input_c_;
  RunSummary summary_;
};

}  // namespace driver
