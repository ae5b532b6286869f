// The helper threads' start, stop and service loop.
#include "numerics/kernel_team.hpp"

#include <cstddef>
#include <system_error>

namespace numerics::kernel {

Team::Team(int helpers) {
  threads_.reserve(static_cast<std::size_t>(helpers));
  for (int i = 0; i < helpers; ++i) {
    try {
      threads_.emplace_back([this] { serve(); });
    } catch (const std::system_error&) {
      // A refused start is no failure of the run: the work is shared among
      // fewer threads, with the same results. The one catch besides the
      // run's handler in main.
      break;
    }
  }
}

Team::~Team() {
  quit_.store(true, std::memory_order_relaxed);
  publish(nullptr, nullptr, 0);
  for (std::thread& t : threads_) t.join();
}

void Team::work(std::uint64_t generation) {
  const auto run = run_.load(std::memory_order_relaxed);
  void* const job = job_.load(std::memory_order_relaxed);
  std::uint64_t ticket = ticket_.load();
  for (;;) {
    if ((ticket >> 40) != generation) return;
    const std::uint64_t next = ticket & field_mask;
    if (next >= (ticket >> 20 & field_mask)) return;
    if (!ticket_.compare_exchange(ticket, ticket + 1)) {
      continue;
    }
    run(job, static_cast<std::int64_t>(next));
    done_.add(1);
    ticket = ticket_.load();
  }
}

void Team::serve() {
  std::uint64_t seen = 0;
  for (;;) {
    ticket_.wait_until([seen](std::uint64_t ticket) { return (ticket >> 40) != seen; });
    seen = ticket_.load() >> 40;
    if (quit_.load(std::memory_order_relaxed)) return;
    work(seen);
  }
}

void TeamDeleter::operator()(Team* team) const { delete team; }

}  // namespace numerics::kernel
