// Title lines: one 80-character field taken from, or written as, one whole record.
#pragma once

#include <cstddef>
#include <span>

#include "textio/records.hpp"
#include "textio/sink.hpp"

namespace textio {

inline constexpr std::size_t title_length = 80;

// Takes the next record, always a fresh one: its first 80 characters as they
// stand, blank-padded; the rest of the record is never seen. With no record
// left, the end-of-file diagnostic ends the run and the field keeps its value.
void readline80(RecordSource& records, std::span<char, title_length> field);

// One line of exactly the 80 characters of the field, trailing blanks included.
void writeline80(RecordSink& sink, std::span<const char, title_length> field);

}  // namespace textio
