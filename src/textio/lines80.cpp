// Title lines read and written as fixed 80-character fields, with no free-format rules.
#include "textio/lines80.hpp"

#include <algorithm>
#include <array>
#include <string_view>

#include "diagnostics/runfail.hpp"

namespace textio {

void readline80(RecordSource& channel, std::span<char, title_length> field) {
  if (!channel.next()) diagnostics::runfail(diagnostics::Diag::endfile, channel.channel_number());
  const std::string_view record = channel.record().substr(0, title_length);
  std::fill(std::copy(record.begin(), record.end(), field.begin()), field.end(), ' ');
}

void writeline80(RecordSink& channel, std::span<const char, title_length> field) {
  std::array<char, title_length + 2> line;
  std::copy(field.begin(), field.end(), line.begin());
  line[title_length] = '\r';
  line[title_length + 1] = '\n';
  channel.put(std::string_view(line.data(), line.size()));
}

}  // namespace textio
