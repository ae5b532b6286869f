// A whole run on a matrix held in memory: every number, the findings and the page, no file.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "driver/run_record.hpp"
#include "driver/runsummary.hpp"

namespace driver {

// What a run with its page computes, in the same steps and with the same bits,
// for the order-n matrix z (packed, n(n+1)/2 entries, n >= 1): the
// refinement, the eigenvalues of the refined and of the input matrix side by
// side, the index matrix, the findings and the page, written by page into
// the record. names: n names, or none for the numbers 1 to n; title: at most
// textio::title_length bytes. The page names no file. The slow-convergence
// warning of the refined matrix goes to standard output, as in a run.
RunRecord run_in_memory(std::int32_t n, std::span<const double> z, std::vector<std::string> names,
                        std::string_view title, PageWriter page);

}  // namespace driver
