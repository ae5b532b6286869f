// The fast jadiag against the plain element-by-element reference: eigenvalues bit for bit and sweep counts, on every
// vector path.
#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "driver/eigenvalues.hpp"
#include "hooks/hooks.hpp"
#include "numerics/jacobi_kernel.hpp"
#include "numerics/jadiag.hpp"
#include "numerics/jadiag_hooks.hpp"
#include "platform/processors.hpp"
#include "support/bits.hpp"
#include "support/capture.hpp"
#include "support/jadiag_reference.hpp"

namespace {

using testsupport::bits;
using testsupport::hex;
using testsupport::inf;
using testsupport::nan;

// SplitMix64: the same matrices on every platform.
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next() {
    state_ += 0x9e3779b97f4a7c15u;
    std::uint64_t z = state_;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9u;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
    return z ^ (z >> 31);
  }
  double uniform() { return static_cast<double>(next() >> 11) * 0x1p-53; }  // [0, 1)

 private:
  std::uint64_t state_;
};

enum class Kind { similarity, general, special };

const char* name(Kind kind) {
  switch (kind) {
    case Kind::similarity: return "similarity-like";
    case Kind::general: return "general";
    case Kind::special: return "special values";
  }
  return "";
}

// Packed triangle of order n. similarity: molecules as points in a box,
// r(i,j) = w_i w_j / (1 + |x_i - x_j|^2), positive definite with a dominant
// diagonal, converging in about ten sweeps like the real data. general:
// entries uniform in [-1, 1). special: general entries, some replaced by zeros
// of both signs, subnormals, entries below the skip tolerance, and now and
// then an infinity or a NaN.
std::vector<double> matrix(Kind kind, std::int64_t n, std::uint64_t seed) {
  Random rnd(seed * 0x100000001b3u + static_cast<std::uint64_t>(n));
  const auto un = static_cast<std::size_t>(n);
  std::vector<double> r(un * (un + 1) / 2);
  if (kind == Kind::similarity) {
    std::vector<double> x(3 * un);
    for (double& v : x) v = 6.0 * rnd.uniform();
    std::vector<double> w(un);
    for (double& v : w) v = 1.0 + 4.0 * rnd.uniform();
    std::size_t k = 0;
    for (std::size_t j = 0; j < un; ++j) {
      for (std::size_t i = 0; i <= j; ++i) {
        double d2 = 0.0;
        for (std::size_t c = 0; c < 3; ++c) {
          const double d = x[3 * i + c] - x[3 * j + c];
          d2 += d * d;
        }
        r[k++] = w[i] * w[j] / (1.0 + d2);
      }
    }
    return r;
  }
  for (double& v : r) v = 2.0 * rnd.uniform() - 1.0;
  if (kind == Kind::special) {
    const double specials[] = {0.0, -0.0, 0x1p-1060, -0x1.8p-1070, 3e-12, -7e-11, 1e-300, 0x1p-1022, -1e-200, 1e250};
    for (double& v : r) {
      const std::uint64_t pick = rnd.next() % 64;
      if (pick < 10) v = specials[pick];
    }
    const std::uint64_t rare = rnd.next() % 8;
    if (rare == 0) r[static_cast<std::size_t>(rnd.next() % r.size())] = inf;
    if (rare == 1) r[static_cast<std::size_t>(rnd.next() % r.size())] = -inf;
    if (rare == 2) r[static_cast<std::size_t>(rnd.next() % r.size())] = nan;
  }
  return r;
}

struct Outcome {
  std::vector<double> e;
  std::int32_t sweeps = 0;
};

// The first difference between the two outcomes, or "" when they agree bit for bit.
std::string difference(const Outcome& got, const Outcome& want) {
  if (got.sweeps != want.sweeps) {
    return "sweeps " + std::to_string(got.sweeps) + ", reference " + std::to_string(want.sweeps);
  }
  for (std::size_t i = 0; i < want.e.size(); ++i) {
    if (bits(got.e[i]) != bits(want.e[i])) {
      return "E(" + std::to_string(i + 1) + ") " + hex(got.e[i]) + ", reference " + hex(want.e[i]);
    }
  }
  return "";
}

// Every order 1..40 (all the short and partial vector groups and blocks),
// orders around the vector widths and the block of 16 pairs, and larger ones.
std::vector<std::int64_t> orders() {
  std::vector<std::int64_t> list;
  for (std::int64_t n = 1; n <= 40; ++n) list.push_back(n);
  for (std::int64_t n : {47, 48, 49, 63, 64, 65, 100, 151, 257}) list.push_back(n);
  return list;
}

const char* name(numerics::VectorPath path) {
  switch (path) {
    case numerics::VectorPath::automatic: return "automatic";
    case numerics::VectorPath::baseline: return "baseline";
    case numerics::VectorPath::avx2: return "AVX2";
    case numerics::VectorPath::avx512: return "AVX-512";
  }
  return "";
}

// How one test runs the fast routine: vector path, threads, pivot rows per
// pass. Back to automatic after it.
struct Setup {
  numerics::VectorPath path = numerics::VectorPath::automatic;
  int threads = 1;
  int group = 0;   // 0: the default
  int window = 0;  // 0: the default
};

std::string describe(const Setup& setup) {
  return std::string(name(setup.path)) + " path, " + std::to_string(setup.threads) + " threads, group " +
         std::to_string(setup.group) + ", window " + std::to_string(setup.window);
}

void PrintTo(const Setup& setup, std::ostream* out) { *out << describe(setup); }

// The options of a setup, or nothing when this processor lacks its path.
std::optional<numerics::JadiagOptions> options_of(const Setup& setup) {
  if (!numerics::vector_path_available(setup.path)) return std::nullopt;
  numerics::JadiagOptions options;
  options.threads = setup.threads;
  options.tuning.path = setup.path;
  options.tuning.group = setup.group;
  options.tuning.window_blocks = setup.window;
  options.tuning.windows_per_thread = setup.window;
  return options;
}

// One row per (kind, order, seed): the reference against the fast routine
// set up one way.
void compare_all(const Setup& setup) {
  const std::optional<numerics::JadiagOptions> options = options_of(setup);
  if (!options) GTEST_SKIP() << name(setup.path) << " path not available on this processor";
  for (const Kind kind : {Kind::similarity, Kind::general, Kind::special}) {
    for (const std::int64_t n : orders()) {
      const std::uint64_t seeds = n <= 40 ? 3 : 1;
      for (std::uint64_t seed = 1; seed <= seeds; ++seed) {
        const std::vector<double> r = matrix(kind, n, seed);
        const auto n32 = static_cast<std::int32_t>(n);
        Outcome want;
        want.e.assign(static_cast<std::size_t>(n), 0.0);
        want.sweeps = testsupport::jadiag_reference(n32, r, want.e);

        Outcome got;
        got.e.assign(static_cast<std::size_t>(n), 0.0);
        testsupport::Capture console;
        got.sweeps = numerics::jadiag(n32, static_cast<std::int32_t>(r.size()), r, got.e, *options).sweeps;
        EXPECT_EQ(difference(got, want), "")
            << name(kind) << " order " << n << " seed " << seed << " (" << describe(setup) << ")";
        EXPECT_EQ(console.out, "") << name(kind) << " order " << n;
        EXPECT_EQ(console.err, "") << name(kind) << " order " << n;
      }
    }
  }
}

class JadiagFastSetups : public ::testing::TestWithParam<Setup> {};

TEST_P(JadiagFastSetups, SameBitsAsReference) { compare_all(GetParam()); }

// Every vector path with the default grouping; pivot groups from 1 (each row
// alone) to sizes that do not divide the orders and reach past a block;
// windows of one block and more; helper threads (windows of columns taken
// in turn, from one to every block a window, more threads than windows at
// the small orders) with the pivot groups of one thread and their own.
using numerics::VectorPath;
INSTANTIATE_TEST_SUITE_P(Paths, JadiagFastSetups,
                         ::testing::Values(Setup{VectorPath::baseline, 1, 0, 0}, Setup{VectorPath::avx2, 1, 0, 0},
                                           Setup{VectorPath::avx512, 1, 0, 0}, Setup{VectorPath::baseline, 1, 1, 1},
                                           Setup{VectorPath::avx2, 1, 2, 3}, Setup{VectorPath::avx512, 1, 3, 1},
                                           Setup{VectorPath::baseline, 1, 5, 2}, Setup{VectorPath::avx512, 1, 32, 4},
                                           Setup{VectorPath::avx2, 2, 0, 0}, Setup{VectorPath::baseline, 3, 0, 1},
                                           Setup{VectorPath::avx512, 4, 3, 2}, Setup{VectorPath::avx512, 8, 1, 1},
                                           Setup{VectorPath::baseline, 5, 32, 3}, Setup{VectorPath::avx2, 8, 0, 64},
                                           Setup{VectorPath::avx512, 3, 64, 2}),
                         [](const ::testing::TestParamInfo<Setup>& row) {
                           std::string label = std::string(name(row.param.path)) + "_threads" +
                                               std::to_string(row.param.threads) + "_group" +
                                               std::to_string(row.param.group) + "_window" +
                                               std::to_string(row.param.window);
                           for (char& c : label) {
                             if (c == '-') c = '_';
                           }
                           return label;
                         });

// Orders where the rows below a block run into the hundreds: a block's
// rotations reach them all at once rather than one at each pair of the next
// block, on every vector path, on one thread and with helpers.
TEST(JadiagFast, SameBitsAsReferenceWithManyRowsBelowBlocks) {
  constexpr std::int64_t n = 300;
  const std::vector<double> r = matrix(Kind::similarity, n, 5);
  Outcome want;
  want.e.assign(static_cast<std::size_t>(n), 0.0);
  want.sweeps = testsupport::jadiag_reference(static_cast<std::int32_t>(n), r, want.e);
  for (const ::Setup setup : {::Setup{VectorPath::baseline, 1, 0, 0}, ::Setup{VectorPath::avx2, 1, 0, 0},
                              ::Setup{VectorPath::avx512, 1, 0, 0}, ::Setup{VectorPath::avx512, 4, 0, 0}}) {
    const std::optional<numerics::JadiagOptions> options = options_of(setup);
    if (!options) continue;
    Outcome got;
    got.e.assign(static_cast<std::size_t>(n), 0.0);
    got.sweeps =
        numerics::jadiag(static_cast<std::int32_t>(n), static_cast<std::int32_t>(r.size()), r, got.e, *options).sweeps;
    EXPECT_EQ(difference(got, want), "") << describe(setup);
  }
}

// Two calls side by side, each on its share of the threads, give what two
// calls one after the other give, bit for bit, in either slot and with any
// threads; with the threads fixed for tests they always run side by side.
// The caller's stop: asked as each sweep starts and after each group, it ends
// the call at the ask that says yes and is asked no more; a storage whose
// call was stopped mid-sweep (helpers waiting, rows below a group left undone)
// serves the next call with the reference's bits, as does a call whose stop
// never says yes.
TEST(JadiagFast, StopEndsTheCallAtTheAskThatSaysYes) {
  constexpr std::int64_t n = 257;
  const std::vector<double> r = matrix(Kind::similarity, n, 5);
  Outcome want{std::vector<double>(static_cast<std::size_t>(n)), 0};
  want.sweeps = testsupport::jadiag_reference(static_cast<std::int32_t>(n), r, want.e);
  for (const int threads : {1, 2, 3}) {
    numerics::JadiagOptions options = *options_of(::Setup{VectorPath::automatic, threads, 8, 0});
    int asks = 0;
    int stop_at = 0;  // 0: never
    options.stop_requested = [&] { return ++asks == stop_at; };
    numerics::JadiagStorage storage(static_cast<std::int32_t>(n), options);
    // Each sweep asks as it starts and after each of its 32 groups of 8 rows:
    // ask 1 comes before the first sweep, ask 40 after a group of the second.
    for (const int at : {0, 1, 5, 40, 0}) {
      asks = 0;
      stop_at = at;
      Outcome got{std::vector<double>(static_cast<std::size_t>(n)), 0};
      const numerics::JadiagResult result = numerics::jadiag(static_cast<std::int32_t>(n), 0, r, got.e, storage);
      got.sweeps = result.sweeps;
      const std::string where = std::to_string(threads) + " threads, stop at ask " + std::to_string(at);
      if (at == 0) {
        EXPECT_FALSE(result.stopped) << where;
        EXPECT_EQ(difference(got, want), "") << where;
        EXPECT_EQ(asks, want.sweeps * 33) << where;
      } else {
        EXPECT_TRUE(result.stopped) << where;
        EXPECT_EQ(asks, at) << where;
        EXPECT_EQ(result.sweeps, at == 1 ? 0 : at <= 34 ? 1 : 2) << where;
      }
    }
  }
}

TEST(JadiagPair, SameBitsAsTwoCallsOneAfterTheOther) {
  for (const int threads : {1, 3, 0}) {
    const ::Setup setup{VectorPath::automatic, threads, 0, 0};
    const numerics::JadiagOptions options = *options_of(setup);
    for (const std::int64_t n : {1, 2, 17, 64, 257, 300}) {
      const auto n32 = static_cast<std::int32_t>(n);
      const std::vector<double> a = matrix(Kind::similarity, n, 11);
      const std::vector<double> b = matrix(n % 2 == 0 ? Kind::special : Kind::general, n, 12);
      Outcome want_a{std::vector<double>(static_cast<std::size_t>(n)), 0};
      Outcome want_b{std::vector<double>(static_cast<std::size_t>(n)), 0};
      want_a.sweeps = numerics::jadiag(n32, static_cast<std::int32_t>(a.size()), a, want_a.e, options).sweeps;
      want_b.sweeps = numerics::jadiag(n32, static_cast<std::int32_t>(b.size()), b, want_b.e, options).sweeps;

      numerics::JadiagPair pair(n32, options);
      if (threads > 0) {
        EXPECT_TRUE(pair.side_by_side()) << describe(setup) << " order " << n;
      }
      for (int round = 0; round < 2; ++round) {
        // The same storage serves again, with the matrices in the other slots.
        const bool swapped = round == 1;
        Outcome got_a{std::vector<double>(static_cast<std::size_t>(n)), 0};
        Outcome got_b{std::vector<double>(static_cast<std::size_t>(n)), 0};
        const numerics::JadiagPair::Call call_a{a, got_a.e};
        const numerics::JadiagPair::Call call_b{b, got_b.e};
        const auto results = swapped ? pair.run(n32, call_b, call_a) : pair.run(n32, call_a, call_b);
        got_a.sweeps = results[swapped ? 1 : 0].sweeps;
        got_b.sweeps = results[swapped ? 0 : 1].sweeps;
        const std::string where = describe(setup) + " order " + std::to_string(n) + (swapped ? ", swapped" : "");
        EXPECT_EQ(difference(got_a, want_a), "") << where;
        EXPECT_EQ(difference(got_b, want_b), "") << where;
      }
    }
  }
}

// Two diagonalisations on two threads at once, with different settings: each
// keeps its own. The one that records its angles on one thread records
// exactly what it records alone, none of the other's, and both give the
// reference's bits.
TEST(JadiagFast, SettingsOfConcurrentCallsStayApart) {
  constexpr std::int32_t n = 120;
  const std::vector<double> a = matrix(Kind::similarity, n, 31);
  const std::vector<double> b = matrix(Kind::general, n, 32);
  Outcome want_a{std::vector<double>(n), 0};
  Outcome want_b{std::vector<double>(n), 0};
  want_a.sweeps = testsupport::jadiag_reference(n, a, want_a.e);
  want_b.sweeps = testsupport::jadiag_reference(n, b, want_b.e);

  std::vector<numerics::AngleInputs> alone;
  numerics::JadiagOptions recording{1};
  recording.tuning.angles = &alone;
  std::vector<double> e_alone(n);
  numerics::jadiag(n, static_cast<std::int32_t>(a.size()), a, e_alone, recording);
  ASSERT_FALSE(alone.empty());

  for (int round = 0; round < 3; ++round) {
    std::vector<numerics::AngleInputs> together;
    recording.tuning.angles = &together;
    numerics::JadiagOptions other{3};
    other.tuning.group = 5;
    other.tuning.window_blocks = 1;
    other.tuning.windows_per_thread = 1;
    Outcome got_a{std::vector<double>(n), 0};
    Outcome got_b{std::vector<double>(n), 0};
    std::thread beside(
        [&] { got_b.sweeps = numerics::jadiag(n, static_cast<std::int32_t>(b.size()), b, got_b.e, other).sweeps; });
    got_a.sweeps = numerics::jadiag(n, static_cast<std::int32_t>(a.size()), a, got_a.e, recording).sweeps;
    beside.join();
    EXPECT_EQ(difference(got_a, want_a), "") << "round " << round;
    EXPECT_EQ(difference(got_b, want_b), "") << "round " << round;
    ASSERT_EQ(together.size(), alone.size()) << "round " << round;
    for (std::size_t i = 0; i < alone.size(); ++i) {
      ASSERT_EQ(together[i].p, alone[i].p) << "angle " << i;
      ASSERT_EQ(bits(together[i].a), bits(alone[i].a)) << "angle " << i;
      ASSERT_EQ(bits(together[i].e_q), bits(alone[i].e_q)) << "angle " << i;
    }
  }
}

// The first call runs on the calling thread, which alone sees its sweeps;
// the second's observer sees all of its own.
TEST(JadiagPair, FirstCallObservedOnTheCallingThread) {
  constexpr std::int32_t n = 260;
  const std::vector<double> a = matrix(Kind::similarity, n, 21);
  const std::vector<double> b = matrix(Kind::general, n, 22);
  std::vector<double> e_a(n);
  std::vector<double> e_b(n);
  numerics::JadiagPair pair(n, numerics::JadiagOptions{2});
  ASSERT_TRUE(pair.side_by_side());
  const std::thread::id caller = std::this_thread::get_id();
  int first_seen = 0;
  bool first_elsewhere = false;
  std::atomic<int> second_seen{0};
  const auto results = pair.run(n,
                                {a, e_a,
                                 [&](std::int32_t, double) {
                                   ++first_seen;
                                   if (std::this_thread::get_id() != caller) first_elsewhere = true;
                                 }},
                                {b, e_b, [&](std::int32_t, double) { ++second_seen; }});
  EXPECT_FALSE(first_elsewhere);
  EXPECT_EQ(first_seen, results[0].sweeps);
  EXPECT_EQ(second_seen.load(), results[1].sweeps);
}

// The threads of a sweep from the rates earlier sweeps reached: never more
// than were faster, a count without a rate tried first, and while other work
// shares the processors, each count set against half its threads.
TEST(JadiagFast, SweepThreadsFollowTheFastestCount) {
  struct Case {
    const char* what;
    std::vector<double> rates;  // by threads, from 0 (unused)
    int allowed;
    bool shared;
    int want;
  };
  const std::vector<Case> cases = {
      {"no rate yet: all allowed", {0, 0, 0, 0, 0}, 4, false, 4},
      {"one rate, quiet machine: kept", {0, 0, 0, 0, 3.0}, 4, false, 4},
      {"one rate, shared machine: half tried", {0, 0, 0, 0, 3.0}, 4, true, 2},
      {"half tried and slower: all kept", {0, 0, 2.0, 0, 3.0}, 4, true, 4},
      {"half faster, one not tried: one tried", {0, 0, 2.5, 0, 2.0}, 4, true, 1},
      {"two slower than one", {0, 1.5, 1.0}, 2, false, 1},
      {"two within 3% of one: one", {0, 1.47, 1.5}, 2, false, 1},
      {"two clearly faster than one", {0, 1.0, 1.5}, 2, true, 2},
      {"fewer allowed than the fastest count, no rate there", {0, 0, 0, 0, 0, 0, 0, 0, 5.0}, 4, false, 4},
      {"fewer allowed: the fastest at or below", {0, 0, 4.0, 0, 3.0, 0, 0, 0, 5.0}, 4, false, 2},
      {"one allowed", {0, 1.0, 3.0}, 1, true, 1},
      {"more allowed than rates are kept for", {0, 1.0, 3.0}, 6, false, 2},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(numerics::kernel::fastest_threads(c.rates, c.allowed, c.shared), c.want) << c.what;
  }
}

// The processors other work leaves to a call, from two readings of its
// processors' busy times: this process's own time is not other work, a
// processor is left to other work that keeps it busy more than 0.3 of the
// time, a call with a share of the processors meets its share of the others,
// and readings too close together or invalid say nothing.
TEST(JadiagFast, ProcessorsLeftFollowTheOthersBusyTime) {
  struct Case {
    const char* what;
    double busy;  // seconds the processors were busy between the readings
    double own;   // of them this process's
    double wall;
    bool valid;
    int usable;
    int processors;
    int want_free;
    double want_others;
  };
  const std::vector<Case> cases = {
      {"quiet: all", 0.4, 0.4, 0.1, true, 4, 0, 4, 0.0},
      {"own work is not others'", 0.05, 0.05, 0.1, true, 4, 0, 4, 0.0},
      {"a quarter processor of others: kept", 0.125, 0.1, 0.1, true, 4, 0, 4, 0.25},
      {"more than 0.3 of one: left", 0.035, 0.0, 0.1, true, 4, 0, 3, 0.35},
      {"one and a third: two left", 0.135, 0.0, 0.1, true, 4, 0, 2, 1.35},
      {"others on all and more: at least one", 0.6, 0.0, 0.1, true, 4, 0, 1, 6.0},
      {"a share of the processors meets a share of the others", 0.4, 0.0, 0.1, true, 8, 2, 1, 1.0},
      {"a share, quiet", 0.0, 0.0, 0.1, true, 8, 2, 2, 0.0},
      {"a share as large as all: all", 0.1, 0.0, 0.1, true, 4, 4, 3, 1.0},
      {"too short a look", 0.1, 0.0, 0.02, true, 4, 0, 0, 0.0},
      {"invalid readings", 0.1, 0.0, 0.1, false, 4, 0, 0, 0.0},
  };
  for (const Case& c : cases) {
    platform::ProcessorReading before;
    before.busy = 100.0;
    before.own = 3.0;
    before.wall = 50.0;
    before.valid = true;
    platform::ProcessorReading after = before;
    after.busy += c.busy;
    after.own += c.own;
    after.wall += c.wall;
    after.valid = c.valid;
    const numerics::kernel::LeftOver left =
        numerics::kernel::processors_left(before, after, 0.05, c.usable, c.processors);
    EXPECT_EQ(left.free, c.want_free) << c.what;
    EXPECT_NEAR(left.others, c.want_others, 1e-9) << c.what;
  }
}

// m below the triangle: the routine works on the whole triangle of r all the
// same, so the results are those of the reference on the whole triangle.
TEST(JadiagFast, ShortListUsesWholeTriangle) {
  for (const std::int64_t n : {5, 18, 33}) {
    const std::vector<double> r = matrix(Kind::general, n, 7);
    std::vector<double> want(static_cast<std::size_t>(n));
    const std::int32_t sweeps = testsupport::jadiag_reference(static_cast<std::int32_t>(n), r, want);
    for (const std::int32_t m : {1, static_cast<std::int32_t>(n), static_cast<std::int32_t>(r.size()) - 1}) {
      std::vector<double> e(static_cast<std::size_t>(n));
      const std::int32_t got = numerics::jadiag(static_cast<std::int32_t>(n), m, r, e).sweeps;
      EXPECT_EQ(difference(Outcome{e, got}, Outcome{want, sweeps}), "") << "order " << n << " m " << m;
    }
  }
}

// Captured, the console never counts as a terminal: even with the progress
// line's limits at nothing, not a byte of it reaches the captured streams.
TEST(JadiagFast, NoProgressLineUnderCapture) {
  driver::set_progress_limits_for_tests(1, 0.0);
  const std::vector<double> r = matrix(Kind::similarity, 30, 1);
  std::vector<double> e(30);
  testsupport::Capture console;
  driver::diagonalise(30, static_cast<std::int32_t>(r.size()), r, e);
  driver::set_progress_limits_for_tests(1000, 2.0);
  EXPECT_EQ(console.out, "");
  EXPECT_EQ(console.err, "");
}

}  // namespace
