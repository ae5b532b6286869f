// The helper threads' start, stop and service loop.
#include "numerics/kernel_team.hpp"

#include <algorithm>
#include <cstddef>
#include <system_error>

namespace numerics::kernel {

Team::Team(int helpers) {
  threads_.reserve(static_cast<std::size_t>(helpers));
  for (int i = 0; i < helpers; ++i) {
    try {
      threads_.emplace_back([this, i] { serve(i + 1); });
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
  publish(nullptr, nullptr, 0, 0);
  for (std::thread& t : threads_) t.join();
}

void Team::work(std::uint64_t generation, std::int64_t member) {
  const auto run = run_.load(std::memory_order_relaxed);
  void* const job = job_.load(std::memory_order_relaxed);
  const std::uint64_t ticket = ticket_.load();
  if ((ticket >> parts_bits) != generation) return;
  const auto parts = static_cast<std::int64_t>(ticket & ((std::uint64_t{1} << parts_bits) - 1));
  const std::int64_t members = std::max<std::int64_t>(members_.load(std::memory_order_relaxed), 1);
  for (std::int64_t part = member; part < parts; part += members) {
    if (claim(part, generation)) run_part(run, job, part);
  }
  // Then the parts of members that are late, lowest first.
  for (std::int64_t part = 0; part < parts; ++part) {
    if (claim(part, generation)) run_part(run, job, part);
  }
}

// A helper left out of a job sleeps until the next one rather than take
// processor time that the members, or other programs, need.
void Team::serve(int member) {
  std::uint64_t seen = 0;
  bool left_out = false;
  for (;;) {
    ticket_.wait_until([seen](std::uint64_t ticket) { return (ticket >> parts_bits) != seen; }, left_out);
    seen = ticket_.load() >> parts_bits;
    if (quit_.load(std::memory_order_relaxed)) return;
    left_out = member >= members_.load(std::memory_order_relaxed);
    if (!left_out) work(seen, member);
  }
}

void TeamDeleter::operator()(Team* team) const { delete team; }

}  // namespace numerics::kernel
