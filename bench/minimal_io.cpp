// The least a run must do with its files: read the input matrix file, write two files of the sizes the real outputs
// have.
//
//   qsm_minimal_io INPUT OUT1 SIZE1 OUT2 SIZE2
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

bool write_file(const char* name, long long size, const std::vector<char>& block) {
  std::FILE* f = std::fopen(name, "wb");
  if (f == nullptr) return false;
  for (long long left = size; left > 0;) {
    const auto piece = static_cast<std::size_t>(
        left < static_cast<long long>(block.size()) ? left : static_cast<long long>(block.size()));
    if (std::fwrite(block.data(), 1, piece, f) != piece) break;
    left -= static_cast<long long>(piece);
  }
  return std::fclose(f) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: qsm_minimal_io INPUT OUT1 SIZE1 OUT2 SIZE2\n");
    return 2;
  }
  std::vector<char> block(1 << 16);
  std::FILE* in = std::fopen(argv[1], "rb");
  if (in == nullptr) return 1;
  unsigned long long sum = 0;
  for (std::size_t got; (got = std::fread(block.data(), 1, block.size(), in)) > 0;) {
    for (std::size_t i = 0; i < got; ++i) sum += static_cast<unsigned char>(block[i]);
  }
  std::fclose(in);
  for (char& c : block) c = static_cast<char>('0' + sum % 10);
  const bool ok = write_file(argv[2], std::atoll(argv[3]), block) && write_file(argv[4], std::atoll(argv[5]), block);
  return ok ? 0 : 1;
}
