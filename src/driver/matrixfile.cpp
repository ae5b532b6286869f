// Reading and writing the similarity matrix file layout.
#include "driver/matrixfile.hpp"

#include <algorithm>
#include <optional>
#include <string>

#include "diagnostics/runfail.hpp"
#include "driver/reading.hpp"
#include "hooks/hooks.hpp"
#include "textio/datafile.hpp"
#include "textio/fields.hpp"
#include "textio/readvalues.hpp"
#include "textio/writevalues.hpp"

namespace driver {
namespace {

// A limit broken by a value at the place a check noted (none in a run, which
// never reads on for the words).
[[noreturn]] void fail_limit(diagnostics::Diag diag, textio::RecordSource& records, long long value, long long limit,
                             const diagnostics::ReadPlace* at) {
  diagnostics::FailInfo info;
  const std::string text = std::to_string(value);
  info.value = text;
  info.limit = limit;
  diagnostics::ReadPlace place;
  if (at != nullptr) {
    place = *at;
    place.record_line = records.line();
    place.record = records.record_shown();
    place.previous = records.previous_record();
    info.place = &place;
  }
  diagnostics::runfail(diag, records.channel_number(), info);
}

// Characters of the values left after the list that a check shows.
constexpr std::size_t leftover_shown = 40;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The current record from the first character that is neither a blank, a
// tab nor a comma: where it begins and its first keep characters.
struct Rest {
  bool found = false;
  std::uint64_t offset = 0;
  std::string text;
};

Rest rest_of_record(textio::RecordSource& records, std::size_t keep) {
  Rest rest;
  for (;;) {
    const char* p = records.here();
    const char* const stop = records.stop();
    if (!rest.found) {
      while (p != stop && (*p == ' ' || *p == '\t' || *p == ',')) ++p;
      if (p != stop) {
        rest.found = true;
        rest.offset = records.offset_of(p);
      }
    }
    if (rest.found) rest.text.append(p, std::min(static_cast<std::size_t>(stop - p), keep - rest.text.size()));
    records.move_to(stop);
    if (rest.text.size() >= keep || !records.more()) return rest;
  }
}

// Whether text begins with a number: a digit, or a sign or a point before one.
bool begins_number(std::string_view text) {
  std::size_t at = 0;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
  if (at < text.size() && text[at] == '.') ++at;
  return at < text.size() && is_digit(text[at]);
}

// What stands after the last value of the list, which a run never reads: on
// the rest of its line, else on the next line that holds anything. Nothing
// after a slash, which ends the list on purpose, and nothing that does not
// begin with a number (a comment, the dashes of a refinement report).
std::optional<Leftover> leftover_after(textio::RecordSource& records, const textio::readvalues& read) {
  if (read.ended_by_slash()) return std::nullopt;
  if (records.here() == records.stop()) records.more();
  const bool comma_ends_value = read.stored() && records.here() != records.stop() && *records.here() == ',';
  const std::uint64_t comma = comma_ends_value ? records.offset_of(records.here()) : 0;
  Rest rest = rest_of_record(records, leftover_shown + 1);
  while (!rest.found && records.next()) rest = rest_of_record(records, leftover_shown + 1);
  if (!rest.found || !begins_number(rest.text)) return std::nullopt;
  Leftover left;
  left.line = records.line();
  left.column = rest.offset + 1;
  left.after_comma = comma_ends_value && rest.offset == comma + 1 && is_digit(rest.text.front());
  left.text = textio::without_trailing_blanks(std::string_view(rest.text).substr(0, leftover_shown));
  if (rest.text.size() > leftover_shown) left.text += "...";
  return left;
}

}  // namespace

void read_matrix_head(textio::RecordSource& records, RunData& run, InputReading* reading) {
  if (reading != nullptr) reading->stage = ReadStage::title;
  textio::readline80(records, run.title);
  if (reading != nullptr) {
    reading->stage = ReadStage::sizes;
    reading->item = 1;
  }
  textio::readvalues read(records);
  read.integer(run.n);
  if (reading != nullptr) {
    reading->n_place = read.value_place();
    reading->item = 2;
  }
  read.integer(run.m);
  if (reading != nullptr) reading->m_place = read.value_place();
  read.end();
  if (reading != nullptr) reading->sizes_line = records.line();
}

void read_matrix_list(textio::RecordSource& records, RunData& run, std::vector<std::uint8_t>* times_given,
                      InputReading* reading) {
  if (run.n > order_limit()) {
    fail_limit(diagnostics::Diag::order_too_large, records, run.n, order_limit(),
               reading != nullptr ? &reading->n_place : nullptr);
  }
  const std::int64_t capacity = matrix_capacity(run.n);
  if (run.m > capacity) {
    fail_limit(diagnostics::Diag::count_too_large, records, run.m, capacity,
               reading != nullptr ? &reading->m_place : nullptr);
  }
  run.size_for(run.n);
  if (times_given != nullptr) times_given->assign(static_cast<std::size_t>(capacity), 0);
  if (reading != nullptr) {
    reading->stage = ReadStage::list;
    reading->item = 1;
  }

  // The pair index lives across pairs: an index item that gets a null value
  // keeps the index of the pair before.
  std::int32_t k = 0;
  textio::readvalues read(records);
  for (std::int32_t pair = 1; pair <= run.m; ++pair) {
    if (reading != nullptr) reading->item = 2 * std::int64_t{pair} - 1;
    read.integer(k);
    if (reading != nullptr) {
      ++reading->item;
      if (read.stored() && (k < 1 || k > capacity)) reading->index_place = read.value_place();
    }
    double value = 0.0;
    // Nothing is stored for a null value or after a slash, so only a stored
    // value needs an index inside the matrix.
    read.real(value);
    if (!read.stored()) continue;
    if (k < 1 || k > capacity) {
      fail_limit(diagnostics::Diag::index_out_of_range, records, k, capacity,
                 reading != nullptr ? &reading->index_place : nullptr);
    }
    run.z[static_cast<std::size_t>(k - 1)] = value;
    if (times_given != nullptr) {
      std::uint8_t& times = (*times_given)[static_cast<std::size_t>(k - 1)];
      if (times < 255) ++times;
    }
  }
  if (reading != nullptr) {
    reading->leftover = leftover_after(records, read);
    reading->stage = ReadStage::done;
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
