// The command line: options parsed into a run's options, or help, version and usage errors answered.
#pragma once

#include "driver/options.hpp"

namespace cli {

// Exit status of a command line that cannot be understood.
inline constexpr int usage_status = 2;

struct CommandLine {
  bool answered = false;  // help, version or a usage error was written: exit with status
  int status = 0;
  driver::RunOptions options;
};

// Parses argv. --help and --version are written to standard output and a
// usage error as one line on standard error here, before any file is touched.
// Help or version that standard output refuses is answered with the failed
// write on standard error and the status of a failed file operation.
CommandLine parse_command_line(int argc, const char* const* argv);

}  // namespace cli
