// The processors a run may use, and those other work keeps busy.
#include "platform/processors.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

TEST(Processors, UsableAtLeastOne) { EXPECT_GE(platform::usable_processors(), 1); }

#if defined(__linux__)
// Threads that spin are ready to run the whole time, so the count of busy
// processors sees them (at least most of them at some moment) and drops
// again once they stop.
TEST(Processors, BusyCountsThreadsReadyToRun) {
  constexpr int spinners = 3;
  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;
  for (int i = 0; i < spinners; ++i) {
    threads.emplace_back([&stop] {
      while (!stop.load(std::memory_order_relaxed)) {
      }
    });
  }
  int most = 0;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (most < spinners - 1 && std::chrono::steady_clock::now() < until) {
    const int busy = platform::busy_processors();
    if (busy > most) most = busy;
  }
  stop = true;
  for (std::thread& t : threads) t.join();
  EXPECT_GE(most, spinners - 1) << "three spinning threads, at most " << most << " busy processors seen";
  EXPECT_GE(platform::busy_processors(), 0);
}
#else
TEST(Processors, BusyUnknownIsZero) { EXPECT_EQ(platform::busy_processors(), 0); }
#endif

}  // namespace
