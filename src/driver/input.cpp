// The labels and the input matrix file, read as every run reads them.
#include "driver/input.hpp"

#include <string_view>

#include "driver/given_input.hpp"
#include "driver/matrixfile.hpp"
#include "driver/runfiles.hpp"
#include "textio/datafile.hpp"
#include "textio/records.hpp"
#include "textio/writevalues.hpp"

namespace driver {

void echo_head(const RunData& data) {
  textio::RecordSink& console = textio::standard_output();
  textio::writevalues title(console);
  title.text(std::string_view(data.title.data(), data.title.size()));
  title.end();
  textio::writevalues dims(console);
  dims.integer(data.n);
  dims.integer(data.m);
  dims.end();
}

void read_input(RunData& data, const InputStage& stage) {
  if (stage.options != nullptr && stage.options->input_file) {
    read_given_input(data, stage, *stage.options);
    return;
  }
  readlabels(data.labels, stage.creation, stage.reading);
  compose_file_names(data);

  textio::DataFile input(input_channel);
  input.open(std::string_view(data.input_name.data(), data.input_name.size()), platform::PipeEnd::reader,
             stage.creation);
  textio::RecordSource records(input);
  if (stage.reading != nullptr) records.keep_previous();
  read_matrix_head(records, data, stage.reading);
  // The title and the sizes show before the list is read, so a user sees
  // them even when the list then fails.
  if (stage.echo) echo_head(data);
  read_matrix_list(records, data, stage.times_given, stage.reading);
  input.close();
}

}  // namespace driver
