// The fixed sequence of a run.
#include "driver/run.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "diagnostics/runend.hpp"
#include "driver/check.hpp"
#include "driver/eigenvalues.hpp"
#include "driver/input.hpp"
#include "driver/matrixfile.hpp"
#include "driver/namesfile.hpp"
#include "driver/page_data.hpp"
#include "driver/pairsfile.hpp"
#include "driver/run_record.hpp"
#include "driver/rundata.hpp"
#include "driver/runfiles.hpp"
#include "exports/exports.hpp"
#include "numerics/packed.hpp"
#include "numerics/simindex.hpp"
#include "textio/datafile.hpp"
#include "textio/records.hpp"
#include "textio/writevalues.hpp"

namespace driver {
namespace {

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

// The summary pages (pages) or the other exports, each opened, written by
// write(out, file) and closed before the next, as the run's other files are;
// a failure ends the run with the file named. An export appears under its
// name only complete.
template <typename Write>
void write_each(const std::vector<ExportFile>& files, bool pages, Write write) {
  for (const ExportFile& file : files) {
    if ((file.kind == ExportKind::summary_page) != pages) continue;
    textio::DataFile out(textio::DataFile::no_channel);
    out.open_whole(file.name);
    write(out, file);
    out.close();
  }
}

void write_exports(const RunData& run, const std::vector<std::string>& names, const std::vector<ExportFile>& files) {
  const std::span<const double> eigenvalues(run.e.data(), static_cast<std::size_t>(run.n));
  write_each(files, false, [&](textio::DataFile& out, const ExportFile& file) {
    switch (file.kind) {
      case ExportKind::refined_matrix:
      case ExportKind::index_matrix: {
        const std::vector<double>& matrix = file.kind == ExportKind::refined_matrix ? run.r : run.c;
        if (file.npy) {
          exports::write_matrix_npy(out, run.n, matrix);
        } else {
          exports::write_matrix_csv(out, names, run.n, matrix);
        }
        break;
      }
      case ExportKind::eigenvalues:
        if (file.npy) {
          exports::write_vector_npy(out, eigenvalues);
        } else {
          exports::write_eigenvalues_csv(out, eigenvalues);
        }
        break;
      case ExportKind::summary_page: break;
    }
  });
}

// Passes the page on to its file and keeps a copy of its bytes.
class CopyingSink final : public textio::RecordSink {
 public:
  CopyingSink(textio::RecordSink& to, std::string& copy) : to_(to), copy_(copy) {}
  void put(std::string_view bytes) override {
    to_.put(bytes);
    copy_.append(bytes);
  }

 private:
  textio::RecordSink& to_;
  std::string& copy_;
};

// The summary page, last of all; a record keeps the page and its findings.
void write_page(const RunOptions& options, const RunData& run, const std::vector<std::uint8_t>& times_given,
                const std::vector<std::string>& names, bool named, const std::vector<ExportFile>& files,
                const InputSpectrum& input) {
  const PageData page(run, times_given, names, named, input);
  std::string copy;
  write_each(files, true, [&](textio::DataFile& out, const ExportFile&) {
    if (options.record == nullptr) {
      options.html(out, page.summary());
      return;
    }
    copy.clear();
    CopyingSink both(out, copy);
    options.html(both, page.summary());
  });
  if (options.record != nullptr) {
    options.record->page = std::move(copy);
    options.record->findings = page.summary().findings;
  }
}

}  // namespace

void run(const RunOptions& options) {
  if (options.no_wait) diagnostics::never_wait();
  if (options.check) check(options);
  if (options.to_pairs) write_pairs(options);
  RunData data;
  textio::RecordSink& console = textio::standard_output();

  // The page repeats the check's findings, which need to know how often each
  // entry was given.
  std::vector<std::uint8_t> times_given;
  read_input(data, InputStage{platform::Creation::create_missing, true, options.html ? &times_given : nullptr, nullptr,
                              &options});
  text_record(console, " QSM Z succesfully read!");

  auto [names, exports] = prepare_outputs(data, options);
  // The eigenvalue step's storage, the largest the run takes, before any
  // output is created: a run short of memory ends with nothing written. The
  // page's eigenvalues of the input matrix are computed beside the run's own,
  // in storage of their own when the memory allows it.
  numerics::JadiagStorage storage(options.html ? 0 : data.n);
  numerics::JadiagPair pair(options.html ? data.n : 0);
  InputSpectrum input;
  if (options.html && data.n > 0) input.eigenvalues.resize(static_cast<std::size_t>(data.n));

  {
    textio::DataFile report(file_ref(data, report_channel));
    report.open(data.report_name, platform::PipeEnd::writer);
    data.sums = numerics::ejrrefine(data.n, data.z, data.r);
    text_sum_record(console, " Original Tri sum : ", data.sums.input);
    text_sum_record(console, " EJR Tri sum      : ", data.sums.ejr);
    writematrix(report, data.title, data.n, data.m, data.r);
    text_record(console, " Succesful EJR treatment!");
    write_report_heading(report);
    if (options.html) {
      const auto results = diagonalise_side_by_side(data.n, {data.r, data.e, true, MatrixShown::refined},
                                                    {data.z, input.eigenvalues, false, MatrixShown::input}, pair);
      data.jadiag = results[0];
      input.jadiag = results[1];
    } else {
      data.jadiag = diagonalise(data.n, data.m, data.r, data.e, storage, MatrixShown::refined);
    }
    write_report_tail(report, data);
    report.close();
  }
  // The index, the exports and the page never hold the eigenvalue storage.
  storage.release();
  pair.release();

  numerics::simindex(data.n, data.r, data.c);
  {
    textio::DataFile index(file_ref(data, index_channel));
    index.open(data.index_name, platform::PipeEnd::writer);
    writematrix(index, data.title, data.n, data.m, data.c);
    index.close();
  }
  if (!exports.empty()) {
    const bool named = !names.empty();
    if (!named) names = numbered_names(data.n);
    write_exports(data, names, exports);
    if (options.html) write_page(options, data, times_given, names, named, exports, input);
  }
  if (options.record != nullptr) keep_results(*options.record, data);
  text_record(console, " EJR Quantum Similarity Matrix Refinement ----> Success!");
  diagnostics::runpause();
  diagnostics::runstop();
}

}  // namespace driver
