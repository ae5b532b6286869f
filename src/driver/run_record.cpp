// A run's numbers handed over to its record at its end.
#include "driver/run_record.hpp"

#include <cstddef>
#include <utility>

#include "numerics/packed.hpp"

namespace driver {

void keep_results(RunRecord& record, RunData& data) {
  // Entries beyond the triangle, which a matrix list may name, are no part of the matrices.
  const auto triangle = static_cast<std::size_t>(numerics::triangle_size(data.n));
  record.n = data.n;
  record.sums = data.sums;
  record.eigenvalues.assign(data.e.begin(), data.e.begin() + data.n);
  record.jadiag = data.jadiag;
  data.r.resize(triangle);
  data.c.resize(triangle);
  record.r = std::move(data.r);
  record.c = std::move(data.c);
  record.complete = true;
}

}  // namespace driver
