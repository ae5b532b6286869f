// Reference LAPACK's dsyevd, eigenvalues only, on the matrix of an input matrix file: prints the seconds of the call.
//
//   qsm_lapack_eig INPUT [REPEATS]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "matrix_file.hpp"

// Fortran LAPACK entry point; the two trailing size_t arguments are the hidden lengths of jobz and
// uplo, 1 each below.
extern "C" void dsyevd_(const char* jobz, const char* uplo, const int* n, double* a, const int* lda, double* w,
                        double* work, const int* lwork, int* iwork, const int* liwork, int* info, std::size_t jobz_len,
                        std::size_t uplo_len);

int main(int argc, char** argv) {
  const int repeats = argc > 2 ? std::atoi(argv[2]) : 1;
  const bench::PackedMatrix matrix = bench::matrix_argument(argc, argv, "qsm_lapack_eig INPUT [REPEATS]");
  const int n = matrix.n;
  const auto un = static_cast<std::size_t>(n);
  const std::vector<double>& packed = matrix.packed;
  std::vector<double> full(un * un);
  std::vector<double> w(un);
  double best = 1e300;
  for (int r = 0; r < repeats; ++r) {
    // The matrix is rebuilt on every repeat because dsyevd overwrites it.
    std::size_t k = 0;
    for (std::size_t j = 0; j < un; ++j) {
      // Packed column by column into column-major storage: column j takes rows 0..j; at order 3, k
      // = 3 goes to row 0 of column 2. The strict lower part is never written, as uplo "U" reads
      // only the upper triangle.
      for (std::size_t i = 0; i <= j; ++i) full[j * un + i] = packed[k++];
    }
    int info = 0;
    int lwork = -1;
    int liwork = -1;
    double work_size = 0;
    int iwork_size = 0;
    // A query with lwork and liwork -1 returns the needed workspace sizes in work_size and
    // iwork_size, outside the timed call.
    dsyevd_("N", "U", &n, full.data(), &n, w.data(), &work_size, &lwork, &iwork_size, &liwork, &info, 1, 1);
    lwork = static_cast<int>(work_size);
    liwork = iwork_size;
    std::vector<double> work(static_cast<std::size_t>(lwork));
    std::vector<int> iwork(static_cast<std::size_t>(liwork));
    const auto start = std::chrono::steady_clock::now();
    dsyevd_("N", "U", &n, full.data(), &n, w.data(), work.data(), &lwork, iwork.data(), &liwork, &info, 1, 1);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    if (info != 0) {
      std::fprintf(stderr, "dsyevd info %d\n", info);
      return 1;
    }
    // Only the fastest repeat is printed.
    best = std::min(best, took.count());
  }
  std::printf("%.6f\n", best);
  // dsyevd returns eigenvalues ascending, so these are the smallest and largest.
  std::fprintf(stderr, "order %d: eigenvalues %.6e .. %.6e\n", n, w.front(), w.back());
  return 0;
}
