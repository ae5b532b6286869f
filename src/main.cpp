// qsmrefine: one run in the current folder, ended by its closing sequence.
#include "cli/command_line.hpp"
#include "diagnostics/runend.hpp"
#include "driver/run.hpp"
#include "platform/console.hpp"

int main(int argc, char** argv) {
  platform::init_process();
  const cli::CommandLine command = cli::parse_command_line(argc, argv);
  if (command.answered) return command.status;
  return diagnostics::run_guarded([&] { driver::run(command.options); });
}
