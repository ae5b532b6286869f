// Text for HTML and SVG: escaped names, numbers in the page's forms, and the page's buffer.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "textio/sink.hpp"

namespace summary {

// text as HTML character data or attribute value: & < > " ' escaped, bytes
// that are not UTF-8 and control characters shown as U+FFFD. More than
// max_code_points code points are cut there and end in an ellipsis.
std::string escaped(std::string_view text, std::size_t max_code_points = 100000);

// escaped(text, max_code_points) set apart from the text around it, for a
// name or a title: between U+2068 FIRST STRONG ISOLATE and U+2069 POP
// DIRECTIONAL ISOLATE, so that no bidirectional control in it (U+202E RIGHT-TO-
// LEFT OVERRIDE, say) reorders what follows. A U+2069 in text that closes no
// isolate text opened shows as U+FFFD, since it would close this one; the
// isolates text leaves open are closed before the last U+2069. In HTML text,
// attributes and SVG titles alike (<bdi> exists in HTML only).
std::string isolated(std::string_view text, std::size_t max_code_points = 100000);

// The code points escaped(text, max_code_points) shows, the ellipsis
// included: for the room a name takes.
std::size_t shown_length(std::string_view text, std::size_t max_code_points);

// The shortest text that reads back to x exactly ("Inf", "-Inf", "NaN" for
// the others): for values a test or a script reads back from the page.
std::string exact(double x);

// x to `digits` significant digits, for people: "0.000123", "1.23e+09".
std::string readable(double x, int digits = 6);

// x with `decimals` decimals (0 to 300), no exponent, never "-0.00": for
// values written in cells and in aligned columns.
std::string fixed(double x, int decimals);

// A coordinate in the SVG: two decimals, no exponent.
std::string coordinate(double x);

// The page as it is built: appended to, and passed to the sink in pieces so
// that a large page is never held twice.
class Page {
 public:
  explicit Page(textio::RecordSink& sink) : sink_(sink) {}
  Page(const Page&) = delete;
  Page& operator=(const Page&) = delete;

  Page& operator<<(std::string_view text) {
    text_ += text;
    if (text_.size() >= flush_size) flush();
    return *this;
  }
  void flush() {
    sink_.put(text_);
    text_.clear();
  }

 private:
  static constexpr std::size_t flush_size = 1 << 16;
  textio::RecordSink& sink_;
  std::string text_;
};

}  // namespace summary
