// Writes a run's input for benchmarks: a similarity-like matrix of order N as QSM_Z_A.txt and the label file, in a
// folder.
//
//   qsm_make_matrix N FOLDER
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "similarity_matrix.hpp"
#include "textio/writevalues.hpp"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: qsm_make_matrix N FOLDER\n");
    return 2;
  }
  const std::int64_t n = std::atoll(argv[1]);
  if (n < 1 || n > 8192) {
    std::fprintf(stderr, "N must be 1 to 8192\n");
    return 2;
  }
  const std::filesystem::path folder = argv[2];
  std::filesystem::create_directories(folder);
  // Binary mode keeps the CRLF line ends as written on every platform.
  std::ofstream labels(folder / "Labelstaff_6.txt", std::ios::binary);
  labels << "QSM_\r\n_A\r\nZ\r\nR\r\nC\r\n";

  const std::vector<double> r = bench::similarity_like(n);
  std::ofstream out(folder / "QSM_Z_A.txt", std::ios::binary);
  std::string title = "Similarity-like matrix of order " + std::to_string(n);
  // The title line is padded or cut to exactly 80 characters.
  title.resize(80, ' ');
  // The header gives N and the pair count M = N(N+1)/2, matching what read_matrix_file expects.
  out << title << "\r\n " << n << ' ' << r.size() << "\r\n";
  std::string line;
  char number[textio::max_double_text];
  for (std::size_t k = 0; k < r.size(); ++k) {
    line += ' ';
    line += std::to_string(k + 1);
    line += ' ';
    line.append(number, textio::format_double(r[k], number));
    // All pairs of 1-based index and value go on one line, written out in pieces of just over 64
    // KiB.
    if (line.size() > (1 << 16)) {
      out << line;
      line.clear();
    }
  }
  out << line << "\r\n";
  // Status 1 if any write to the matrix file failed.
  return out.good() ? 0 : 1;
}
