// Probe for the Python check of average linkage: distances in as text, merges and leaves out.
//
//   linkage_probe < INPUT
//
// Reads the order n and then the n(n-1)/2 distances in distance_entry order
// (column by column), separated by white space, from standard input. Writes
// one line per merge, "left right height size" (the height shortest
// round-trip), then one line of the leaves separated by blanks.
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <string>
#include <system_error>
#include <vector>

#include "summary/linkage.hpp"

namespace {

std::string read_stdin() {
  std::string input;
  char buffer[1 << 16];
  for (;;) {
    const std::size_t got = std::fread(buffer, 1, sizeof buffer, stdin);
    input.append(buffer, got);
    if (got < sizeof buffer) return input;
  }
}

// Cursor over white-space-separated numbers; false once one does not parse.
struct Numbers {
  const char* p;
  const char* end;

  void skip_blanks() {
    while (p != end && (*p == ' ' || *p == '\n' || *p == '\r' || *p == '\t')) ++p;
  }
  template <typename T>
  bool next(T& value) {
    skip_blanks();
    const std::from_chars_result r = std::from_chars(p, end, value);
    if (r.ec != std::errc()) return false;
    p = r.ptr;
    return true;
  }
};

template <typename T>
void put(std::string& out, T value) {
  char text[32];
  const std::to_chars_result r = std::to_chars(text, text + sizeof text, value);
  out.append(text, r.ptr);
}

}  // namespace

int main() {
  const std::string input = read_stdin();
  Numbers in{input.data(), input.data() + input.size()};
  std::int32_t n = 0;
  if (!in.next(n) || n < 1) {
    std::fputs("linkage_probe: the order n must come first, n >= 1\n", stderr);
    return 2;
  }
  std::vector<double> distances(static_cast<std::size_t>(n) * static_cast<std::size_t>(n - 1) / 2);
  for (double& d : distances) {
    if (!in.next(d)) {
      std::fputs("linkage_probe: fewer than n(n-1)/2 distances\n", stderr);
      return 2;
    }
  }
  const summary::Dendrogram g = summary::average_linkage(n, distances);
  if (g.leaves.size() != static_cast<std::size_t>(n)) {
    std::fputs("linkage_probe: average_linkage rejected the distances\n", stderr);
    return 2;
  }
  std::string out;
  for (const summary::Merge& m : g.merges) {
    put(out, m.left);
    out += ' ';
    put(out, m.right);
    out += ' ';
    put(out, m.height);
    out += ' ';
    put(out, m.size);
    out += '\n';
  }
  for (std::size_t i = 0; i < g.leaves.size(); ++i) {
    if (i > 0) out += ' ';
    put(out, g.leaves[i]);
  }
  out += '\n';
  if (std::fwrite(out.data(), 1, out.size(), stdout) != out.size()) return 2;
  return 0;
}
