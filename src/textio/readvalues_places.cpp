// Where a read failure or a value stands: the record, line and column that the diagnostics show.
#include <string>
#include <string_view>

#include "diagnostics/runfail.hpp"
#include "textio/readvalues.hpp"

namespace textio {
namespace {

using diagnostics::Diag;
using diagnostics::FailInfo;
using diagnostics::runfail;
using Fail = Converted::Fail;

// A text as a diagnostic shows it: cut after shown_text_cap characters.
std::string shown(std::string_view text) {
  if (text.size() <= shown_text_cap) return std::string(text);
  std::string cut(text.substr(0, shown_text_cap));
  cut += "...";
  return cut;
}

// The place of a failure at offset in the current record, which is read to
// its end first: the whole record was always read before any of its values,
// so a read error anywhere in it wins.
class PlaceInRecord {
 public:
  PlaceInRecord(RecordSource& records, std::uint64_t offset) : record_(shown(records.record_shown())) {
    place_.line = records.line();
    place_.column = offset + 1;
    place_.record_line = records.line();
    place_.record = record_;
    place_.previous = records.previous_record();
  }
  PlaceInRecord(const PlaceInRecord&) = delete;
  PlaceInRecord& operator=(const PlaceInRecord&) = delete;

  const diagnostics::ReadPlace* place() const { return &place_; }
  std::string_view record() const { return record_; }

 private:
  std::string record_;
  diagnostics::ReadPlace place_;
};

}  // namespace

void readvalues::fail(Diag diag) {
  const PlaceInRecord at(records_, records_.offset_of(records_.here()));
  FailInfo info;
  info.place = at.place();
  runfail(diag, records_.channel_number(), info);
}

void readvalues::fail_with_record(Diag diag) { fail_with_record(diag, records_.offset_of(records_.here())); }

void readvalues::fail_with_record(Diag diag, std::uint64_t offset) {
  const PlaceInRecord at(records_, offset);
  FailInfo info;
  info.record = at.record();
  info.place = at.place();
  runfail(diag, records_.channel_number(), info);
}

void readvalues::fail_converted(const Converted& value, std::string_view text, bool is_integer) {
  const PlaceInRecord at(records_, value.offset);
  FailInfo info;
  info.place = at.place();
  if (value.fail == Fail::bad_character) {
    info.value = std::string_view(&value.bad, 1);
    info.record = at.record();
    info.offset = static_cast<std::size_t>(value.offset);
    info.marker = value.offset < shown_text_cap;
    runfail(Diag::bad_character, records_.channel_number(), info);
  }
  const std::string value_text = shown(text);
  info.value = value_text;
  runfail(is_integer ? Diag::integer_range : Diag::real_range, records_.channel_number(), info);
}

// A value out of range is placed at the start of its token, which is marked.
Converted readvalues::at_mark(Converted value) const {
  if (value.fail == Fail::out_of_range) value.offset = records_.marked_offset();
  return value;
}

// Values taken on the spot keep no place, so the common case costs nothing:
// such a value lies whole in the window, which has not moved since, and
// begins after the last character before it that ends a token.
diagnostics::ReadPlace readvalues::value_place() const {
  diagnostics::ReadPlace place;
  place.line = records_.line();
  const char* p = records_.here();
  if (place.line == ruled_line_ && records_.offset_of(p) == ruled_end_) {
    place.column = ruled_start_ + 1;
    return place;
  }
  const char* const first = records_.record_in_window();
  while (p != first && !ends_token(p[-1])) --p;
  place.column = records_.offset_of(p) + 1;
  return place;
}

void fail_endfile(RecordSource& records) {
  diagnostics::ReadPlace place;
  place.line = records.line();
  place.record_line = records.line();
  place.record = records.previous_record();
  FailInfo info;
  info.place = &place;
  runfail(Diag::endfile, records.channel_number(), info);
}

}  // namespace textio
