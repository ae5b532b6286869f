// The helper threads of one jadiag call: a value threads wait on, and a team that shares out the parts of a job.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "numerics/jacobi_kernel.hpp"

namespace numerics::kernel {

// A value that threads wait on: spinning for a few microseconds (the waits
// inside a group are mostly short), then giving way to whatever else the
// system has to run for a millisecond or so, then asleep, so that a thread
// with nothing to do takes no processor time from the others. Waking a
// sleeper costs the waker a system call and the sleeper far longer (tens to
// hundreds of microseconds on a virtual machine), so a sleep must be rare:
// the waits between two groups of pivot rows stay below the second limit. Changes are sequentially
// consistent and followed by a wake-up of the sleepers; a sleeper counts
// itself before it looks at the value under the mutex, so either it sees the
// change or the changer sees it counted and takes the mutex before notifying:
// no wake-up is lost.
template <class T>
class Signal {
 public:
  T load() const { return value_.load(); }

  void store(T value) {
    value_.store(value);
    wake();
  }

  void add(T amount) {
    value_.fetch_add(amount);
    wake();
  }

  // Changes that wake nobody (a claim that leaves every waiter's condition as it was).
  bool compare_exchange(T& expected, T desired) { return value_.compare_exchange_weak(expected, desired); }

  template <class Ready>
  void wait_until(Ready ready) {
    for (int spins = 0; spins < spin_limit; ++spins) {
      if (ready(value_.load())) return;
#if defined(__x86_64__) || defined(__i386__)
      __builtin_ia32_pause();
#endif
    }
    for (int yields = 0; yields < yield_limit; ++yields) {
      if (ready(value_.load())) return;
      std::this_thread::yield();
    }
    sleepers_.fetch_add(1);
    {
      std::unique_lock<std::mutex> lock(mutex_);
      woken_.wait(lock, [this, &ready] { return ready(value_.load()); });
    }
    sleepers_.fetch_sub(1);
  }

 private:
  void wake() {
    if (sleepers_.load() == 0) return;
    { const std::lock_guard<std::mutex> lock(mutex_); }
    woken_.notify_all();
  }

  static constexpr int spin_limit = 1024;
  static constexpr int yield_limit = 16384;
  std::atomic<T> value_{0};
  std::atomic<int> sleepers_{0};
  std::mutex mutex_;
  std::condition_variable woken_;
};

// Threads that take parts of a job with the calling thread. A job is
// published as a ticket (generation, parts, next part); parts are claimed by
// compare-and-swap on the ticket, in order, and counted in done_ when
// finished. A claim succeeds only while its job is live, so the job a helper
// read before claiming is the one it claimed a part of. Since parts are
// claimed in order, a part may wait for a lower one: that one has been
// claimed by a thread that is running it.
class Team {
 public:
  // Starts up to `helpers` threads; fewer when the system refuses one.
  explicit Team(int helpers);
  Team(const Team&) = delete;
  Team& operator=(const Team&) = delete;
  ~Team();

  int helpers() const { return static_cast<int>(threads_.size()); }

  // The most parts of one job: the count and the next part each have 20 bits of the ticket.
  static constexpr std::int64_t max_parts = (std::int64_t{1} << 20) - 1;

  // Publishes a job of `parts` parts (at most max_parts); the caller joins in with finish().
  void publish(void (*run)(void*, std::int64_t), void* job, std::int64_t parts) {
    run_.store(run, std::memory_order_relaxed);
    job_.store(job, std::memory_order_relaxed);
    done_.store(0);
    parts_ = parts;
    generation_ = (generation_ + 1) & generation_mask;
    ticket_.store(generation_ << 40 | static_cast<std::uint64_t>(parts) << 20);
  }

  // Runs unclaimed parts of the current job, then waits until all are done.
  void finish() {
    work(generation_);
    const std::int64_t parts = parts_;
    done_.wait_until([parts](std::int64_t done) { return done >= parts; });
  }

 private:
  static constexpr std::uint64_t generation_mask = (std::uint64_t{1} << 24) - 1;
  static constexpr std::uint64_t field_mask = (std::uint64_t{1} << 20) - 1;
  // The ticket: generation in bits 40..63, parts in bits 20..39, next part in
  // bits 0..19. The next part stays at most parts, so claiming (ticket + 1)
  // never carries into the count; a count of 2^20 would carry into the generation.
  static_assert((generation_mask << 40 | field_mask << 20 | field_mask) == ~std::uint64_t{0},
                "generation, parts and next part fill the ticket: 24 + 20 + 20 bits");
  static_assert(static_cast<std::uint64_t>(max_parts) == field_mask, "a job's parts fit their field");

  void work(std::uint64_t generation);

  void serve();

  std::vector<std::thread> threads_;
  Signal<std::uint64_t> ticket_;
  Signal<std::int64_t> done_;
  std::atomic<bool> quit_{false};
  std::atomic<void (*)(void*, std::int64_t)> run_{nullptr};
  std::atomic<void*> job_{nullptr};
  std::uint64_t generation_ = 0;  // the caller's only
  std::int64_t parts_ = 0;
};

}  // namespace numerics::kernel
