// qsmrefine: one run in the current folder, ended by its closing sequence.
#include "diagnostics/runend.hpp"
#include "driver/run.hpp"
#include "platform/console.hpp"

int main() {
  platform::init_process();
  return diagnostics::run_guarded([] { driver::run(); });
}
