// jadiag on a matrix of order 40 in a process of its own, for the progress line tests; "low" lowers the line's limits
// to nothing; a second argument names the matrix ("refined"), or runs two side by side ("pair": the input matrix
// first, as the check starts them) and says whether they ran at the same time.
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
  const char* mode = argc > 2 ? argv[2] : "";
  const std::int32_t n = 40;
  std::vector<double> r;
  for (std::int32_t j = 1; j <= n; ++j) {
    for (std::int32_t i = 1; i <= j; ++i) r.push_back(i == j ? 10.0 + j : 1.0 / (1.0 + j - i));
  }
  std::vector<double> e(static_cast<std::size_t>(n));
  const auto m = static_cast<std::int32_t>(r.size());
  std::int32_t sweeps = 0;
  if (std::strcmp(mode, "pair") == 0) {
    std::vector<double> e2(e.size());
    numerics::JadiagPair pair(n);
    const bool side_by_side = pair.side_by_side();
    sweeps = driver::diagonalise_side_by_side(n, {r, e, true, driver::MatrixShown::input},
                                              {r, e2, true, driver::MatrixShown::refined}, pair)[0]
                 .sweeps;
    platform::write_stdout(side_by_side ? " side by side\r\n" : " one after the other\r\n");
  } else {
    const auto shown = std::strcmp(mode, "refined") == 0 ? driver::MatrixShown::refined : driver::MatrixShown::unnamed;
    sweeps = driver::diagonalise(n, m, r, e, numerics::JadiagOptions{}, shown).sweeps;
  }
  platform::write_stdout(" sweeps " + std::to_string(sweeps) + "\r\n");
  return 0;
}
