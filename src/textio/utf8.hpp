// UTF-8 sequences: the length of a well-formed one, for the checks and the escapes of names.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace textio {

// Length of the UTF-8 sequence at the start of text (RFC 3629: 1 to 4 bytes,
// no overlong forms, no surrogates, nothing above U+10FFFF), or 0 when the
// bytes there are not one. text is not empty.
std::size_t utf8_sequence(std::string_view text);

// What is wrong with the characters of a name, in words ("a zero byte at
// byte 3", "a control character (code 9) at byte 1", "bytes that are not
// UTF-8 at byte 5"), or an empty text for a name of printable UTF-8.
std::string name_character_problem(std::string_view name);

}  // namespace textio
