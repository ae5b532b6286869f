// Runs killed at moments spread over their whole length: no output ever mixes two runs.
//
// Run A completes; run B, on an input with another title and other values,
// is then killed again and again, by SIGTERM and by SIGKILL, each time over
// A's complete outputs. The moments are fractions of B's measured length, so
// the test spans the whole run however fast the build is. Whatever the
// moment, the report and the index file hold A's complete file or a
// beginning of B's, and every export and the page A's complete file or B's:
// the outputs are B's complete files up to the one being written, A's after
// it. After SIGTERM no temporary file is left.
#include <gtest/gtest.h>

#include <signal.h>

#include <charconv>
#include <chrono>
#include <cstdint>
#include <iostream>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "runner.hpp"

namespace {

using namespace e2e;

// A run of about a second on two processors in a release build (order 1000
// took several seconds there once other tests shared them, and its moments
// six minutes); a sanitized build runs the eigenvalues tens of times slower,
// so a smaller order spans as many stages.
#if defined(QSM_SANITIZED)
constexpr int order = 200;
#else
constexpr int order = 700;
#endif

// The outputs in the order the run writes them; the first two are rewritten
// from their start, the others appear whole or not at all.
const std::vector<std::string> outputs{
    "QSM_R_A.txt",
    "QSM_C_A.txt",
    "QSM_R_A.csv",
    "QSM_C_A.csv",
    "QSM_R_A_eigenvalues.csv",
    "QSM_R_A.npy",
    "QSM_C_A.npy",
    "QSM_R_A_eigenvalues.npy",
    "QSM_R_A.html",
};
constexpr std::size_t rewritten_outputs = 2;

// A complete matrix list of the order: 1 on the diagonal, values drawn from
// seed below 0.5 off it.
std::string input_matrix(const std::string& title, unsigned seed) {
  std::mt19937_64 pick(seed);
  std::uniform_real_distribution<double> value(0.0, 0.5);
  const std::int64_t m = std::int64_t{order} * (order + 1) / 2;
  std::string text = title + "\r\n " + std::to_string(order) + " " + std::to_string(m) + "\r\n";
  char number[40];
  std::int64_t k = 0;
  for (int j = 1; j <= order; ++j) {
    for (int i = 1; i <= j; ++i) {
      text += ' ';
      text.append(number, std::to_chars(number, number + sizeof number, ++k).ptr);
      text += ' ';
      const double v = i == j ? 1.0 : value(pick);
      text.append(number, std::to_chars(number, number + sizeof number, v, std::chars_format::fixed, 12).ptr);
    }
    text += "\r\n";
  }
  return text;
}

std::map<std::string, std::string> outputs_in(const fs::path& work) {
  std::map<std::string, std::string> files;
  for (const std::string& name : outputs) {
    if (fs::exists(work / name)) files[name] = read_file(work / name);
  }
  return files;
}

bool is_temporary(const std::string& name) { return name.starts_with(".qsmrefine-") && name.ends_with(".tmp"); }

// What an output holds after a killed run.
enum class Held { a_whole, b_whole, b_beginning, other };

Held held(const std::string& name, std::size_t position, const std::map<std::string, std::string>& now,
          const std::map<std::string, std::string>& a, const std::map<std::string, std::string>& b) {
  const auto it = now.find(name);
  if (it == now.end()) return Held::other;
  if (it->second == b.at(name)) return Held::b_whole;
  if (it->second == a.at(name)) return Held::a_whole;
  if (position < rewritten_outputs && b.at(name).starts_with(it->second)) return Held::b_beginning;
  return Held::other;
}

TEST(KilledRuns, NoOutputEverMixesTwoRuns) {
  const auto test_start = std::chrono::steady_clock::now();
  const fs::path base = fresh_dir();
  const fs::path work = base / "work";
  Spawn how;
  how.args = {"--csv", "--npy", "--html"};
  write_file(work / "Labelstaff_6.txt", "QSM_\r\n_A\r\nZ\r\nR\r\nC\r\n");

  write_file(work / "QSM_Z_A.txt", input_matrix("Run A", 1));
  const Outcome run_a = run_program(work, how);
  ASSERT_EQ(run_a.status, 0) << run_a.err;
  const auto a = outputs_in(work);
  ASSERT_EQ(a.size(), outputs.size());

  write_file(work / "QSM_Z_A.txt", input_matrix("Run B, another title", 2));
  // B's length, timed again before each round: on a loaded machine one run
  // can take twice as long as the next.
  const auto time_run_b = [&] {
    const auto b_start = std::chrono::steady_clock::now();
    const Outcome run_b = run_program(work, how);
    EXPECT_EQ(run_b.status, 0) << run_b.err;
    return std::chrono::steady_clock::now() - b_start;
  };
  auto b_length = time_run_b();
  const auto b = outputs_in(work);
  ASSERT_EQ(b.size(), outputs.size());
  for (const std::string& name : outputs) {
    ASSERT_NE(a.at(name), b.at(name)) << name << ": the two runs must differ in every output";
    ASSERT_FALSE(b.at(name).starts_with(a.at(name))) << name;
  }

  // Moments from the start of the run to a little past its end, SIGTERM and
  // SIGKILL in turn, so that each signal meets every stage.
  // A round that met fewer than four stages (the machine's load changed the
  // run's length under it) is followed by another, with B timed again.
  constexpr int moments = 40;
  constexpr int rounds = 3;
  std::map<std::size_t, int> reached;  // outputs complete -> moments
  int left_by_kill = 0;
  int terminated_in_exports = 0;  // SIGTERM while an export or the page was being written
  int moments_taken = 0;
  for (int round = 0; round < rounds && reached.size() < 4; ++round) {
    if (round > 0) b_length = time_run_b();
    for (int k = 0; k < moments; ++k, ++moments_taken) {
      const int signal_number = k % 2 == 0 ? SIGTERM : SIGKILL;
      const auto delay = std::chrono::duration_cast<std::chrono::microseconds>(b_length * (k + 0.5) * 1.1 / moments);
      for (const auto& [name, bytes] : a) write_file(work / name, bytes);
      const pid_t pid = start_program(work, how);
      std::this_thread::sleep_for(delay);
      ::kill(pid, signal_number);
      const Outcome killed = wait_for_program(pid, work, how);
      const std::string moment = "moment " + std::to_string(moments_taken) + " (" +
                                 std::to_string(delay.count() / 1000) + " ms, " +
                                 (signal_number == SIGTERM ? "SIGTERM" : "SIGKILL") + ")";
      EXPECT_TRUE(killed.status == 0 || killed.status == 128 + signal_number) << moment << ": status " << killed.status;

      const auto now = outputs_in(work);
      std::size_t complete = 0;
      while (complete < outputs.size() && held(outputs[complete], complete, now, a, b) == Held::b_whole) ++complete;
      for (std::size_t i = complete; i < outputs.size(); ++i) {
        const Held h = held(outputs[i], i, now, a, b);
        const bool in_progress = i == complete && h == Held::b_beginning;
        EXPECT_TRUE(h == Held::a_whole || in_progress)
            << moment << ": " << outputs[i] << " holds "
            << (h == Held::other ? "neither run's file nor a beginning of B's"
                                 : "B's file after one B had not finished")
            << " (" << (now.contains(outputs[i]) ? now.at(outputs[i]).size() : 0) << " bytes)";
      }
      if (killed.status == 0) EXPECT_EQ(complete, outputs.size()) << moment;
      ++reached[complete];
      if (signal_number == SIGTERM && killed.status != 0 && complete >= rewritten_outputs &&
          complete < outputs.size()) {
        ++terminated_in_exports;
      }

      for (const auto& entry : fs::directory_iterator(work)) {
        const std::string name = entry.path().filename().string();
        if (!is_temporary(name)) continue;
        EXPECT_EQ(signal_number, SIGKILL) << moment << ": " << name << " left behind";
        ++left_by_kill;
        fs::remove(entry.path());
      }
    }
  }
  fs::remove_all(base);

  const auto seconds = [](auto span) { return std::chrono::duration<double>(span).count(); };
  std::cout << "[ killed   ] " << moments_taken << " moments over a run of " << seconds(b_length)
            << " s; outputs of B complete at the kill:";
  for (const auto& [complete, count] : reached) std::cout << ' ' << complete << "x" << count;
  std::cout << "; SIGTERM among the exports: " << terminated_in_exports
            << "; temporary files left by SIGKILL: " << left_by_kill << "; test "
            << seconds(std::chrono::steady_clock::now() - test_start) << " s\n";
  // The moments must have met the run in every stage: before the report was
  // complete, between the outputs, and after the last.
  EXPECT_GE(reached.size(), 4u) << "the moments do not spread over the run in " << rounds << " rounds";
}

}  // namespace
