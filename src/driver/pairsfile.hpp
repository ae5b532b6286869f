// The classic matrix file written from any input, every value exactly (--to-pairs).
#pragma once

#include "driver/options.hpp"

namespace driver {

// Reads the input as a run would (existing files only) and writes it to
// options.to_pairs as a classic matrix file: the title, N and M, then one
// pair a line, each value as the shortest text that reads back to the same
// double (Inf, -Inf and NaN as the reader takes them). The file appears whole
// or not at all. Ends the run (never returns).
[[noreturn]] void write_pairs(const RunOptions& options);

}  // namespace driver
