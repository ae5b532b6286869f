// The helper threads of one jadiag call: a value threads wait on, and a team that shares out the parts of a job.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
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

  // patient: asleep at once, for a thread that expects no change soon.
  template <class Ready>
  void wait_until(Ready ready, bool patient = false) {
    for (int spins = 0; !patient && spins < spin_limit; ++spins) {
      if (ready(value_.load())) return;
#if defined(__x86_64__) || defined(__i386__)
      __builtin_ia32_pause();
#endif
    }
    for (int yields = 0; !patient && yields < yield_limit; ++yields) {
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

// Threads that take parts of a job with the calling thread. The calling
// thread is member 0, the helpers 1, 2, ... A job is published as a ticket
// (generation, parts) with the number of members that take part. Part v is
// member v mod members's own, so that a member works on the same parts (the
// same columns) job after job; each member claims its own parts in order,
// then any part still unclaimed, lowest first: a member the system holds up
// hands its parts over to those that run. A part is claimed by raising its
// mark from an earlier generation to the job's, so a member that read an
// ended job claims nothing. A part that waits for a lower one waits for a
// part that is claimed by a running thread, or that its member, running its
// own lower parts, or any member done with its own will claim.
class Team {
 public:
  // Starts up to `helpers` threads; fewer when the system refuses one.
  explicit Team(int helpers);
  Team(const Team&) = delete;
  Team& operator=(const Team&) = delete;
  ~Team();

  int helpers() const { return static_cast<int>(threads_.size()); }

  // The most parts of one job.
  static constexpr std::int64_t max_parts = 1024;

  // Publishes a job of `parts` parts (at most max_parts) for the caller and
  // members-1 helpers (at most all); the caller joins in with finish().
  void publish(void (*run)(void*, std::int64_t), void* job, std::int64_t parts, int members) {
    run_.store(run, std::memory_order_relaxed);
    job_.store(job, std::memory_order_relaxed);
    members_.store(members, std::memory_order_relaxed);
    finished_.store(0);
    parts_ = parts;
    generation_ = generation_ + 1;
    ticket_.store(generation_ << parts_bits | static_cast<std::uint64_t>(parts));
  }

  // Runs unclaimed parts of the current job, then waits until all are done.
  void finish() {
    work(generation_, 0);
    const std::int64_t parts = parts_;
    finished_.wait_until([parts](std::int64_t done) { return done >= parts; });
  }

 private:
  // The ticket: the generation above parts_bits, the parts below.
  static constexpr int parts_bits = 11;
  static_assert(max_parts < (std::int64_t{1} << parts_bits), "a job's parts fit their field");

  void work(std::uint64_t generation, std::int64_t member);
  bool claim(std::int64_t part, std::uint64_t generation) {
    std::uint64_t mark = claimed_[static_cast<std::size_t>(part)].load();
    return mark < generation && claimed_[static_cast<std::size_t>(part)].compare_exchange_strong(mark, generation);
  }

  void run_part(void (*run)(void*, std::int64_t), void* job, std::int64_t part) {
    run(job, part);
    finished_.add(1);
  }

  void serve(int member);

  std::vector<std::thread> threads_;
  Signal<std::uint64_t> ticket_;
  Signal<std::int64_t> finished_;
  std::atomic<bool> quit_{false};
  std::atomic<void (*)(void*, std::int64_t)> run_{nullptr};
  std::atomic<void*> job_{nullptr};
  std::atomic<int> members_{0};
  std::uint64_t generation_ = 0;  // the caller's only
  std::int64_t parts_ = 0;
  std::atomic<std::uint64_t> claimed_[max_parts] = {};
};

}  // namespace numerics::kernel
