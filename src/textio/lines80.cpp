// Title lines read and written as fixed 80-character fields, with no free-format rules.
#include "textio/lines80.hpp"

#include <algorithm>
#include <array>
#include <string_view>

#include "diagnostics/runfail.hpp"

namespace textio {

void readline80(RecordSource& channel, std::span<char, title_length> field) {
  if (!channel.next()) diagnostics::runfail(diagnostics::Diag::endfile, channel.channel_number());
  std::array<char, title_length> title;
  std::size_t taken = 0;
  while (taken < title_length) {
    const std::size_t n = std::min(title_length - taken, static_cast<std::size_t>(channel.stop() - channel.here()));
    std::copy_n(channel.here(), n, title.begin() + static_cast<std::ptrdiff_t>(taken));
    taken += n;
    channel.move_to(channel.here() + n);
    if (taken < title_length && !channel.more()) break;
  }
  // The whole record is read before the field changes, as it always was: a
  // read error anywhere in the title line leaves the field as it was.
  channel.skip_record();
  std::fill(std::copy_n(title.begin(), taken, field.begin()), field.end(), ' ');
}

void writeline80(RecordSink& channel, std::span<const char, title_length> field) {
  std::array<char, title_length + 2> line;
  std::copy(field.begin(), field.end(), line.begin());
  line[title_length] = '\r';
  line[title_length + 1] = '\n';
  channel.put(std::string_view(line.data(), line.size()));
}

}  // namespace textio
