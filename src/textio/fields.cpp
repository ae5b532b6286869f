// Blank-padded text fields: trimming and filling.
#include "textio/fields.hpp"

#include <algorithm>
#include <cstddef>

namespace textio {

// All blanks or empty gives npos and so the empty view; for "ab  " last is 1, giving "ab".
std::string_view without_trailing_blanks(std::span<const char> field) {
  const std::string_view text(field.data(), field.size());
  const std::size_t last = text.find_last_not_of(' ');
  return last == std::string_view::npos ? std::string_view{} : text.substr(0, last + 1);
}

void fill_field(std::string_view value, std::span<char> field) {
  const std::size_t n = std::min(value.size(), field.size());
  // Blanks start where the copy ends; a value longer than the field is cut and leaves no fill.
  std::fill(std::copy_n(value.begin(), n, field.begin()), field.end(), ' ');
}

}  // namespace textio
