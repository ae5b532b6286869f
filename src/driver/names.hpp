// The label set and the file names composed from it.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "platform/files.hpp"
#include "textio/datafile.hpp"

namespace driver {
struct InputReading;
}

namespace driver {

// A label fills the field of a file name.
inline constexpr std::size_t label_length = textio::file_name_length;
using Text70 = std::array<char, label_length>;

inline constexpr std::string_view label_file_name = "Labelstaff_6.txt";

// Channel of the label file.
inline constexpr int label_channel = 304;

// Labels 1 to 5 from the label file, one read each, each from the next line
// not yet consumed. A label that receives no value (a null or a slash) stays
// blank and so counts as empty. A byte-order mark at the start of the file is
// passed over. A check reads an existing label file only, and follows the
// reading in reading.
void readlabels(std::array<Text70, 5>& labels, platform::Creation creation = platform::Creation::create_missing,
                InputReading* reading = nullptr);

// A 70-character text filled with blanks.
Text70 blank_text70();

// The first 70 characters of first + middle + last + ".txt", each label without
// its trailing blanks (code 32 only; leading blanks and other characters stay),
// padded with blanks to 70. A suffix that does not fit is cut.
Text70 makename(const Text70& first, const Text70& middle, const Text70& last);

}  // namespace driver
