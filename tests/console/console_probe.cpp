// A run reduced to its ending: a line on standard output, the pause, the plain stop.
#include "diagnostics/runend.hpp"
#include "platform/console.hpp"

int main() {
  platform::init_process();
  return diagnostics::run_guarded([] {
    platform::write_stdout(" probe line\r\n");
    diagnostics::runpause();
    diagnostics::runstop();
  });
}
