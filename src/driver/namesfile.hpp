// The molecule names: read from a names file, or numbered 1 to N.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace driver {

// Longest name accepted, in bytes. Names head table columns and axes; the cap
// keeps the names of the largest order within a few megabytes, whatever the
// file holds.
inline constexpr std::size_t max_name_bytes = 1024;

// "1", "2", ..., the names of molecules that were given none.
std::vector<std::string> numbered_names(std::int32_t n);

// The n names of the names file at path, one a line (LF or CR LF line ends,
// UTF-8, a byte order mark at its start passed over). Empty lines after the
// last name are passed over. Ends the run with a diagnostic naming the file
// and the line for a file that cannot be read, fewer or more than n names, an
// empty or repeated name, a name longer than max_name_bytes, a zero byte or
// another control character, or bytes that are not UTF-8. began_with_mark,
// when given, tells whether a byte order mark was passed over.
std::vector<std::string> read_names(const std::string& path, std::int32_t n, bool* began_with_mark = nullptr);

}  // namespace driver
