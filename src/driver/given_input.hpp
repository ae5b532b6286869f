// The input named on the command line: its format, the names of the outputs, its matrix into a run.
#pragma once

#include <string>
#include <string_view>

#include "driver/input.hpp"
#include "driver/options.hpp"
#include "driver/rundata.hpp"

namespace driver {

// The formats an input named on the command line may have.
enum class InputFormat { classic, csv, npy };

// The format of the file name with its first bytes head: a .npy file by its
// magic bytes, a square CSV by the extension .csv or .tsv (any letter case),
// else the classic matrix file.
InputFormat input_format(std::string_view name, std::string_view head);

// An output named after the input: the input's name without its extension
// (the last dot of its last part, unless that part begins with it), then
// suffix: "data/benzenes.csv" and "_R.txt" give "data/benzenes_R.txt".
std::string named_after_input(std::string_view input, std::string_view suffix);

// Reads options.input_file into data as read_input reads the classic file:
// the output names from the options or the input's name, the title, N, M
// and the packed triangle, the names the file holds. A missing input ends
// the run with the failed open naming it; nothing is created.
void read_given_input(RunData& data, const InputStage& stage, const RunOptions& options);

}  // namespace driver
