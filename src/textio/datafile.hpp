// A file reached through its channel number: opened by name, read and written in sequence, closed.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "diagnostics/runend.hpp"
#include "diagnostics/runfail.hpp"
#include "platform/files.hpp"
#include "textio/sink.hpp"
#include "textio/source.hpp"

namespace textio {

// Length of a file name field; names are blank-padded to it.
inline constexpr std::size_t file_name_length = 70;

// Whether the open of a name field refuses it (diagnostic 102).
bool name_rejected(std::string_view field);

// Every failure ends the run with a diagnostic naming its channel: 102 for a
// rejected name, 22 for a refused transfer or a failed system call. A file
// without a channel number (DataFile::no_channel: the exports, the page) has
// no name field: its name is taken as it is, and its diagnostics name the
// file. While open, the file is registered with the closing sequence, so a
// run that ends early still closes it with what was written.
class DataFile final : public ByteSource, public RecordSink, public diagnostics::OpenFile {
 public:
  static constexpr std::size_t default_buffer_capacity = 64 * 1024;
  struct NoChannel {};
  static constexpr NoChannel no_channel{};

  // buffer_capacity (at least 1) is how many written bytes are held before they
  // go to the file; tests make it small to reach the flush paths.
  // A file named in diagnostics by file: by its channel (a channel number
  // converts), or by its name as opened when it has none.
  explicit DataFile(diagnostics::FileRef file, std::size_t buffer_capacity = default_buffer_capacity);
  explicit DataFile(NoChannel, std::size_t buffer_capacity = default_buffer_capacity);
  ~DataFile();  // closes when still open, as close_at_finish does
  DataFile(const DataFile&) = delete;
  DataFile& operator=(const DataFile&) = delete;

  // Opens the file named by name_field, a name padded with
  // blanks to at most 70 characters: its trailing blanks are not part of the
  // name, leading blanks are. A missing file is created empty; an existing one
  // is opened at its start with the most access it grants. A named pipe is
  // opened at the given end only. With Creation::existing_for_reading a
  // missing file is a failure, not created.
  void open(std::string_view name_field, platform::PipeEnd end = platform::PipeEnd::reader,
            platform::Creation creation = platform::Creation::create_missing);

  // Opens a new output without channel (an export, the summary page) that
  // appears under its name only when close() completes it: a run that ends
  // before, or fails to write it, leaves no part of it (see
  // platform::File::open_whole for the names written in place).
  void open_whole(std::string_view name);

  // Writes what is held, cuts the file to what was written when anything was,
  // and releases the file. A file that was only read keeps every byte.
  void close();

  bool is_open() const { return file_.is_open(); }
  const std::string& name() const { return name_; }  // as last opened, without trailing blanks

  std::size_t read_some(std::span<char> out) override;
  // Only a file with a channel is read by the free-format reader.
  int channel_number() const override { return file_ref_.channel(); }
  void put(std::string_view bytes) override;
  // The closing sequence's close: as close(), but a file of open_whole is
  // removed, since the run ends before the file was complete.
  void close_at_finish() override;

 private:
  void opened(const platform::FileResult& result);
  platform::FileResult finish(bool complete);  // flush, cut, close; the first failure
  void flush();

  diagnostics::FileRef file_ref_;  // how diagnostics name the file: its channel, else its name as opened
  std::size_t capacity_;
  std::string buffer_;
  std::string name_;
  platform::File file_;
  bool written_ = false;
};

}  // namespace textio
