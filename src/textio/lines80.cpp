// Title lines read and written as fixed 80-character fields, with no free-format rules.
#include "textio/lines80.hpp"

#include <algorithm>
#include <array>
#include <string_view>

#include "textio/fields.hpp"
#include "textio/readvalues.hpp"

namespace textio {

void readline80(RecordSource& records, std::span<char, title_length> field) {
  if (!records.next()) fail_endfile(records);
  std::array<char, title_length> title;
  std::size_t taken = 0;
  while (taken < title_length) {
    const std::size_t n = std::min(title_length - taken, static_cast<std::size_t>(records.stop() - records.here()));
    std::copy_n(records.here(), n, title.begin() + static_cast<std::ptrdiff_t>(taken));
    taken += n;
    records.move_to(records.here() + n);
    if (taken < title_length && !records.more()) break;
  }
  // The whole record is read before the field changes: a
  // read error anywhere in the title line leaves the field as it was.
  records.skip_record();
  fill_field(std::string_view(title.data(), taken), field);
}

void writeline80(RecordSink& sink, std::span<const char, title_length> field) {
  std::array<char, title_length + 2> line;
  std::copy(field.begin(), field.end(), line.begin());
  line[title_length] = '\r';
  line[title_length + 1] = '\n';
  sink.put(std::string_view(line.data(), line.size()));
}

}  // namespace textio
