// Writing the classic matrix file with shortest round-trip values, for --to-pairs.
#include "driver/pairsfile.hpp"

#include <string>

#include "diagnostics/runend.hpp"
#include "diagnostics/runfail.hpp"
#include "diagnostics/visible.hpp"
#include "driver/input.hpp"
#include "driver/rundata.hpp"
#include "driver/runfiles.hpp"
#include "platform/console.hpp"
#include "textio/datafile.hpp"
#include "textio/lines80.hpp"
#include "textio/shortest.hpp"
#include "textio/writevalues.hpp"

namespace driver {
namespace {

// Bytes gathered before they go to the file.
constexpr std::size_t gathered = std::size_t{1} << 16;

}  // namespace

void write_pairs(const RunOptions& options) {
  diagnostics::show_prompts(false);
  RunData data;
  read_input(data, InputStage{platform::Creation::existing_for_reading, false, nullptr, nullptr, &options});
  refuse_coinciding_names(data, options, {});
  const std::string& name = *options.to_pairs;
  textio::DataFile out(textio::DataFile::no_channel);
  out.open_whole(name);
  textio::writeline80(out, data.title);
  textio::writevalues dims(out);
  dims.integer(data.n);
  dims.integer(data.m);
  dims.end();
  std::string lines;
  char text[textio::max_shortest_text];
  // Pairs are numbered k from 1 to M, and the value of index k is z[k - 1]; each line is the
  // index, one blank and the shortest text of the value, ended by CR LF, as in "3 0.25" followed
  // by CR LF.
  for (std::int32_t k = 1; k <= data.m; ++k) {
    lines += std::to_string(k);
    lines += ' ';
    lines.append(text, textio::format_shortest(data.z[static_cast<std::size_t>(k - 1)], text));
    lines += "\r\n";
    // Lines gather in one string that goes to the file once it reaches 64 KiB, so even a large M
    // takes few puts; the put after the loop writes whatever is left, which may be nothing.
    if (lines.size() >= gathered) {
      out.put(lines);
      lines.clear();
    }
  }
  out.put(lines);
  out.close();
  // The message goes through diagnostics::visible before the platform's line end is added. A
  // failed write to standard output is then reported, and runstop ends the run, so the function
  // never returns.
  std::string said = "Wrote the classic matrix file " + name + ": N = " + std::to_string(data.n) +
                     ", M = " + std::to_string(data.m) + ".";
  said = diagnostics::visible(said) + std::string(platform::text_line_end());
  platform::write_stdout(said);
  diagnostics::runfail_if_stdout_failed();
  diagnostics::runstop();
}

}  // namespace driver
