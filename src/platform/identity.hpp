// Whether two file names reach the same file, where a name leads, and what stands there.
#pragma once

#include <string_view>

namespace platform {

// True when the names are equal, when both name existing files that are one
// and the same file (links, "./" and other spellings included), or when they
// lead to the same place although no file stands there yet. A name is followed
// through its links as far as they go, also a link whose target does not
// exist yet (an open would create that target), each relative target taken
// from the link's folder; what remains is made absolute and canonical. A loop
// of links is followed a bounded number of times, as the system does.
bool same_file(std::string_view a, std::string_view b);

// True when the file a name leads to (its links followed as above) would
// stand directly in the current folder.
bool in_current_folder(std::string_view name);

// What stands at a name, its links followed. other is anything else (a
// socket), and a name the system cannot look up although it may exist (a
// loop of links, a folder that may not be searched): no open takes it.
enum class NameKind { missing, file, folder, pipe, device, other };
NameKind kind_of(std::string_view name);

}  // namespace platform
