// Writes a run's input for benchmarks: a similarity-like matrix of order N as QSM_Z_A.txt and the label file, in a folder.
//
//   qsm_make_matrix N FOLDER
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "textio/writevalues.hpp"

namespace {

// Molecules as random points in a box with sizes w: r(i,j) = w_i w_j / (1 +
// |x_i - x_j|^2), positive definite, diagonal w_i^2 dominant, decaying with
// distance. A fixed linear congruential stream: the same file everywhere.
std::vector<double> similarity_like(std::int64_t n) {
  std::uint64_t state = 0x2545f4914f6cdd1du + static_cast<std::uint64_t>(n);
  auto uniform = [&state] {
    state = state * 6364136223846793005u + 1442695040888963407u;
    return static_cast<double>(state >> 11) * 0x1p-53;
  };
  const auto un = static_cast<std::size_t>(n);
  std::vector<double> x(3 * un);
  for (double& v : x) v = 6.0 * uniform();
  std::vector<double> w(un);
  for (double& v : w) v = 1.0 + 4.0 * uniform();
  std::vector<double> r;
  r.reserve(un * (un + 1) / 2);
  for (std::size_t j = 0; j < un; ++j) {
    for (std::size_t i = 0; i <= j; ++i) {
      double d2 = 0.0;
      for (std::size_t k = 0; k < 3; ++k) {
        const double d = x[3 * i + k] - x[3 * j + k];
        d2 += d * d;
      }
      r.push_back(w[i] * w[j] / (1.0 + d2));
    }
  }
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: qsm_make_matrix N FOLDER\n");
    return 2;
  }
  const std::int64_t n = std::atoll(argv[1]);
  if (n < 1 || n > 4096) {
    std::fprintf(stderr, "N must be 1 to 4096\n");
    return 2;
  }
  const std::filesystem::path folder = argv[2];
  std::filesystem::create_directories(folder);
  std::ofstream labels(folder / "Labelstaff_6.txt", std::ios::binary);
  labels << "QSM_\r\n_A\r\nZ\r\nR\r\nC\r\n";

  const std::vector<double> r = similarity_like(n);
  std::ofstream out(folder / "QSM_Z_A.txt", std::ios::binary);
  std::string title = "Similarity-like matrix of order " + std::to_string(n);
  title.resize(80, ' ');
  out << title << "\r\n " << n << ' ' << r.size() << "\r\n";
  std::string line;
  char number[textio::max_double_text];
  for (std::size_t k = 0; k < r.size(); ++k) {
    line += ' ';
    line += std::to_string(k + 1);
    line += ' ';
    line.append(number, textio::format_double(r[k], number));
    if (line.size() > (1 << 16)) {
      out << line;
      line.clear();
    }
  }
  out << line << "\r\n";
  return out.good() ? 0 : 1;
}
