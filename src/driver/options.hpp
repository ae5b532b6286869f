// What the command line asks of a run beyond its fixed sequence.
#pragma once

#include <optional>
#include <string>

namespace driver {

// A run without options is the fixed sequence alone.
struct RunOptions {
  bool check = false;                     // report on the input, write no file
  bool csv = false;                       // export R, C and the eigenvalues as CSV
  bool npy = false;                       // ... and as NumPy .npy files
  std::optional<std::string> names_file;  // molecule names; numbered 1 to N without
};

}  // namespace driver
