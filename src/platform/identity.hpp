// Whether two file names reach the same file.
#pragma once

#include <string_view>

namespace platform {

// True when the names are equal, when both name existing files that are one
// and the same file (links, "./" and other spellings included), or when they
// resolve to the same absolute path although the file does not exist yet.
bool same_file(std::string_view a, std::string_view b);

}  // namespace platform
