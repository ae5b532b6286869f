// Probe for the Python check of the leading eigenpairs: packed matrix in as text, pairs out at 17 digits.
//
//   principal_probe [FILE]
//
// Reads the order n and then the n(n+1)/2 packed entries, column by column,
// separated by white space, from FILE or standard input. Writes the two values
// on the first line and then one line per row: the entry of each vector.
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include "summary/principal.hpp"

namespace {

// Locale-free and round-trip: 17 significant digits, as printf's %.17g.
void put(std::string& out, double x) {
  char text[32];
  const std::to_chars_result r = std::to_chars(text, text + sizeof text, x, std::chars_format::general, 17);
  out.append(text, r.ptr);
}

}  // namespace

int main(int argc, char** argv) {
  std::string input;
  if (argc > 1) {
    std::ifstream file(argv[1], std::ios::binary);
    input.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  } else {
    input.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
  }
  const char* p = input.data();
  const char* const end = p + input.size();
  auto skip_blanks = [&] {
    while (p != end && (*p == ' ' || *p == '\n' || *p == '\r' || *p == '\t')) ++p;
  };
  skip_blanks();
  std::int32_t n = 0;
  const std::from_chars_result rn = std::from_chars(p, end, n);
  if (rn.ec != std::errc() || n < 1) {
    std::fputs("principal_probe: the order n must come first, n >= 1\n", stderr);
    return 2;
  }
  p = rn.ptr;
  const std::size_t count = static_cast<std::size_t>(n) * static_cast<std::size_t>(n + 1) / 2;
  std::vector<double> packed(count);
  for (double& x : packed) {
    skip_blanks();
    const std::from_chars_result r = std::from_chars(p, end, x);
    if (r.ec != std::errc()) {
      std::fputs("principal_probe: fewer than n(n+1)/2 numbers\n", stderr);
      return 2;
    }
    p = r.ptr;
  }
  const summary::PrincipalAxes axes = summary::leading_eigenpairs(n, packed);
  std::string out;
  put(out, axes.values[0]);
  out += ' ';
  put(out, axes.values[1]);
  out += '\n';
  for (std::size_t i = 0; i < static_cast<std::size_t>(n); ++i) {
    put(out, axes.vectors[0][i]);
    out += ' ';
    put(out, axes.vectors[1][i]);
    out += '\n';
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}
