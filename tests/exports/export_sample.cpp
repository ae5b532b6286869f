// A sample of every export, with awkward names and values, and its record in hex for read_exports.py.
//
//   qsm_export_sample DIR
//
// writes DIR/sample.csv, DIR/sample.npy, DIR/sample_eigenvalues.csv,
// DIR/sample_eigenvalues.npy and DIR/sample_expected.txt: the names as the hex
// of their UTF-8 bytes and every value as its bit pattern, so that the check
// compares with something that went through neither writer.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "exports/exports.hpp"
#include "numerics/packed.hpp"
#include "support/bits.hpp"

namespace {

using testsupport::from_bits;
using testsupport::inf;
using testsupport::nan;

// Each name needs something of a reader: a comma, double quotes and a trailing
// blank, UTF-8 beyond ASCII, and "NA", which pandas and R take for a missing
// value unless told not to.
const std::vector<std::string> names = {"2,4-D", "β-carotene", "Ñ", "\"Z\" isomer ", "NA"};

// The upper triangle, row by row; the square is its mirror. 1/7 needs 17
// digits that pandas' default parser reads one ulp off. The last column holds
// only whole numbers, -0 and NaN, so a reader that guesses an integer column
// there loses the sign of the zero. The last diagonal element is a NaN with
// the sign bit and a payload, which the .npy file keeps.
constexpr int order = 5;
const double upper[order][order] = {
    {1.0, 5e-324, 1e300, 0.1, 3.0},
    {0, 1.0 / 7.0, 0.30000000000000004, inf, -0.0},
    {0, 0, 1.7976931348623157e308, -inf, nan},
    {0, 0, 0, 2.2250738585072009e-308, 9007199254740992.0},
    {0, 0, 0, 0, from_bits(0xfff8000000c0ffee)},
};

const std::vector<double> eigenvalues = {-1.2345678901234567e-200, -0.0, nan, 1e23, 2.0 / 3.0, -inf};

class FileSink final : public textio::RecordSink {
 public:
  explicit FileSink(const std::string& path) : path_(path), file_(std::fopen(path.c_str(), "wb")) {
    if (file_ == nullptr) fail("cannot create");
  }
  ~FileSink() {
    if (std::fclose(file_) != 0) fail("cannot close");
  }
  FileSink(const FileSink&) = delete;
  FileSink& operator=(const FileSink&) = delete;

  void put(std::string_view bytes) override {
    if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) fail("cannot write");
  }

 private:
  [[noreturn]] void fail(const char* what) const {
    std::fprintf(stderr, "export_sample: %s %s\n", what, path_.c_str());
    std::exit(1);
  }

  std::string path_;
  std::FILE* file_;
};

std::string hex_bytes(std::string_view text) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string hex;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    hex += digits[byte >> 4];
    hex += digits[byte & 0xf];
  }
  return hex;
}

// names, the square row by row, eigenvalues: a count line, then one item a line.
void write_expected(const std::string& path, const std::vector<double>& square) {
  FileSink sink(path);
  sink.put("names " + std::to_string(names.size()) + "\n");
  for (const std::string& name : names) sink.put(hex_bytes(name) + "\n");
  sink.put("matrix " + std::to_string(square.size()) + "\n");
  for (const double x : square) sink.put(testsupport::hex(x) + "\n");
  sink.put("eigenvalues " + std::to_string(eigenvalues.size()) + "\n");
  for (const double x : eigenvalues) sink.put(testsupport::hex(x) + "\n");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: qsm_export_sample DIR\n");
    return 2;
  }
  const std::string dir = std::string(argv[1]) + "/";

  std::vector<double> square(order * order);
  std::vector<double> packed(static_cast<std::size_t>(numerics::triangle_size(order)));
  for (int i = 0; i < order; ++i) {
    for (int j = i; j < order; ++j) {
      square[static_cast<std::size_t>(i * order + j)] = upper[i][j];
      square[static_cast<std::size_t>(j * order + i)] = upper[i][j];
      packed[static_cast<std::size_t>(numerics::packed_entry(i + 1, j + 1) - 1)] = upper[i][j];
    }
  }
  const std::string report = dir + "sample.txt";
  {
    FileSink csv(exports::export_name(report, ".csv"));
    exports::write_matrix_csv(csv, names, order, packed);
    FileSink npy(exports::export_name(report, ".npy"));
    exports::write_matrix_npy(npy, order, packed);
    FileSink eigenvalues_csv(exports::eigenvalues_name(report, ".csv"));
    exports::write_eigenvalues_csv(eigenvalues_csv, eigenvalues);
    FileSink eigenvalues_npy(exports::eigenvalues_name(report, ".npy"));
    exports::write_vector_npy(eigenvalues_npy, eigenvalues);
  }
  write_expected(dir + "sample_expected.txt", square);
  return 0;
}
