// The summary a run hands to its page writer, drawn from its data.
#include "driver/page_data.hpp"

#include <cstddef>
#include <span>

#include "driver/check.hpp"
#include "numerics/packed.hpp"
#include "numerics/simindex.hpp"
#include "textio/fields.hpp"

namespace driver {

// Each field of summary_ is filled once here, and most are spans, so the summary shows run, names
// and input as they are while the page writer reads them, without copying them.
PageData::PageData(const RunData& run, const std::vector<std::uint8_t>& times_given,
                   const std::vector<std::string>& names, bool named, const InputSpectrum& input) {
  const auto n = static_cast<std::size_t>(run.n);
  RunSummary& summary = summary_;
  summary.title = textio::without_trailing_blanks(run.title);
  summary.input_name = textio::without_trailing_blanks(run.input_name);
  summary.report_name = textio::without_trailing_blanks(run.report_name);
  summary.index_name = textio::without_trailing_blanks(run.index_name);
  summary.n = run.n;
  summary.m = run.m;
  summary.sums = run.sums;
  // The findings get the names only when they were given; for the numbers 1 to n they get an empty
  // span, while summary.names below still holds all n names.
  const std::span<const std::string> given_names =
      named ? std::span<const std::string>(names) : std::span<const std::string>();
  summary.findings = run_findings(
      FindingsSource{run, times_given, given_names, std::span<const double>(input.eigenvalues), input.jadiag});
  summary.input_jadiag = input.jadiag;
  // Both spectra are cut to n values and both matrices to the n(n+1)/2 entries of the packed
  // triangle; for n = 8 that is 8 eigenvalues and 36 entries.
  summary.input_eigenvalues = std::span<const double>(input.eigenvalues.data(), n);
  summary.eigenvalues = std::span<const double>(run.e.data(), n);
  summary.jadiag = run.jadiag;
  const auto triangle = static_cast<std::size_t>(numerics::triangle_size(run.n));
  summary.r = std::span<const double>(run.r.data(), triangle);
  summary.c = std::span<const double>(run.c.data(), triangle);
  // input_c_ is sized before simindex writes into it, and summary.input_c then views this member,
  // which is why PageData cannot be copied: a copy's span would still point into the first
  // object's vector.
  input_c_.resize(triangle);
  numerics::simindex(run.n, run.z, input_c_);
  summary.input_c = input_c_;
  summary.names = names;
  summary.numbered = !named;
}

}  // namespace driver
