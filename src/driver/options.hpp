// What the command line asks of a run beyond its fixed sequence.
#pragma once

#include <optional>
#include <string>

#include "driver/runsummary.hpp"

namespace driver {

// A run without options is the fixed sequence alone.
struct RunOptions {
  bool check = false;                     // report on the input, write no file
  bool csv = false;                       // export R, C and the eigenvalues as CSV
  bool npy = false;                       // ... and as NumPy .npy files
  std::optional<std::string> names_file;  // molecule names; numbered 1 to N without
  // The summary page (--html): written after the exports by this writer,
  // which lives outside the core; none when the page is not asked for.
  PageWriter html = nullptr;
};

}  // namespace driver
