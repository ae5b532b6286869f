// The file layer: creation rule, granted access, sequential transfers, the cut, whole new files, failures and injected
// faults.
#include "platform/files.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "platform/file_fixture.hpp"

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

using platform::File;
using platform::FileCall;
using platform::FileResult;
using testsupport::read_bytes;
using testsupport::write_bytes;

#if defined(_WIN32)
constexpr const char* null_device = "NUL";
#else
constexpr const char* null_device = "/dev/null";
#endif

std::string failure_text(const FileResult& r) {
  return std::string(r.operation) + " " + std::to_string(r.code) + " " + r.reason;
}

std::string read_all(File& file, std::size_t piece) {
  std::string text;
  std::array<char, 64> buffer{};
  for (;;) {
    std::size_t got = 0;
    const FileResult r = file.read_some(std::span<char>(buffer.data(), piece), got);
    EXPECT_FALSE(r.failed()) << failure_text(r);
    if (r.failed() || got == 0) return text;
    text.append(buffer.data(), got);
  }
}

TEST(FileOpen, MissingFileIsCreatedEmptyWithFullAccess) {
  testsupport::ScratchDir dir;
  File file;
  const FileResult r = file.open("new.txt");
  ASSERT_FALSE(r.failed()) << failure_text(r);
  EXPECT_TRUE(file.can_read());
  EXPECT_TRUE(file.can_write());
  EXPECT_TRUE(std::filesystem::exists("new.txt"));
  EXPECT_EQ(read_all(file, 64), "");
  EXPECT_FALSE(file.close().failed());
  EXPECT_FALSE(file.is_open());
  EXPECT_EQ(std::filesystem::file_size("new.txt"), 0u);
}

TEST(FileOpen, ExistingFileKeepsContentUntilCut) {
  testsupport::ScratchDir dir;
  write_bytes("old.txt", "0123456789abcdef");
  File file;
  ASSERT_FALSE(file.open("old.txt").failed());
  ASSERT_FALSE(file.write_all("XYZ").failed());
  EXPECT_EQ(file.offset(), 3u);
  ASSERT_FALSE(file.close().failed());
  EXPECT_EQ(read_bytes("old.txt"), "XYZ3456789abcdef") << "open and close alone never truncate";

  ASSERT_FALSE(file.open("old.txt").failed());
  ASSERT_FALSE(file.write_all("ab").failed());
  ASSERT_FALSE(file.truncate(file.offset()).failed());
  ASSERT_FALSE(file.close().failed());
  EXPECT_EQ(read_bytes("old.txt"), "ab");
}

TEST(FileOpen, ReadsComeInOrderAndCountTheOffset) {
  testsupport::ScratchDir dir;
  write_bytes("in.txt", "line one\r\nline two\r\n");
  File file;
  ASSERT_FALSE(file.open("in.txt").failed());
  EXPECT_EQ(read_all(file, 3), "line one\r\nline two\r\n");
  EXPECT_EQ(file.offset(), 20u);
  EXPECT_FALSE(file.close().failed());
}

// Failures the system reports itself, with its operation, number and text.
TEST(FileOpen, SystemRefusalsNameOperationNumberAndText) {
  testsupport::ScratchDir dir;
  std::filesystem::create_directory("folder");
  struct Row {
    std::string name;
    std::string expected;
    const char* why;
  };
  const Row rows[] = {
    {"missing/x.txt", "open 2 No such file or directory", "the directory part does not exist"},
#if defined(_WIN32)
    {"folder", "open 13 Permission denied", "Windows refuses a directory to every access"},
#else
    {"folder", "open 21 Is a directory", "a directory is not a file to open"},
#endif
    {std::string("a\0b", 3), "open 22 Invalid argument", "a zero byte never reaches the system"},
  };
  for (const Row& row : rows) {
    File file;
    const FileResult r = file.open(row.name);
    EXPECT_EQ(failure_text(r), row.expected) << row.why;
    EXPECT_FALSE(file.is_open()) << row.why;
  }
  EXPECT_FALSE(std::filesystem::exists("a")) << "nothing created under the name cut at the zero byte";
}

TEST(FileOpen, DevicesAreNeverCut) {
  File file;
  ASSERT_FALSE(file.open(null_device).failed());
  ASSERT_FALSE(file.write_all("discarded").failed());
  EXPECT_FALSE(file.truncate(file.offset()).failed()) << "cutting a device would be refused with EINVAL";
  EXPECT_FALSE(file.close().failed());
}

#if !defined(_WIN32)
// Opened for reading and writing, a named pipe would have the run as a writer
// of its own input, and its end would never come: each channel takes only the
// end it uses. A regression hangs in the read, so the read has a deadline.
TEST(FileOpen, NamedPipeIsOpenedAtTheEndTheChannelUses) {
  testsupport::ScratchDir dir;
  ASSERT_EQ(::mkfifo("pipe", 0666), 0);
  std::thread writer([] {
    const int fd = ::open("pipe", O_WRONLY);
    EXPECT_EQ(::write(fd, "abc", 3), 3);
    ::close(fd);
  });
  auto reading = std::async(std::launch::async, [] {
    File file;
    const FileResult opened = file.open("pipe", platform::PipeEnd::reader);
    EXPECT_FALSE(opened.failed()) << failure_text(opened);
    EXPECT_FALSE(file.can_write());
    return read_all(file, 64);
  });
  if (reading.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
    ADD_FAILURE() << "the read of a named pipe never saw its end";
    std::quick_exit(1);
  }
  EXPECT_EQ(reading.get(), "abc");
  writer.join();

  std::string received;
  std::thread reader([&received] {
    const int fd = ::open("pipe", O_RDONLY);
    char buffer[16];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) received.append(buffer, static_cast<std::size_t>(n));
    ::close(fd);
  });
  File file;
  ASSERT_FALSE(file.open("pipe", platform::PipeEnd::writer).failed());
  EXPECT_FALSE(file.can_read());
  EXPECT_FALSE(file.write_all("xyz").failed());
  EXPECT_FALSE(file.close().failed());
  reader.join();
  EXPECT_EQ(received, "xyz");
}

TEST(FileWrite, FullDeviceGivesNoSpaceLeft) {
  File file;
  ASSERT_FALSE(file.open("/dev/full").failed());
  EXPECT_EQ(failure_text(file.write_all("x")), "write 28 No space left on device");
  EXPECT_FALSE(file.close().failed());
}
#endif

// Each kind of call can be made to fail; the result carries the injected
// number with the system's text for it.
TEST(FileFaults, EveryKindOfCallCanFail) {
  testsupport::ScratchDir dir;
  testsupport::FaultGuard guard;
  std::array<char, 8> buffer{};
  std::size_t got = 0;

  File file;
  platform::inject_file_fault(FileCall::open, 1, EMFILE);
  EXPECT_EQ(failure_text(file.open("f.txt")), "open 24 Too many open files");
  EXPECT_FALSE(file.is_open());
  EXPECT_FALSE(std::filesystem::exists("f.txt")) << "the injected open never reached the system";

  ASSERT_FALSE(file.open("f.txt").failed());
  platform::inject_file_fault(FileCall::write, 1, ENOSPC);
  EXPECT_EQ(failure_text(file.write_all("abc")), "write 28 No space left on device");
  EXPECT_EQ(file.offset(), 0u);
  ASSERT_FALSE(file.write_all("abc").failed()) << "one failure only";
  platform::inject_file_fault(FileCall::write, 1, 4000);
  EXPECT_EQ(failure_text(file.write_all("x")), "write 4000 ") << "a code without text has no reason";

  platform::inject_file_fault(FileCall::truncate, 1, EFBIG);
  EXPECT_EQ(failure_text(file.truncate(3)), "write 27 File too large") << "the cut is reported as a write";

  platform::inject_file_fault(FileCall::read, 1, EIO);
  EXPECT_EQ(failure_text(file.read_some(buffer, got)), "read 5 Input/output error");
  EXPECT_EQ(got, 0u);

  platform::inject_file_fault(FileCall::close, 1, EIO);
  EXPECT_EQ(failure_text(file.close()), "close 5 Input/output error");
  EXPECT_FALSE(file.is_open()) << "a failed close still releases the handle";
  EXPECT_EQ(read_bytes("f.txt"), "abc");
}

TEST(FileFaults, CountingByKindAnyKindAndRepeat) {
  testsupport::ScratchDir dir;
  testsupport::FaultGuard guard;
  File file;
  ASSERT_FALSE(file.open("f.txt").failed());

  // Third write from now; reads in between are not counted.
  platform::inject_file_fault(FileCall::write, 3, EIO);
  std::array<char, 4> buffer{};
  std::size_t got = 0;
  EXPECT_FALSE(file.write_all("1").failed());
  EXPECT_FALSE(file.read_some(buffer, got).failed());
  EXPECT_FALSE(file.write_all("2").failed());
  EXPECT_TRUE(file.write_all("3").failed());
  EXPECT_FALSE(file.write_all("4").failed());

  // Second call of any kind, twice in a row.
  platform::inject_file_fault(FileCall::any, 2, EIO, 2);
  EXPECT_FALSE(file.write_all("5").failed());
  EXPECT_EQ(file.read_some(buffer, got).operation, "read");
  EXPECT_EQ(file.write_all("6").operation, "write");
  EXPECT_FALSE(file.write_all("7").failed());

  platform::clear_file_fault();
  EXPECT_FALSE(file.close().failed());
  EXPECT_EQ(read_bytes("f.txt"), "12457");
}

TEST(FileFaults, InterruptedCallsAreRetried) {
  testsupport::ScratchDir dir;
  testsupport::FaultGuard guard;
  File file;
  platform::inject_file_fault(FileCall::open, 1, EINTR, 2);
  ASSERT_FALSE(file.open("f.txt").failed());
  platform::inject_file_fault(FileCall::write, 1, EINTR, 3);
  ASSERT_FALSE(file.write_all("kept").failed());
  platform::inject_file_fault(FileCall::truncate, 1, EINTR);
  ASSERT_FALSE(file.truncate(4).failed());
  platform::inject_file_fault(FileCall::read, 1, EINTR);
  std::array<char, 4> buffer{};
  std::size_t got = 0;
  ASSERT_FALSE(file.read_some(buffer, got).failed());
  EXPECT_EQ(got, 0u) << "at the end after the write";
  platform::inject_file_fault(FileCall::close, 1, EINTR);
  EXPECT_FALSE(file.close().failed()) << "the handle is gone after an interrupted close; nothing lost";
  EXPECT_EQ(read_bytes("f.txt"), "kept");
}

// Refusals of the first attempt fall back to less access; when all are refused
// the first refusal is the result.
TEST(FileFaults, RefusedAccessFallsBackToLess) {
  testsupport::ScratchDir dir;
  testsupport::FaultGuard guard;
  write_bytes("f.txt", "data");
  struct Row {
    int refusals;
    int code;
    std::string expected;  // access granted, or the failure
  };
  const Row rows[] = {
      {1, EACCES, "r"},
      {2, EACCES, "w"},
      {3, EACCES, "open 13 Permission denied"},
      {1, EROFS, "r"},
      {1, ENOENT, "open 2 No such file or directory"},  // not about access: no fallback
  };
  for (const Row& row : rows) {
    platform::inject_file_fault(FileCall::open, 1, row.code, row.refusals);
    File file;
    const FileResult r = file.open("f.txt");
    const std::string got =
        r.failed() ? failure_text(r) : std::string(file.can_read() ? "r" : "") + (file.can_write() ? "w" : "");
    EXPECT_EQ(got, row.expected) << row.refusals << " refusals of errno " << row.code;
    platform::clear_file_fault();
  }
  EXPECT_EQ(read_bytes("f.txt"), "data");
}

TEST(FileFaults, MissingFileInClosedDirectoryReportsTheCreationRefusal) {
  testsupport::ScratchDir dir;
  testsupport::FaultGuard guard;
  // The read-only and write-only attempts find no file (ENOENT); the first
  // refusal (EACCES on the creation) is what the user needs to see.
  platform::inject_file_fault(FileCall::open, 1, EACCES);
  File file;
  EXPECT_EQ(failure_text(file.open("absent.txt")), "open 13 Permission denied");
}

// The writing end empties a regular file it may write as soon as it is open,
// so a process killed before the close leaves no older tail; the access
// fallback's read-only file keeps its content for the refusal of the write.
TEST(FileOpen, WritingEndEmptiesAWritableRegularFileAtOnce) {
  testsupport::ScratchDir dir;
  testsupport::FaultGuard guard;
  struct Row {
    platform::PipeEnd end;
    int refusals;  // of the fuller accesses, as EACCES
    std::string access;
    std::string content;  // while the file is open
  };
  const Row rows[] = {
      {platform::PipeEnd::writer, 0, "rw", ""},
      {platform::PipeEnd::reader, 0, "rw", "data"},
      {platform::PipeEnd::writer, 1, "r", "data"},
      {platform::PipeEnd::writer, 2, "w", ""},
  };
  for (const Row& row : rows) {
    write_bytes("f.txt", "data");
    if (row.refusals > 0) platform::inject_file_fault(FileCall::open, 1, EACCES, row.refusals);
    File file;
    const FileResult r = file.open("f.txt", row.end);
    platform::clear_file_fault();
    ASSERT_FALSE(r.failed()) << failure_text(r);
    EXPECT_EQ(std::string(file.can_read() ? "r" : "") + (file.can_write() ? "w" : ""), row.access);
    EXPECT_EQ(read_bytes("f.txt"), row.content) << row.access << " after " << row.refusals << " refusals";
    EXPECT_FALSE(file.close().failed());
  }
  File device;
  EXPECT_FALSE(device.open(null_device, platform::PipeEnd::writer).failed()) << "a device is never emptied";
  EXPECT_FALSE(device.close().failed());
}

// The emptying is a call of the kind truncate: its failure fails the open and
// leaves the file as it was, and it counts before the cut at close.
TEST(FileFaults, EmptyingAtOpenIsATruncate) {
  testsupport::ScratchDir dir;
  testsupport::FaultGuard guard;
  write_bytes("f.txt", "data");
  File file;
  platform::inject_file_fault(FileCall::truncate, 1, EFBIG);
  EXPECT_EQ(failure_text(file.open("f.txt", platform::PipeEnd::writer)), "write 27 File too large");
  EXPECT_FALSE(file.is_open());
  EXPECT_EQ(read_bytes("f.txt"), "data");

  platform::inject_file_fault(FileCall::truncate, 2, EFBIG);
  ASSERT_FALSE(file.open("f.txt", platform::PipeEnd::writer).failed());
  ASSERT_FALSE(file.write_all("ab").failed());
  EXPECT_EQ(failure_text(file.truncate(file.offset())), "write 27 File too large");
  EXPECT_FALSE(file.close().failed());
  EXPECT_EQ(read_bytes("f.txt"), "ab");
}

// Every entry of the current folder, by name.
std::vector<std::string> folder_entries(const std::filesystem::path& folder = ".") {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

bool is_temporary_name(const std::string& name) { return name.starts_with(".qsmrefine-") && name.ends_with(".tmp"); }

// A file of open_whole is written under a hidden name beside its own and
// takes its name only at a close that succeeds.
TEST(FileWhole, AppearsUnderItsNameOnlyWhenClosed) {
  testsupport::ScratchDir dir;
  for (const bool existed : {true, false}) {
    if (existed) write_bytes("out.csv", "old content");
    File file;
    ASSERT_FALSE(file.open_whole("out.csv").failed());
    ASSERT_FALSE(file.write_all("new").failed());
    EXPECT_EQ(std::filesystem::exists("out.csv"), existed);
    if (existed) {
      EXPECT_EQ(read_bytes("out.csv"), "old content");
    }
    const std::vector<std::string> during = folder_entries();
    EXPECT_EQ(during.size(), existed ? 2u : 1u);
    EXPECT_TRUE(is_temporary_name(during.front())) << during.front();
    ASSERT_FALSE(file.close().failed());
    EXPECT_EQ(folder_entries(), std::vector<std::string>{"out.csv"});
    EXPECT_EQ(read_bytes("out.csv"), "new");
    std::filesystem::remove("out.csv");
  }
}

// A file given up, or whose close or rename fails, is removed; the file of
// its name stays as it was. An interrupted rename is repeated.
TEST(FileWhole, FailedOrAbandonedFileLeavesNothing) {
  testsupport::ScratchDir dir;
  testsupport::FaultGuard guard;
  enum class End { abandon, close, destroy };
  struct Row {
    End end;
    FileCall call;  // the kind of call that fails, with code
    int code;
    std::string expected;  // the result of the end
    std::string content;   // of out.csv afterwards
  };
  const Row rows[] = {
      {End::abandon, FileCall::any, 0, "", "old"},
      {End::destroy, FileCall::any, 0, "", "old"},
      {End::close, FileCall::close, EIO, "close 5 Input/output error", "old"},
      {End::close, FileCall::rename, EACCES, "rename 13 Permission denied", "old"},
      {End::close, FileCall::rename, EINTR, "", "new"},
  };
  for (const Row& row : rows) {
    write_bytes("out.csv", "old");
    {
      File file;
      ASSERT_FALSE(file.open_whole("out.csv").failed());
      ASSERT_FALSE(file.write_all("new").failed());
      if (row.code != 0) platform::inject_file_fault(row.call, 1, row.code);
      if (row.end != End::destroy) {
        const FileResult r = row.end == End::close ? file.close() : file.abandon();
        EXPECT_EQ(r.failed() ? failure_text(r) : "", row.expected);
        EXPECT_FALSE(file.is_open());
      }
      platform::clear_file_fault();
    }
    EXPECT_EQ(folder_entries(), std::vector<std::string>{"out.csv"}) << row.expected;
    EXPECT_EQ(read_bytes("out.csv"), row.content) << row.expected;
  }
}

// A temporary name that is taken gives way to the next; a folder that refuses
// a new file has an existing file written in place, and the refusal is the
// failure when there is none.
TEST(FileWhole, TakenNamesAndClosedFolders) {
  testsupport::ScratchDir dir;
  testsupport::FaultGuard guard;
  File file;
  platform::inject_file_fault(FileCall::open, 1, EEXIST, 3);
  ASSERT_FALSE(file.open_whole("taken.csv").failed());
  ASSERT_FALSE(file.write_all("x").failed());
  ASSERT_FALSE(file.close().failed());
  EXPECT_EQ(read_bytes("taken.csv"), "x");

  write_bytes("kept.csv", "old");
  platform::inject_file_fault(FileCall::open, 1, EACCES);
  ASSERT_FALSE(file.open_whole("kept.csv").failed());
  EXPECT_EQ(read_bytes("kept.csv"), "") << "written in place, emptied as any output";
  ASSERT_FALSE(file.write_all("y").failed());
  ASSERT_FALSE(file.close().failed());
  EXPECT_EQ(read_bytes("kept.csv"), "y");

  for (const int code : {EACCES, EMFILE}) {
    platform::inject_file_fault(FileCall::open, 1, code);
    const FileResult r = file.open_whole("absent.csv");
    EXPECT_TRUE(r.failed());
    EXPECT_EQ(r.code, code);
    EXPECT_FALSE(file.is_open());
  }
  EXPECT_EQ(folder_entries(), (std::vector<std::string>{"kept.csv", "taken.csv"}));
}

#if !defined(_WIN32)
// Through a link the file goes where the link leads, beside its final target,
// and takes over the permission bits of the file it replaces; a device is
// written as it is.
TEST(FileWhole, LinksPermissionBitsAndDevices) {
  testsupport::ScratchDir dir;
  std::filesystem::create_directory("data");
  write_bytes("data/real.csv", "old");
  std::filesystem::permissions("data/real.csv", std::filesystem::perms(0640));
  std::filesystem::create_symlink("data/real.csv", "near.csv");
  std::filesystem::create_symlink("near.csv", "link.csv");
  std::filesystem::create_symlink("data/absent.csv", "dangling.csv");
  for (const char* name : {"link.csv", "dangling.csv"}) {
    File file;
    ASSERT_FALSE(file.open_whole(name).failed()) << name;
    const std::vector<std::string> in_data = folder_entries("data");
    EXPECT_TRUE(std::any_of(in_data.begin(), in_data.end(), is_temporary_name)) << name << ": beside the target";
    ASSERT_FALSE(file.write_all(name).failed());
    ASSERT_FALSE(file.close().failed());
    EXPECT_TRUE(std::filesystem::is_symlink(name));
  }
  EXPECT_EQ(read_bytes("data/real.csv"), "link.csv");
  EXPECT_EQ(read_bytes("data/absent.csv"), "dangling.csv");
  EXPECT_EQ(std::filesystem::status("data/real.csv").permissions(), std::filesystem::perms(0640));
  EXPECT_EQ(folder_entries("data"), (std::vector<std::string>{"absent.csv", "real.csv"}));
  EXPECT_EQ(folder_entries(), (std::vector<std::string>{"dangling.csv", "data", "link.csv", "near.csv"}));

  File device;
  ASSERT_FALSE(device.open_whole("/dev/null").failed());
  EXPECT_FALSE(device.write_all("discarded").failed());
  EXPECT_FALSE(device.close().failed());
  EXPECT_TRUE(std::filesystem::is_character_file("/dev/null"));
}
#endif

#if defined(QSM_FILE_PROBE)
// The access the permission bits grant, as a user they bind.
TEST(FilePermissions, ModeDecidesGrantedAccess) {
  testsupport::ScratchDir dir;
  std::filesystem::permissions(dir.path(), std::filesystem::perms::owner_all | std::filesystem::perms::group_exec |
                                               std::filesystem::perms::others_exec);
  using std::filesystem::perms;
  struct Row {
    perms mode;
    std::string expected;
  };
  const Row rows[] = {
      {perms::all, "rw\n"},
      {perms::owner_read | perms::group_read | perms::others_read, "r\n"},
      {perms::owner_write | perms::group_write | perms::others_write, "w\n"},
      {perms::none, "open 13 Permission denied\n"},
  };
  for (const Row& row : rows) {
    write_bytes("f.txt", "data");
    std::filesystem::permissions("f.txt", row.mode);
    const testsupport::ProbeResult r = testsupport::run_probe("access f.txt");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, row.expected) << "mode " << std::oct << static_cast<int>(row.mode);
    std::filesystem::permissions("f.txt", perms::owner_read | perms::owner_write);
    EXPECT_EQ(read_bytes("f.txt"), "data");
  }
  // A missing file in a directory the user may not write to.
  std::filesystem::create_directory("closed");
  std::filesystem::permissions("closed", perms::owner_read | perms::owner_exec | perms::group_read | perms::group_exec |
                                             perms::others_read | perms::others_exec);
  const testsupport::ProbeResult r = testsupport::run_probe("access closed/absent.txt");
  EXPECT_EQ(r.out, "open 13 Permission denied\n");
  EXPECT_FALSE(std::filesystem::exists("closed/absent.txt"));
}
#elif !defined(_WIN32)
#error "the permission tests need the file probe (tests/platform/CMakeLists.txt)"
#endif

}  // namespace
