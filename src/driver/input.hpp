// The input stage of a run: the label file, the input name, the input matrix file.
#pragma once

#include <cstdint>
#include <vector>

#include "driver/reading.hpp"
#include "driver/rundata.hpp"
#include "platform/files.hpp"

namespace driver {

struct InputStage {
  // A run creates a missing label or input file (and then fails reading it);
  // a check takes existing files only.
  platform::Creation creation = platform::Creation::create_missing;
  bool echo = true;                                  // title, N and M on the console as they are read
  std::vector<std::uint8_t>* times_given = nullptr;  // see read_matrix_list
  InputReading* reading = nullptr;                   // a check follows the reading here
};

// Reads the labels, composes the file names and reads the input matrix file
// into data, the file closed again.
void read_input(RunData& data, const InputStage& stage);

}  // namespace driver
