// The eigenvalue step as a run shows it: progress line and slow-convergence warning around jadiag.
#include "driver/eigenvalues.hpp"

#include <chrono>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "diagnostics/runend.hpp"
#include "driver/sweep_estimate.hpp"
#include "hooks/hooks.hpp"
#include "platform/console.hpp"
#include "textio/sink.hpp"
#include "textio/writevalues.hpp"

namespace driver {
namespace {

// A line on standard error, rewritten in place at every sweep of a long
// diagonalisation, and erased when the object goes, so that it leaves no byte
// behind. Only at a terminal: redirected, nothing at all is written.
// `labels` name the diagonalisations the line follows, in the order they
// run: a sweep numbered 1 after others starts the next one.
class Progress {
  using Clock = std::chrono::steady_clock;

 public:
  Progress(std::int64_t n, std::vector<std::string> labels)
      : limits_(progress_limits()),
        terminal_(platform::stderr_is_terminal()),
        large_(n >= limits_.order),
        labels_(std::move(labels)),
        start_(Clock::now()),
        call_start_(start_) {}
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;
  ~Progress() {
    if (shown_ == 0) return;
    std::string erase = "\r";
    erase.append(shown_, ' ');
    erase += '\r';
    platform::write_stderr(erase);
  }

  void sweep(std::int32_t sweeps, double off_sum) {
    if (!terminal_) return;
    const Clock::time_point now = Clock::now();
    if (sweeps == 1 && !starts_.empty()) {
      starts_.clear();
      call_start_ = now;
      if (label_ + 1 < labels_.size()) ++label_;
    }
    const double seconds = std::chrono::duration<double>(now - call_start_).count();
    // Every sweep counts for the estimate, shown or not.
    starts_.push_back({seconds, off_sum});
    if (!large_ && std::chrono::duration<double>(now - start_).count() < limits_.seconds) return;
    std::string line = "\r" + progress_line(labels_[label_], sweeps, seconds, seconds_left(starts_));
    const std::size_t width = line.size() - 1;
    // Blanks over what a longer line before it left on the screen.
    if (width < shown_) line.append(shown_ - width, ' ');
    if (width > shown_) shown_ = width;
    platform::write_stderr(line);
  }

 private:
  ProgressLimits limits_;
  bool terminal_;
  bool large_;
  std::vector<std::string> labels_;
  std::size_t label_ = 0;
  Clock::time_point start_;       // of the step: when the line of a short one shows
  Clock::time_point call_start_;  // of the diagonalisation the line follows
  std::vector<SweepStart> starts_;
  std::size_t shown_ = 0;  // widest line shown so far
};

// The slow-convergence warning: two records, the second ending with the counter.
void write_sweep_warning(std::int32_t sweeps) {
  textio::writevalues first(textio::standard_output());
  first.text("***----Jacobi Diagonalization Warning----***");
  first.end();
  textio::writevalues second(textio::standard_output());
  second.text("***----Procedure Sweep Number is large---***=");
  second.integer(sweeps);
  second.end();
}

// An order below 1 ends the run before anything is shown.
void stop_on_bad_dimension(const numerics::JadiagResult& result) {
  if (!result.bad_dimension) return;
  diagnostics::raise_status(8);
  diagnostics::runstop(" Bad dimension in JADIAG");
}

}  // namespace

numerics::JadiagResult diagonalise(std::int32_t n, std::int32_t m, std::span<const double> r, std::span<double> e,
                                   numerics::JadiagStorage& storage, MatrixShown shown, bool warn) {
  numerics::JadiagResult result;
  {
    // The progress line lives only in this block: erased before the warning.
    Progress progress(n, {eigenvalues_label(shown)});
    result = numerics::jadiag(n, m, r, e, storage,
                              [&](std::int32_t sweeps, double off_sum) { progress.sweep(sweeps, off_sum); });
  }
  stop_on_bad_dimension(result);
  // A stopped call's sweeps say nothing of its convergence.
  if (warn && !result.stopped && result.sweeps >= numerics::slow_sweeps) write_sweep_warning(result.sweeps);
  return result;
}

numerics::JadiagResult diagonalise(std::int32_t n, std::int32_t m, std::span<const double> r, std::span<double> e,
                                   const numerics::JadiagOptions& options, MatrixShown shown) {
  numerics::JadiagStorage storage(n, options);
  return diagonalise(n, m, r, e, storage, shown);
}

std::array<numerics::JadiagResult, 2> diagonalise_side_by_side(std::int32_t n, const Diagonalisation& first,
                                                               const Diagonalisation& second,
                                                               numerics::JadiagPair& pair) {
  std::array<numerics::JadiagResult, 2> results;
  {
    std::vector<std::string> labels;
    if (pair.side_by_side()) {
      labels = {eigenvalues_label(first.shown, second.shown)};
    } else {
      labels = {eigenvalues_label(first.shown), eigenvalues_label(second.shown)};
    }
    // The first call runs on this thread, which alone writes the line.
    Progress progress(n, std::move(labels));
    const numerics::SweepObserver shown = [&](std::int32_t sweeps, double off_sum) { progress.sweep(sweeps, off_sum); };
    // The line follows the second call too when it runs after the first.
    results = pair.run(n, {first.r, first.e, shown}, {second.r, second.e, pair.side_by_side() ? nullptr : shown});
  }
  stop_on_bad_dimension(results[0]);
  for (std::size_t k = 0; k < 2; ++k) {
    const bool warn = k == 0 ? first.warn : second.warn;
    if (warn && !results[k].stopped && results[k].sweeps >= numerics::slow_sweeps) {
      write_sweep_warning(results[k].sweeps);
    }
  }
  return results;
}

}  // namespace driver
