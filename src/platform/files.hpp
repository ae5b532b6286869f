// Named files: open with the creation rule, sequential transfers, cut and close, with injectable faults.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace platform {

// The outcome of one file-layer call. A failure names the operation as run-time
// diagnostics show it, the system's error number and the system's own text for
// that number (locale-independent, no line end; empty when the system has none).
struct FileResult {
  std::string_view operation;  // empty on success; otherwise a static name
  int code = 0;
  std::string reason;

  bool failed() const { return !operation.empty(); }
};

// The end of a named pipe a data file takes: the files a run reads
// take the reading end, those it writes the writing end.
enum class PipeEnd { reader, writer };

// Whether an open creates a missing file (every file of a run does) or takes
// only a file that exists, for reading (a check of the input, a names file).
enum class Creation { create_missing, existing_for_reading };

// One open file. Reads and writes are sequential from the start of the file and
// share one position, so offset() is where the next transfer begins and, after
// writes, the length the file is to be cut to.
class File {
 public:
  File() = default;
  ~File();  // releases a handle still held as abandon() does, ignoring failures
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  // Opens name at its start. A name that does not exist is created empty. An
  // existing file is opened with the most access it grants: read and write,
  // else read only, else write only; when it grants none of them the first
  // refusal is the result. name must not contain a zero byte.
  //
  // A named pipe is the exception: opened for reading and writing, the run
  // would be a writer of its own input and never see its end, so a pipe is
  // opened at the one end the channel uses, waiting for the other end as any
  // reader or writer of a pipe does.
  //
  // With Creation::existing_for_reading nothing is created: a missing file is
  // the failure ENOENT, and the file is opened for reading only.
  //
  // At the writing end a regular file opened with write access is emptied at
  // once (a call of the kind truncate, reported as "write"), so a process that
  // is killed before the close leaves only bytes it wrote itself, never the
  // tail of an older content. A file the access fallback opened for reading
  // only keeps its content.
  FileResult open(std::string_view name, PipeEnd end = PipeEnd::reader, Creation creation = Creation::create_missing);

  // Opens a file that is to appear under name only when complete: it is
  // written under a temporary name of its own in the folder of name (of the
  // file its links lead to), and close() renames it onto that name, taking
  // over the permission bits of a file that stands there. Until then a signal
  // or console event that ends the process removes it (the process must not
  // change its current folder meanwhile).
  //
  // Written in place, as open() at the writing end does, are the names of an
  // existing file that is not a regular file (a device, a named pipe), of a
  // regular file this process may not write (so that the first write is
  // refused, as for any file), and of an existing file in a folder where no
  // new file may be made.
  FileResult open_whole(std::string_view name);

  bool is_open() const { return handle_ != closed; }
  bool can_read() const { return can_read_; }
  bool can_write() const { return can_write_; }
  std::uint64_t offset() const { return offset_; }

  // Reads up to out.size() bytes into out; got = 0 at the end of the file.
  // Interrupted calls are retried.
  FileResult read_some(std::span<char> out, std::size_t& got);

  // Writes all of bytes, retrying short writes and interrupted calls. On a
  // failure, offset() still counts the bytes that did reach the file.
  FileResult write_all(std::string_view bytes);

  // Cuts the file to length bytes. Only regular files have a length to cut; on
  // anything else (a device, a pipe) this does nothing.
  FileResult truncate(std::uint64_t length);

  // Releases the handle. The handle is gone afterwards even when the result is
  // a failure, so a failed close is never repeated. A file of open_whole then
  // takes its name (a call of the kind rename, reported as "rename"); when the
  // close or the rename fails it is removed instead.
  FileResult close();

  // Releases the handle as close() does, but a file of open_whole is removed,
  // never renamed: what was written to it is incomplete.
  FileResult abandon();

 private:
  static constexpr std::intptr_t closed = -1;

  void hold(int fd, bool readable, bool writable, bool regular);  // a handle just opened
  FileResult release();                                           // the handle only
  void drop_temporary();

  std::intptr_t handle_ = closed;  // the system's handle, held in an OS-neutral type
  bool can_read_ = false;
  bool can_write_ = false;
  bool regular_ = false;
  std::uint64_t offset_ = 0;
  std::string temporary_;  // the name a file of open_whole is written under; empty otherwise
  std::string target_;     // the name it then takes
};

// The kinds of system call the file layer makes, as a test build's injected
// faults count them (hooks/hooks.hpp).
enum class FileCall { any, open, read, write, truncate, close, rename };

}  // namespace platform
