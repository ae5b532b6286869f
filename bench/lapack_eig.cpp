// Reference LAPACK's dsyevd, eigenvalues only, on the matrix of an input matrix file: prints the seconds of the call.
//
//   qsm_lapack_eig INPUT [REPEATS]
#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" void dsyevd_(const char* jobz, const char* uplo, const int* n, double* a, const int* lda, double* w,
                        double* work, const int* lwork, int* iwork, const int* liwork, int* info, std::size_t jobz_len,
                        std::size_t uplo_len);

namespace {

// The numbers after the title line, in order: N, M, then M pairs.
class Numbers {
 public:
  explicit Numbers(const std::string& text) : at_(text.data()), end_(text.data() + text.size()) {
    while (at_ < end_ && *at_ != '\n') ++at_;
  }
  template <typename T>
  T next() {
    while (at_ < end_ && (*at_ == ' ' || *at_ == '\r' || *at_ == '\n' || *at_ == ',')) ++at_;
    T value{};
    at_ = std::from_chars(at_, end_, value).ptr;
    return value;
  }

 private:
  const char* at_;
  const char* end_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: qsm_lapack_eig INPUT [REPEATS]\n");
    return 2;
  }
  const int repeats = argc > 2 ? std::atoi(argv[2]) : 1;
  std::ifstream file(argv[1], std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  Numbers numbers(text);
  const int n = numbers.next<int>();
  const long long m = numbers.next<long long>();
  const auto un = static_cast<std::size_t>(n);
  std::vector<double> packed(un * (un + 1) / 2, 0.0);
  for (long long k = 0; k < m; ++k) {
    const long long index = numbers.next<long long>();
    const double value = numbers.next<double>();
    if (index >= 1 && index <= static_cast<long long>(packed.size())) packed[static_cast<std::size_t>(index - 1)] = value;
  }
  std::vector<double> full(un * un);
  std::vector<double> w(un);
  double best = 1e300;
  for (int r = 0; r < repeats; ++r) {
    std::size_t k = 0;
    for (std::size_t j = 0; j < un; ++j) {
      for (std::size_t i = 0; i <= j; ++i) full[j * un + i] = packed[k++];
    }
    int info = 0;
    int lwork = -1;
    int liwork = -1;
    double work_size = 0;
    int iwork_size = 0;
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
    best = std::min(best, took.count());
  }
  std::printf("%.6f\n", best);
  std::fprintf(stderr, "order %d: eigenvalues %.6e .. %.6e\n", n, w.front(), w.back());
  return 0;
}
