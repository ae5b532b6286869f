// Reading and writing the similarity matrix file layout.
#include "driver/matrixfile.hpp"

#include <string>

#include "diagnostics/runfail.hpp"
#include "textio/readvalues.hpp"
#include "textio/writevalues.hpp"

namespace driver {
namespace {

[[noreturn]] void fail_limit(diagnostics::Diag diag, int channel, long long value, long long limit) {
  diagnostics::FailInfo info;
  const std::string text = std::to_string(value);
  info.value = text;
  info.limit = limit;
  diagnostics::runfail(diag, channel, info);
}

}  // namespace

void read_matrix_head(textio::RecordSource& records, RunData& run) {
  textio::readline80(records, run.title);
  textio::readvalues read(records);
  read.integer(run.n);
  read.integer(run.m);
  read.end();
}

void read_matrix_list(textio::RecordSource& records, RunData& run, std::vector<std::uint8_t>* times_given) {
  const int channel = records.channel_number();
  if (run.n > order_limit()) fail_limit(diagnostics::Diag::order_too_large, channel, run.n, order_limit());
  const std::int64_t capacity = matrix_capacity(run.n);
  if (run.m > capacity) fail_limit(diagnostics::Diag::count_too_large, channel, run.m, capacity);
  run.size_for(run.n);
  if (times_given != nullptr) times_given->assign(static_cast<std::size_t>(capacity), 0);

  // The pair index lives across pairs: an index item that gets a null value
  // keeps the index of the pair before.
  std::int32_t k = 0;
  textio::readvalues read(records);
  for (std::int32_t pair = 1; pair <= run.m; ++pair) {
    read.integer(k);
    double value = 0.0;
    // Nothing is stored for a null value or after a slash, so only a stored
    // value needs an index inside the matrix.
    read.real(value);
    if (!read.stored()) continue;
    if (k < 1 || k > capacity) fail_limit(diagnostics::Diag::index_out_of_range, channel, k, capacity);
    run.z[static_cast<std::size_t>(k - 1)] = value;
    if (times_given != nullptr) {
      std::uint8_t& times = (*times_given)[static_cast<std::size_t>(k - 1)];
      if (times < 255) ++times;
    }
  }
  read.end();
}

void writematrix(textio::RecordSink& sink, const std::array<char, textio::title_length>& title, std::int32_t n,
                 std::int32_t m, std::span<const double> matrix) {
  textio::writeline80(sink, title);
  textio::writevalues dims(sink);
  dims.integer(n);
  dims.integer(m);
  dims.end();
  textio::writevalues list(sink);
  for (std::int32_t k = 1; k <= m; ++k) {
    list.integer(k);
    list.real(matrix[static_cast<std::size_t>(k - 1)]);
  }
  list.end();
}

}  // namespace driver
