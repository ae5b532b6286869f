// The file layer: creation rule, granted access, sequential transfers, the cut, failures and injected faults.
#include "platform/files.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <span>
#include <string>
#include <thread>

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
#if defined(_WIN32)
  const char* const null_device = "NUL";
#else
  const char* const null_device = "/dev/null";
#endif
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
