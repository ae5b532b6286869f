// Record assembly of the free-format writer: leading blank, separators, the End rule.
#include "textio/writevalues.hpp"

#include <charconv>

namespace textio {
namespace {

// A record longer than this reaches the sink in pieces of the same line, so a
// matrix list of any length needs only this much memory.
constexpr std::size_t spill_size = 1 << 16;

}  // namespace

writevalues::writevalues(RecordSink& sink) : sink_(sink) {
  record_.reserve(spill_size + 64);
  record_.push_back(' ');
}

void writevalues::text(std::string_view value) {
  record_.append(value);
  pending_blank_ = true;
  last_numeric_ = false;
  spill_if_large();
}

void writevalues::before_number() {
  if (pending_blank_) {
    record_.push_back(' ');
    pending_blank_ = false;
  }
}

void writevalues::integer(std::int32_t value) {
  before_number();
  char digits[16];
  const auto result = std::to_chars(digits, digits + sizeof digits, value);
  record_.append(digits, result.ptr);
  record_.push_back(' ');
  last_numeric_ = true;
  spill_if_large();
}

void writevalues::real(double value) {
  before_number();
  char text[max_double_text];
  record_.append(text, format_double(value, text));
  record_.push_back(' ');
  last_numeric_ = true;
  spill_if_large();
}

// Keeps the trailing separator blank of a number in the buffer: End may still
// have to remove it.
void writevalues::spill_if_large() {
  if (record_.size() < spill_size) return;
  const std::size_t keep = last_numeric_ ? 1 : 0;
  sink_.put(std::string_view(record_).substr(0, record_.size() - keep));
  record_.erase(0, record_.size() - keep);
}

void writevalues::end() {
  if (last_numeric_ && !record_.empty()) record_.pop_back();
  record_ += "\r\n";
  sink_.put(record_);
  record_.clear();
}

}  // namespace textio
