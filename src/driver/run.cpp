// The fixed sequence of a run.
#include "driver/run.hpp"

#include <string>
#include <string_view>

#include "diagnostics/runend.hpp"
#include "diagnostics/runfail.hpp"
#include "driver/matrixfile.hpp"
#include "driver/rundata.hpp"
#include "numerics/jadiag.hpp"
#include "numerics/simindex.hpp"
#include "platform/identity.hpp"
#include "textio/channel.hpp"
#include "textio/readvalues.hpp"
#include "textio/records.hpp"
#include "textio/writevalues.hpp"

namespace driver {
namespace {

constexpr int input_unit = 111;
constexpr int report_unit = 777;
constexpr int index_unit = 333;

std::string_view as_view(const Text70& text) { return std::string_view(text.data(), text.size()); }

std::string_view without_trailing_blanks(const Text70& text) {
  const std::string_view view = as_view(text);
  const std::size_t last = view.find_last_not_of(' ');
  return last == std::string_view::npos ? std::string_view{} : view.substr(0, last + 1);
}

// One record of writevalues: a text item, optionally followed by a number.
void text_record(textio::RecordSink& sink, std::string_view text) {
  textio::writevalues line(sink);
  line.text(text);
  line.end();
}

void text_sum_record(textio::RecordSink& sink, std::string_view text, double sum) {
  textio::writevalues line(sink);
  line.text(text);
  line.real(sum);
  line.end();
}

// The old program let a later file silently replace an earlier one of the same
// name, the input matrix and the label file included. A run that would do so
// ends before any output file is opened.
void refuse_coinciding_names(const RunData& run) {
  const std::string_view input = without_trailing_blanks(run.input_name);
  const std::string_view report = without_trailing_blanks(run.report_name);
  const std::string_view index = without_trailing_blanks(run.index_name);
  struct Use {
    std::string_view name;
    int unit;
  };
  // Each output against every file the run used before it, in the order of the run.
  const Use label{label_file_name, label_unit};
  const Use checks[][2] = {
      {{report, report_unit}, label},
      {{report, report_unit}, {input, input_unit}},
      {{index, index_unit}, label},
      {{index, index_unit}, {input, input_unit}},
      {{index, index_unit}, {report, report_unit}},
  };
  for (const auto& [output, earlier] : checks) {
    if (!platform::same_file(output.name, earlier.name)) continue;
    diagnostics::FailInfo info;
    info.other_channel = earlier.unit;
    diagnostics::runfail(diagnostics::Diag::same_file, output.unit, info);
  }
}

void write_report_heading(textio::RecordSink& report) {
  const std::string dashes(51, '-');
  text_record(report, dashes);
  text_record(report, "-------EJR refined Similarity Eigenvalues----------");
  text_record(report, dashes);
}

void write_report_tail(textio::RecordSink& report, const RunData& run) {
  textio::writevalues list(report);
  for (std::int32_t i = 1; i <= run.n; ++i) {
    list.integer(i);
    list.real(run.e[static_cast<std::size_t>(i - 1)]);
  }
  list.end();
  text_record(report, std::string(39, '-'));
  text_sum_record(report, " Up+Down Triangle Sum : ", run.sums.ejr);
}

}  // namespace

void run() {
  RunData data;
  textio::RecordSink& console = textio::standard_output();

  readlabels(data.labels);
  data.input_name = makename(data.labels[0], data.labels[2], data.labels[1]);

  {
    textio::FileChannel input(input_unit);
    input.open(as_view(data.input_name));
    textio::RecordSource records(input);
    read_matrix_head(records, data);
    {
      textio::writevalues title(console);
      title.text(std::string_view(data.title.data(), data.title.size()));
      title.end();
      textio::writevalues dims(console);
      dims.integer(data.n);
      dims.integer(data.m);
      dims.end();
    }
    read_matrix_list(records, data);
    input.close();
  }
  text_record(console, " QSM Z succesfully read!");

  data.report_name = makename(data.labels[0], data.labels[3], data.labels[1]);
  // Composing a name has no effect outside the run, so the index name can be
  // known this early and checked with the others before anything is written.
  data.index_name = makename(data.labels[0], data.labels[4], data.labels[1]);
  refuse_coinciding_names(data);

  {
    textio::FileChannel report(report_unit);
    report.open(as_view(data.report_name), platform::PipeEnd::writer);
    data.sums = numerics::ejrrefine(data.n, data.z, data.r);
    text_sum_record(console, " Original Tri sum : ", data.sums.input);
    text_sum_record(console, " EJR Tri sum      : ", data.sums.ejr);
    writematrix(report, data.title, data.n, data.m, data.r);
    text_record(console, " Succesful EJR treatment!");
    write_report_heading(report);
    numerics::jadiag(data.n, data.m, data.r, data.e);
    write_report_tail(report, data);
    report.close();
  }

  numerics::simindex(data.n, data.r, data.c);
  {
    textio::FileChannel index(index_unit);
    index.open(as_view(data.index_name), platform::PipeEnd::writer);
    writematrix(index, data.title, data.n, data.m, data.c);
    index.close();
  }
  text_record(console, " EJR Quantum Similarity Matrix Refinement ----> Success!");
  diagnostics::runpause();
  diagnostics::runstop();
}

}  // namespace driver
