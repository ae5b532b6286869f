// File channels: names, the cut at close, buffered writes, and every diagnostic a file operation can end a run with.
#include "textio/datafile.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "diagnostics/runend.hpp"
#include "diagnostics/runfail.hpp"
#include "platform/file_fixture.hpp"
#include "support/capture.hpp"

namespace {

using platform::FileCall;
using testsupport::read_bytes;
using testsupport::run_until_end;
using testsupport::write_bytes;
using textio::DataFile;

// A name as the driver holds it: blank-padded to 70 characters.
std::string field(std::string_view name) {
  std::string f(name);
  f.resize(textio::file_name_length, ' ');
  return f;
}

std::string read_to_end(DataFile& channel) {
  std::string text;
  std::array<char, 5> buffer{};
  while (const std::size_t got = channel.read_some(buffer)) text.append(buffer.data(), got);
  return text;
}

// Ends the run as run_guarded would, with the console captured: the closing
// sequence closes whatever is still registered.
void finish(const diagnostics::RunEnd& end) {
  testsupport::Capture console;
  diagnostics::runfinish(end);
}

const std::string old_content = "old line one\r\nold line two\r\n";

TEST(FileChannelOpen, MissingFileIsCreatedEmpty) {
  testsupport::ScratchDir dir;
  const auto end = run_until_end([] {
    DataFile channel(304);
    channel.open(field("Labelstaff_6.txt"));
    EXPECT_TRUE(channel.is_open());
    EXPECT_EQ(read_to_end(channel), "");
    channel.close();
    EXPECT_FALSE(channel.is_open());
  });
  EXPECT_FALSE(end.has_value());
  ASSERT_TRUE(std::filesystem::exists("Labelstaff_6.txt"));
  EXPECT_EQ(std::filesystem::file_size("Labelstaff_6.txt"), 0u);
}

TEST(FileChannelOpen, TrailingBlanksAreNotPartOfTheNameLeadingBlanksAre) {
  testsupport::ScratchDir dir;
  DataFile channel(777);
  const auto end = run_until_end([&] {
    channel.open(field("  lead.txt"));
    channel.put("x\r\n");
    channel.close();
  });
  EXPECT_FALSE(end.has_value());
  EXPECT_EQ(channel.name(), "  lead.txt");
  EXPECT_EQ(read_bytes("  lead.txt"), "x\r\n");
  EXPECT_FALSE(std::filesystem::exists("lead.txt"));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator("."), std::filesystem::directory_iterator()), 1);
}

// The name rule of the open. Rejected names never reach the system; accepted
// ones open, or fail as the system says.
TEST(FileChannelOpen, NameRule) {
  testsupport::ScratchDir dir;
  std::filesystem::create_directory("sub");
  const std::string dir69 = std::string(68, 'd');
  std::filesystem::create_directory(dir69);
  const std::string rejected = "The value of the FILE specifier in an OPEN statement is invalid (unit=333).";
  struct Row {
    std::string field;     // the 70-character name field
    std::string expected;  // first diagnostic line; empty when the open succeeds
    const char* why;
  };
  const Row rows[] = {
    {field("sub//x.txt"), rejected, "slash followed by a slash"},
    {field("sub\\/x.txt"), rejected, "backslash followed by a slash"},
    {field("sub /x.txt"), rejected, "slash after a blank"},
    {field("sub \\x.txt"), rejected, "backslash after a blank"},
    {field(" /x.txt"), rejected, "leading blank then slash"},
    {std::string(69, 'a') + "/", rejected, "slash as the 70th character"},
    {std::string(69, 'a') + "\\", rejected, "backslash as the 70th character"},
    {field(std::string("ab\0c.txt", 8)), rejected, "zero byte inside the name"},
    {std::string(70, '\0'), rejected, "an unassigned name: 70 zero bytes"},
    {field("sub/x.txt"), "", "one slash between names"},
    {field("sub/\\x.txt"), "", "backslash after a slash: only a following slash is refused"},
    {field("sub/ x.txt"), "", "blank after a slash"},
    {field("sub\\x.txt"), "", "backslash inside a name"},
    {std::string(69, 'b') + "c", "", "70 characters, no slash at the end"},
#if defined(_WIN32)
    {field(dir69 + "/"), "Permission denied (open, errno=13, unit=333).", "slash as the 69th character"},
#else
    {field(dir69 + "/"), "Is a directory (open, errno=21, unit=333).", "slash as the 69th character"},
#endif
    {field("nowhere/x.txt"), "No such file or directory (open, errno=2, unit=333).", "directory missing"},
  };
  for (const Row& row : rows) {
    DataFile channel(333);
    const auto end = run_until_end([&] {
      channel.open(row.field);
      channel.close();
    });
    if (row.expected.empty()) {
      EXPECT_FALSE(end.has_value()) << row.why << ": " << end->lines.front();
      continue;
    }
    ASSERT_TRUE(end.has_value()) << row.why;
    EXPECT_EQ(end->lines, std::vector<std::string>{row.expected}) << row.why;
    EXPECT_EQ(end->status, row.expected == rejected ? 8 : 12) << row.why;
    EXPECT_FALSE(channel.is_open()) << row.why;
  }
  EXPECT_FALSE(std::filesystem::exists("ab")) << "no file under the name cut at the zero byte";
  EXPECT_FALSE(std::filesystem::exists(std::string(69, 'a')));
}

TEST(FileChannelClose, WrittenFileIsCutToWhatWasWritten) {
  testsupport::ScratchDir dir;
  write_bytes("report.txt", old_content);
  const auto end = run_until_end([] {
    DataFile channel(777);
    channel.open(field("report.txt"));
    channel.put("new\r\n");
    channel.close();
  });
  EXPECT_FALSE(end.has_value());
  EXPECT_EQ(read_bytes("report.txt"), "new\r\n");
}

TEST(FileChannelClose, ReadFileIsNeverCut) {
  testsupport::ScratchDir dir;
  const std::string content = "title\r\n 2 3\r\nno line end at the end";
  write_bytes("input.txt", content);
  const auto end = run_until_end([&] {
    DataFile channel(111);
    channel.open(field("input.txt"));
    channel.close();
    EXPECT_EQ(read_bytes("input.txt"), content) << "open and close";
    channel.open(field("input.txt"));
    std::array<char, 3> part{};
    EXPECT_EQ(channel.read_some(part), 3u);
    channel.close();
    EXPECT_EQ(read_bytes("input.txt"), content) << "read part way";
    channel.open(field("input.txt"));
    EXPECT_EQ(read_to_end(channel), content);
    channel.close();
  });
  EXPECT_FALSE(end.has_value());
  EXPECT_EQ(read_bytes("input.txt"), content) << "read to the end";
}

// Writes held in a small buffer: pieces smaller, equal and larger than it, in
// mixed order, arrive whole and in order; a read sees the held bytes first.
TEST(FileChannelWrite, BufferedPiecesArriveInOrder) {
  testsupport::ScratchDir dir;
  const std::vector<std::string> pieces = {"a", "bc", "defg", "h", "ijklmnopq", "r", "stuvwxy", "z\r\n", "0123456"};
  for (std::size_t capacity : {1u, 4u, 7u, 64u}) {
    write_bytes("out.txt", std::string(100, '#'));
    std::string expected;
    const auto end = run_until_end([&] {
      DataFile channel(333, capacity);
      channel.open(field("out.txt"));
      for (const std::string& piece : pieces) {
        channel.put(piece);
        expected += piece;
      }
      std::array<char, 4> after{};
      EXPECT_EQ(channel.read_some(after), 4u) << "capacity " << capacity;
      EXPECT_EQ(std::string(after.data(), 4), "####") << "capacity " << capacity;
      channel.put("END");
      expected += "####END";
      channel.close();
    });
    EXPECT_FALSE(end.has_value());
    EXPECT_EQ(read_bytes("out.txt"), expected) << "capacity " << capacity;
  }
}

// A run that ends while a channel is open: the closing sequence closes it with
// the lines written so far and cuts the older, longer content.
TEST(FileChannelClose, RunEndKeepsWrittenLines) {
  testsupport::ScratchDir dir;
  write_bytes("report.txt", old_content + old_content);
  DataFile channel(777);
  const auto end = run_until_end([&] {
    channel.open(field("report.txt"));
    channel.put("line 1\r\n");
    channel.put("line 2\r\n");
    diagnostics::runfail(diagnostics::Diag::endfile, 111);
  });
  ASSERT_TRUE(end.has_value());
  EXPECT_TRUE(channel.is_open()) << "still registered for the closing sequence";
  finish(*end);
  EXPECT_FALSE(channel.is_open());
  EXPECT_EQ(read_bytes("report.txt"), "line 1\r\nline 2\r\n");

  // A channel that does not outlive the failing code is closed on the way out.
  write_bytes("index.txt", old_content);
  const auto end2 = run_until_end([] {
    DataFile local(333);
    local.open(field("index.txt"));
    local.put("kept\r\n");
    diagnostics::runstop();
  });
  ASSERT_TRUE(end2.has_value());
  EXPECT_EQ(read_bytes("index.txt"), "kept\r\n");
}

// Every failure of a file operation, with the diagnostic the run ends with
// and what the file holds afterwards.
TEST(FileChannelFaults, EachFailureEndsTheRunWithItsDiagnostic) {
  enum class Use { read, write, write_past_buffer };
  struct Row {
    FileCall call;
    int refusals;
    int code;
    Use use;
    int channel;
    std::string expected;
    std::string content;  // the file after the run has ended
  };
  const std::string written = "new\r\n";
  const Row rows[] = {
      {FileCall::open, 1, EMFILE, Use::read, 304, "Too many open files (open, errno=24, unit=304).", old_content},
      {FileCall::open, 3, EACCES, Use::write, 333, "Permission denied (open, errno=13, unit=333).", old_content},
      {FileCall::read, 1, EIO, Use::read, 111, "Input/output error (read, errno=5, unit=111).", old_content},
      // Nothing reached the file, so the cut at the end of the run leaves it empty.
      {FileCall::write, 1, ENOSPC, Use::write, 777, "No space left on device (write, errno=28, unit=777).", ""},
      {FileCall::write, 1, ENOSPC, Use::write_past_buffer, 777, "No space left on device (write, errno=28, unit=777).",
       ""},
      {FileCall::write, 1, 4000, Use::write, 777,
       "An I/O error was detected (system call=write, errno=4000, unit=777).", ""},
      // The cut failed: the new line stands over the start of the old content.
      {FileCall::truncate, 1, EFBIG, Use::write, 777, "File too large (write, errno=27, unit=777).",
       written + old_content.substr(written.size())},
      {FileCall::close, 1, EIO, Use::write, 333, "Input/output error (close, errno=5, unit=333).", written},
      {FileCall::open, 1, EACCES, Use::write, 777, "Permission denied (unit=777).", old_content},
      {FileCall::open, 2, EACCES, Use::read, 111, "Permission denied (unit=111).", old_content},
  };
  for (const Row& row : rows) {
    testsupport::ScratchDir dir;
    testsupport::FaultGuard guard;
    write_bytes("f.txt", old_content);
    DataFile channel(row.channel, 4);
    const auto end = run_until_end([&] {
      platform::inject_file_fault(row.call, 1, row.code, row.refusals);
      channel.open(field("f.txt"));
      if (row.use == Use::read) {
        read_to_end(channel);
      } else {
        channel.put(row.use == Use::write ? written.substr(0, 3) : written);
        channel.put(row.use == Use::write ? written.substr(3) : "");
      }
      channel.close();
    });
    platform::clear_file_fault();
    ASSERT_TRUE(end.has_value()) << row.expected;
    EXPECT_EQ(end->lines, std::vector<std::string>{row.expected});
    EXPECT_EQ(end->status, 12) << row.expected;
    finish(*end);
    EXPECT_FALSE(channel.is_open()) << row.expected;
    EXPECT_EQ(read_bytes("f.txt"), row.content) << row.expected;
  }
}

// An output without channel appears whole or not at all: a run that ends
// while it is open, or whose rename fails, leaves the older file alone and no
// temporary file; the diagnostic names the file.
TEST(FileWithoutChannel, AppearsWholeOrNotAtAll) {
  enum class Ending { run_ends_while_open, rename_fails, complete };
  struct Row {
    Ending ending;
    std::vector<std::string> lines;
    std::string content;
  };
  const Row rows[] = {
      {Ending::run_ends_while_open, {"An endfile record was detected in a READ statement (unit=111)."}, old_content},
      {Ending::rename_fails, {"Permission denied (rename, errno=13, file=x.csv)."}, old_content},
      {Ending::complete, {}, "partial\r\nwhole\r\n"},
  };
  for (const Row& row : rows) {
    testsupport::ScratchDir dir;
    testsupport::FaultGuard guard;
    write_bytes("x.csv", old_content);
    const auto end = run_until_end([&] {
      DataFile out(DataFile::no_channel, 4);
      out.open_whole("x.csv");
      out.put("partial\r\n");
      if (row.ending == Ending::run_ends_while_open) diagnostics::runfail(diagnostics::Diag::endfile, 111);
      out.put("whole\r\n");
      if (row.ending == Ending::rename_fails) platform::inject_file_fault(FileCall::rename, 1, EACCES);
      out.close();
      diagnostics::runstop();
    });
    ASSERT_TRUE(end.has_value());
    EXPECT_EQ(end->lines, row.lines);
    finish(*end);
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator("."))
      names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"x.csv"});
    EXPECT_EQ(read_bytes("x.csv"), row.content);
  }
}

#if !defined(_WIN32)
// A device that takes no bytes: the failure shows where the bytes leave the
// buffer, at a full buffer or at the close.
TEST(FileChannelFaults, FullDeviceFailsTheWrite) {
  for (std::size_t capacity : {std::size_t{4}, DataFile::default_buffer_capacity}) {
    DataFile channel(777, capacity);
    bool reached_close = false;
    const auto end = run_until_end([&] {
      channel.open(field("/dev/full"));
      channel.put("1.0 2.0\r\n");
      reached_close = true;
      channel.close();
    });
    ASSERT_TRUE(end.has_value());
    EXPECT_EQ(end->lines, std::vector<std::string>{"No space left on device (write, errno=28, unit=777)."});
    EXPECT_EQ(end->status, 12);
    EXPECT_EQ(reached_close, capacity == DataFile::default_buffer_capacity) << "capacity " << capacity;
    finish(*end);
    EXPECT_FALSE(channel.is_open());
  }
}
#endif

#if defined(QSM_FILE_PROBE)
// Permission bits, as a user they bind: the transfer the open mode does not
// permit ends the run; the file keeps its content.
TEST(FileChannelPermissions, TransferNotPermittedEndsTheRun) {
  using std::filesystem::perms;
  struct Row {
    perms mode;
    std::string args;
    int status;
    std::string first_line;  // of standard error; empty when the run succeeds
    std::string content;
  };
  const perms read_only = perms::owner_read | perms::group_read | perms::others_read;
  const perms write_only = perms::owner_write | perms::group_write | perms::others_write;
  const Row rows[] = {
      {read_only, "write 777 f.txt probe", 12, "Permission denied (unit=777).", old_content},
      {write_only, "read 111 f.txt", 12, "Permission denied (unit=111).", old_content},
      {write_only, "write 333 f.txt probe", 0, "", "probe"},
      {read_only, "read 304 f.txt", 0, "", old_content},
      {perms::none, "write 333 f.txt probe", 12, "Permission denied (open, errno=13, unit=333).", old_content},
      // An output without channel that the user may not write is not replaced.
      {read_only, "write 0 f.txt probe", 12, "Permission denied (file=f.txt).", old_content},
      {write_only, "write 0 f.txt probe", 0, "", "probe"},
  };
  for (const Row& row : rows) {
    testsupport::ScratchDir dir;
    write_bytes("f.txt", old_content);
    std::filesystem::permissions("f.txt", row.mode);
    const testsupport::ProbeResult r = testsupport::run_probe(row.args);
    EXPECT_EQ(r.status, row.status) << row.args << ": " << r.err;
    EXPECT_EQ(std::filesystem::status("f.txt").permissions(), row.mode) << row.args;
    if (!row.first_line.empty()) {
      EXPECT_EQ(r.err.substr(0, r.err.find('\r')), row.first_line) << row.args;
    } else {
      EXPECT_EQ(r.err.find("unit="), std::string::npos) << row.args << ": " << r.err;
    }
    std::filesystem::permissions("f.txt", perms::owner_read | perms::owner_write);
    EXPECT_EQ(read_bytes("f.txt"), row.content) << row.args;
  }
}
#elif !defined(_WIN32)
#error "the permission tests need the file probe (tests/platform/CMakeLists.txt)"
#endif

}  // namespace
