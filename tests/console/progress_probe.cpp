// jadiag on a matrix of order 40 in a process of its own, for the progress line tests; "low" lowers the line's limits
// to nothing.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "driver/eigenvalues.hpp"
#include "hooks/hooks.hpp"
#include "platform/console.hpp"

int main(int argc, char** argv) {
  platform::init_process();
  if (argc > 1 && std::strcmp(argv[1], "low") == 0) driver::set_progress_limits_for_tests(1, 0.0);
  const std::int32_t n = 40;
  std::vector<double> r;
  for (std::int32_t j = 1; j <= n; ++j) {
    for (std::int32_t i = 1; i <= j; ++i) r.push_back(i == j ? 10.0 + j : 1.0 / (1.0 + j - i));
  }
  std::vector<double> e(static_cast<std::size_t>(n));
  const std::int32_t sweeps = driver::diagonalise(n, static_cast<std::int32_t>(r.size()), r, e).sweeps;
  platform::write_stdout(" sweeps " + std::to_string(sweeps) + "\r\n");
  return 0;
}
