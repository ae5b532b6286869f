// Blank-padded text fields: the text a field holds, and a text put into a field.
#pragma once

#include <span>
#include <string_view>

namespace textio {

// A text field without the blanks (code 32 only) that pad it on the right.
std::string_view without_trailing_blanks(std::span<const char> field);

// value into field: left-justified, padded on the right with blanks, or cut
// to the field's length.
void fill_field(std::string_view value, std::span<char> field);

}  // namespace textio
