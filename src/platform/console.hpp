// The process's standard streams: raw writes, the terminal test and one-line reads.
#pragma once

#include <string>
#include <string_view>

#include "platform/files.hpp"

namespace platform {

// Prepares the process once, before anything else runs: a write to a pipe whose
// reader has gone, or beyond the file size limit, must fail with an error
// instead of killing the process, and
// standard descriptors that were closed at start are reopened on the null
// device, so that no data file can ever be handed descriptor 0, 1 or 2.
void init_process();

// Writes all bytes, retrying short writes and interrupted calls. Unbuffered, so
// what was written to standard output is out before anything goes to standard
// error. Returns false when the stream refuses the bytes; the caller carries on.
bool write_stdout(std::string_view bytes);
bool write_stderr(std::string_view bytes);

// The first write to standard output on this thread that failed since the
// thread started, the console was last captured or forget_stdout_failure:
// the operation "write", the system's error number and its text. Not
// failed() while every write went through.
FileResult stdout_failure();
void forget_stdout_failure();

// The line end of text in this system's own convention ("\n" on POSIX,
// "\r\n" on Windows), for what the command line adds to the console: help,
// version, usage errors and the check. The lines of a run keep "\r\n".
std::string_view text_line_end();

// True only when standard input and standard error are both terminals.
bool interactive_console();

// True when standard error is a terminal (a console on Windows); false while
// a test captures the console.
bool stderr_is_terminal();

// Reads and discards standard input up to and including the next line feed.
// End of input or a read error also ends the read.
void read_stdin_line();

// For a run inside another program (the Python module, an in-process test):
// while set, the console writes of this thread go to these strings instead
// of the streams, and its console never counts as interactive. Other threads
// keep their own console.
void capture_console(std::string* out, std::string* err);

}  // namespace platform
