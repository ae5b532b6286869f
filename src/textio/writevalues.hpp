// The free-format value writer: one record of texts, integers and doubles per write.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "textio/sink.hpp"

namespace textio {

// Longest text of one double: sign, 16 digits, point, "E-308".
inline constexpr std::size_t max_double_text = 24;

// Writes the text of x by the free-format rules (16 significant digits rounded
// half away from zero on the exact binary value; fixed form for
// 0.1 <= |x| < 1E16, exponent form otherwise; Inf, NaN, unsigned zero) into out,
// which holds at least max_double_text characters. Returns the length.
std::size_t format_double(double x, char* out);

// One write: the constructor is Begin, text/integer/real are the Items, end()
// is End. The record grows without limit; long records reach the sink in pieces
// of the same line.
class writevalues {
 public:
  explicit writevalues(RecordSink& sink);
  writevalues(const writevalues&) = delete;
  writevalues& operator=(const writevalues&) = delete;

  void text(std::string_view value);
  void integer(std::int32_t value);
  void real(double value);
  void end();

 private:
  void before_number();
  void spill_if_large();

  RecordSink& sink_;
  std::string record_;
  bool pending_blank_ = false;
  bool last_numeric_ = false;
};

}  // namespace textio
