// A run in memory: a run's steps on a matrix already read, its page kept as text.
#include "driver/memory_run.hpp"

#include <algorithm>
#include <cstddef>
#include <utility>

#include "driver/eigenvalues.hpp"
#include "driver/names.hpp"
#include "driver/namesfile.hpp"
#include "driver/page_data.hpp"
#include "driver/rundata.hpp"
#include "numerics/ejrrefine.hpp"
#include "numerics/packed.hpp"
#include "numerics/simindex.hpp"
#include "textio/fields.hpp"
#include "textio/sink.hpp"

namespace driver {

RunRecord run_in_memory(std::int32_t n, std::span<const double> z, std::vector<std::string> names,
                        std::string_view title, PageWriter page) {
  const auto triangle = static_cast<std::size_t>(numerics::triangle_size(n));
  RunData data;
  data.size_for(n);
  data.n = n;
  data.m = static_cast<std::int32_t>(triangle);
  textio::fill_field(title, data.title);
  std::copy_n(z.begin(), triangle, data.z.begin());
  // Every entry of the triangle given once, as a square input gives it.
  const std::vector<std::uint8_t> times_given(triangle, 1);

  // The steps of a run with its page, in its order.
  data.sums = numerics::ejrrefine(data.n, data.z, data.r);
  InputSpectrum input;
  input.eigenvalues.resize(static_cast<std::size_t>(n));
  {
    numerics::JadiagPair pair(n);
    const auto results = diagonalise_side_by_side(n, {data.r, data.e, true, MatrixShown::refined},
                                                  {data.z, input.eigenvalues, false, MatrixShown::input}, pair);
    data.jadiag = results[0];
    input.jadiag = results[1];
  }
  numerics::simindex(data.n, data.r, data.c);

  const bool named = !names.empty();
  if (!named) names = numbered_names(n);
  RunRecord record;
  {
    const PageData page_data(data, times_given, names, named, input);
    std::string text;
    textio::StringSink sink(text);
    page(sink, page_data.summary());
    record.page = std::move(text);
    record.findings = page_data.summary().findings;
  }
  keep_results(record, data);
  return record;
}

}  // namespace driver
