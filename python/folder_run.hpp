// A whole run in a folder, as the program would do it there: its console text and the files it wrote.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "driver/options.hpp"

namespace pyqsm {

struct FolderRun {
  int status = 0;                    // the exit status the program would return
  std::string out;                   // standard output, CR LF line ends as the program writes them
  std::string err;                   // standard error
  std::vector<std::string> written;  // files created or written, as the system spells their paths
};

// Raises OSError when folder cannot be entered, or the current folder
// cannot be entered again after the run. GIL held.
FolderRun run_in_folder(const std::filesystem::path& folder, const driver::RunOptions& options);

}  // namespace pyqsm
