// The angle arithmetic of jadiag alone, on the sweeps of an input matrix: seconds of every
// rotation's angle computed pivot row after pivot row (each row a chain of dependent divisions
// and square roots, as the routine computes them), and with ROWS neighbouring pivot rows'
// chains interleaved (bounded by the throughput of division and square root, not their
// latency). One line: "serial interleaved rotations".
//
//   qsm_jadiag_bound INPUT [ROWS]      ROWS: chains side by side, default 8
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "matrix_file.hpp"
#include "numerics/jadiag.hpp"
#include "numerics/jadiag_hooks.hpp"
#include "numerics/kernel_rotation.hpp"

namespace {

using numerics::AngleInputs;

// One sweep's rotations by pivot row: row r's angles are a[begin[r] .. begin[r+1]).
struct Chains {
  std::vector<std::int64_t> begin;
  std::vector<double> e_p;  // E(p) before the row's first rotation
  std::vector<double> a;
  std::vector<double> g;
  std::vector<double> e_q;
};

Chains by_row(const std::vector<AngleInputs>& record) {
  std::vector<std::size_t> order(record.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&record](std::size_t x, std::size_t y) { return record[x].p < record[y].p; });
  Chains chains;
  std::int64_t row = -1;
  for (const std::size_t i : order) {
    const AngleInputs& in = record[i];
    if (in.p != row) {
      row = in.p;
      chains.begin.push_back(static_cast<std::int64_t>(chains.a.size()));
      chains.e_p.push_back(in.e_p);
    }
    chains.a.push_back(in.a);
    chains.g.push_back(in.g);
    chains.e_q.push_back(in.e_q);
  }
  chains.begin.push_back(static_cast<std::int64_t>(chains.a.size()));
  return chains;
}

// E(p) at the end of row r's chain.
double one_row(const Chains& c, std::size_t r) {
  double e = c.e_p[r];
  for (std::int64_t i = c.begin[r]; i < c.begin[r + 1]; ++i) {
    const auto k = static_cast<std::size_t>(i);
    const double h = c.e_q[k] - e;
    e = e - numerics::kernel::angle(c.a[k], c.g[k], h).u;
  }
  return e;
}

template <std::size_t K>
void rows_together(const Chains& c, std::size_t r0, std::vector<double>& out) {
  double e[K];
  std::int64_t at[K];
  std::int64_t end[K];
  std::int64_t longest = 0;
  for (std::size_t i = 0; i < K; ++i) {
    const std::size_t r = r0 + i;
    const bool live = r + 1 < c.begin.size();
    e[i] = live ? c.e_p[r] : 0.0;
    at[i] = live ? c.begin[r] : 0;
    end[i] = live ? c.begin[r + 1] : 0;
    longest = std::max(longest, end[i] - at[i]);
  }
  for (std::int64_t step = 0; step < longest; ++step) {
    for (std::size_t i = 0; i < K; ++i) {
      if (at[i] >= end[i]) continue;
      const auto k = static_cast<std::size_t>(at[i]++);
      const double h = c.e_q[k] - e[i];
      e[i] = e[i] - numerics::kernel::angle(c.a[k], c.g[k], h).u;
    }
  }
  for (std::size_t i = 0; i < K; ++i) {
    if (r0 + i < out.size()) out[r0 + i] = e[i];
  }
}

struct Totals {
  double serial = 0.0;
  double interleaved = 0.0;
  std::int64_t rotations = 0;
  bool same = true;
};

template <std::size_t K>
void time_sweep(const std::vector<AngleInputs>& record, Totals& totals) {
  if (record.empty()) return;
  const Chains c = by_row(record);
  const std::size_t rows = c.e_p.size();
  std::vector<double> serial(rows);
  std::vector<double> together(rows);
  const auto t0 = std::chrono::steady_clock::now();
  for (std::size_t r = 0; r < rows; ++r) serial[r] = one_row(c, r);
  const auto t1 = std::chrono::steady_clock::now();
  for (std::size_t r = 0; r < rows; r += K) rows_together<K>(c, r, together);
  const auto t2 = std::chrono::steady_clock::now();
  totals.serial += std::chrono::duration<double>(t1 - t0).count();
  totals.interleaved += std::chrono::duration<double>(t2 - t1).count();
  totals.rotations += static_cast<std::int64_t>(record.size());
  // The same operations in another order: the same bits, or the timing is of something else.
  totals.same = totals.same && std::memcmp(serial.data(), together.data(), rows * sizeof(double)) == 0;
}

template <std::size_t K>
int run(const bench::PackedMatrix& matrix) {
  std::vector<AngleInputs> record;
  Totals totals;
  numerics::JadiagOptions options{1};
  options.tuning.angles = &record;
  std::vector<double> e(static_cast<std::size_t>(matrix.n));
  // Each sweep's rotations are timed as the next sweep starts, so that the
  // record never holds more than one sweep.
  numerics::jadiag(matrix.n, static_cast<std::int32_t>(matrix.packed.size()), matrix.packed, e, options,
                   [&](std::int32_t, double) {
                     time_sweep<K>(record, totals);
                     record.clear();
                   });
  time_sweep<K>(record, totals);
  if (!totals.same) {
    std::fprintf(stderr, "the interleaved chains end differently\n");
    return 1;
  }
  std::printf("%.6f %.6f %lld\n", totals.serial, totals.interleaved, static_cast<long long>(totals.rotations));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const int rows = argc > 2 ? std::atoi(argv[2]) : 8;
  const bench::PackedMatrix matrix = bench::matrix_argument(argc, argv, "qsm_jadiag_bound INPUT [ROWS]");
  switch (rows) {
    case 1: return run<1>(matrix);
    case 2: return run<2>(matrix);
    case 4: return run<4>(matrix);
    case 8: return run<8>(matrix);
    case 16: return run<16>(matrix);
    default: std::fprintf(stderr, "ROWS must be 1, 2, 4, 8 or 16\n"); return 2;
  }
}
