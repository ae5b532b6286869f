// The input stage of a run: the label file, the input name, the input matrix file.
#pragma once

#include <cstdint>
#include <vector>

#include "driver/options.hpp"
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
  const RunOptions* options = nullptr;               // an input named on the command line, and its settings
};

// Reads the labels, composes the file names and reads the input matrix file
// into data, the file closed again; or, when the options name an input, that
// file alone (no label file).
void read_input(RunData& data, const InputStage& stage);

// The title and N and M on the console, as a run shows them once read.
void echo_head(const RunData& data);

}  // namespace driver
