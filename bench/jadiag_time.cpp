// jadiag on the matrix of an input matrix file: seconds of the straightforward reference, of the
// optimised routine on one thread and with its default threads, and where the threads' time goes.
//
//   qsm_jadiag_time INPUT [REPEATS] [REFERENCE] [THREADS] [WINDOWS]
//
// REFERENCE 0 skips the (slow) reference: "-"; THREADS fixes the threads of the second routine (0,
// the default: its own choice), WINDOWS its windows of columns per thread (0: the default).
//
// One thread and the default threads run alternately in this process, REPEATS times each (default
// 2), and the best of each counts, so that both meet the same load. First line: reference, one
// thread, threads (seconds). Second line, of the best runs:
//   threads T  speedup S  inflation F  below B  wait A  idle I  others O1 O2
// T the most threads the default took in a sweep; S one thread's time over the threads'; F the
// threads' summed time inside work items (one pivot row over one window of columns, or a slice of
// the rows below a group) over one thread's; B the share of that time in the slices; A and I the
// shares of the threads' time spent waiting inside items for a pivot row, and outside items
// (between groups, the pipeline's fill and drain, the steps of one thread alone); O1 and O2 the
// processors (of those the process may use) that other programs kept busy on average during the
// best one-thread run and the best threads' run: a figure measured beside other work is not the
// routine's own, and above about 0.3 the threads leave a processor to that work.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "matrix_file.hpp"
#include "numerics/jadiag.hpp"
#include "numerics/jadiag_hooks.hpp"
#include "platform/processors.hpp"
#include "support/jadiag_reference.hpp"

namespace {

// One timed call and where its time went.
struct Timing {
  double seconds = 1e300;
  double work = 0.0;
  double below = 0.0;
  double wait = 0.0;
  double thread_time = 0.0;
  double others = 0.0;  // processors kept busy by other programs, on average
  int threads = 0;
};

Timing timed(const bench::PackedMatrix& matrix, std::vector<double>& e, int threads, int windows) {
  numerics::KernelTimes times;
  numerics::JadiagOptions options{threads};
  if (threads != 1) options.tuning.windows_per_thread = windows;
  options.tuning.times = &times;
  const platform::ProcessorReading before = platform::read_processors();
  const auto start = std::chrono::steady_clock::now();
  numerics::jadiag(matrix.n, static_cast<std::int32_t>(matrix.packed.size()), matrix.packed, e, options);
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  const platform::ProcessorReading after = platform::read_processors();
  Timing t;
  const double wall = after.wall - before.wall;
  if (before.valid && after.valid && wall > 0.0) {
    const double others = (after.busy - before.busy - (after.own - before.own)) / wall;
    t.others = others > 0.0 ? others : 0.0;
  }
  t.seconds = took.count();
  t.work = static_cast<double>(times.work.load()) * 1e-9;
  t.below = static_cast<double>(times.below.load()) * 1e-9;
  t.wait = static_cast<double>(times.wait.load()) * 1e-9;
  t.thread_time = static_cast<double>(times.thread_time.load()) * 1e-9;
  t.threads = times.threads.load();
  return t;
}

}  // namespace

int main(int argc, char** argv) {
  const int repeats = argc > 2 ? std::atoi(argv[2]) : 2;
  const bool reference = argc > 3 ? std::atoi(argv[3]) != 0 : true;
  const int threads = argc > 4 ? std::atoi(argv[4]) : 0;
  const int windows = argc > 5 ? std::atoi(argv[5]) : 0;
  const bench::PackedMatrix matrix =
      bench::matrix_argument(argc, argv, "qsm_jadiag_time INPUT [REPEATS] [REFERENCE] [THREADS] [WINDOWS]");
  const std::int32_t n = matrix.n;
  std::vector<double> e_reference(static_cast<std::size_t>(n));
  std::vector<double> e_one(static_cast<std::size_t>(n));
  std::vector<double> e_team(static_cast<std::size_t>(n));
  double t_reference = -1.0;
  if (reference) {
    const auto start = std::chrono::steady_clock::now();
    testsupport::jadiag_reference(n, matrix.packed, e_reference);
    t_reference = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  Timing one;
  Timing team;
  for (int r = 0; r < (repeats > 0 ? repeats : 1); ++r) {
    const Timing t_one = timed(matrix, e_one, 1, 0);
    if (t_one.seconds < one.seconds) one = t_one;
    const Timing t_team = timed(matrix, e_team, threads, windows);
    if (t_team.seconds < team.seconds) team = t_team;
  }
  // The three must agree bit for bit; a benchmark of a wrong result is worthless.
  const auto same = [n](const std::vector<double>& a, const std::vector<double>& b) {
    return std::memcmp(a.data(), b.data(), static_cast<std::size_t>(n) * sizeof(double)) == 0;
  };
  if (!same(e_one, e_team) || (reference && !same(e_one, e_reference))) {
    std::fprintf(stderr, "order %d: the eigenvalues differ between the routines\n", n);
    return 1;
  }
  if (reference) {
    std::printf("%.6f %.6f %.6f\n", t_reference, one.seconds, team.seconds);
  } else {
    std::printf("- %.6f %.6f\n", one.seconds, team.seconds);
  }
  const double had = team.thread_time > 0.0 ? team.thread_time : 1.0;
  std::printf("threads %d  speedup %.2f  inflation %.2f  below %.2f  wait %.2f  idle %.2f  others %.2f %.2f\n",
              team.threads, one.seconds / team.seconds, one.work > 0.0 ? team.work / one.work : 0.0,
              team.work > 0.0 ? team.below / team.work : 0.0, team.wait / had, 1.0 - (team.work + team.wait) / had,
              one.others, team.others);
  return 0;
}
