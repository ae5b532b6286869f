// File probe: opens, reads or writes one file as whatever user runs it, so permission bits can bind.
//   qsm_file_probe access NAME            prints rw, r or w, or the failed open
//   qsm_file_probe read CHANNEL NAME      reads the file to its end through a channel
//   qsm_file_probe write CHANNEL NAME T   writes T through a channel (channel 0: a new
//                                        output without channel, complete or not at all)
// A channel run ends as a real run does: diagnostic, completion prompt, status.
#include <array>
#include <cstdlib>
#include <string>
#include <string_view>

#include "diagnostics/runend.hpp"
#include "platform/console.hpp"
#include "platform/files.hpp"
#include "textio/datafile.hpp"

namespace {

int access_of(std::string_view name) {
  platform::File file;
  const platform::FileResult opened = file.open(name);
  std::string line;
  if (opened.failed()) {
    line = std::string(opened.operation) + " " + std::to_string(opened.code) + " " + opened.reason;
  } else {
    line = std::string(file.can_read() ? "r" : "") + (file.can_write() ? "w" : "");
    file.close();
  }
  platform::write_stdout(line + "\n");
  return 0;
}

int channel_run(std::string_view mode, int channel, std::string_view name, std::string_view text) {
  return diagnostics::run_guarded([&] {
    // On the probe's command line, channel 0 stands for an output without channel.
    const bool whole = channel == 0;
    textio::DataFile file(whole ? diagnostics::FileRef::named(name) : diagnostics::FileRef(channel));
    if (whole) {
      file.open_whole(name);
    } else {
      file.open(name);
    }
    if (mode == "read") {
      std::array<char, 4096> buffer{};
      while (file.read_some(buffer) != 0) {
      }
    } else {
      file.put(text);
    }
    file.close();
    diagnostics::runstop();
  });
}

}  // namespace

int main(int argc, char** argv) {
  platform::init_process();
  const std::string_view mode = argc > 1 ? argv[1] : "";
  if (mode == "access" && argc == 3) return access_of(argv[2]);
  if (mode == "read" && argc == 4) return channel_run(mode, std::atoi(argv[2]), argv[3], "");
  if (mode == "write" && argc == 5) return channel_run(mode, std::atoi(argv[2]), argv[3], argv[4]);
  platform::write_stderr("usage: qsm_file_probe access NAME | read CHANNEL NAME | write CHANNEL NAME TEXT\n");
  return 2;
}
