// Composing file names from labels.
#include "driver/names.hpp"

#include <algorithm>

#include "driver/reading.hpp"
#include "textio/datafile.hpp"
#include "textio/fields.hpp"
#include "textio/readvalues.hpp"
#include "textio/records.hpp"

namespace driver {

void readlabels(std::array<Text70, 5>& labels, platform::Creation creation, InputReading* reading) {
  textio::DataFile file(label_channel);
  file.open(label_file_name, platform::PipeEnd::reader, creation);
  textio::RecordSource records(file);
  // Editors that save UTF-8 with a byte-order mark would otherwise put it at
  // the start of label 1, and so of every composed name, where nobody sees it.
  const bool mark = records.skip_at_start(textio::byte_order_mark);
  if (reading != nullptr) {
    records.keep_previous();
    reading->stage = ReadStage::labels;
    reading->label_file_mark = mark;
  }
  for (std::size_t k = 0; k < labels.size(); ++k) {
    if (reading != nullptr) reading->item = static_cast<std::int64_t>(k + 1);
    Text70& label = labels[k];
    label = blank_text70();
    textio::readvalues read(records);
    read.text(label);
    read.end();
  }
  file.close();
}

Text70 blank_text70() {
  Text70 text;
  text.fill(' ');
  return text;
}

Text70 makename(const Text70& first, const Text70& middle, const Text70& last) {
  Text70 name = blank_text70();
  std::size_t used = 0;
  for (std::string_view piece : {textio::without_trailing_blanks(first), textio::without_trailing_blanks(middle),
                                 textio::without_trailing_blanks(last), std::string_view(".txt")}) {
    const std::size_t take = std::min(piece.size(), name.size() - used);
    std::copy_n(piece.begin(), take, name.begin() + static_cast<std::ptrdiff_t>(used));
    used += take;
  }
  return name;
}

}  // namespace driver
