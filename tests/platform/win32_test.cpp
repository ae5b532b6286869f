// Windows only: access granted under other processes' sharing modes, and file identity by volume and index.
#if defined(_WIN32)

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include <windows.h>

#include "platform/file_fixture.hpp"
#include "platform/files.hpp"
#include "platform/identity.hpp"
#include "support/capture.hpp"
#include "textio/datafile.hpp"

namespace {

using testsupport::read_bytes;
using testsupport::write_bytes;

// Another open of the file, as another program would hold it, with its
// sharing mode: what it does not share, no later open gets.
class Holder {
 public:
  Holder(const char* name, DWORD share)
      : handle_(CreateFileA(name, GENERIC_READ, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)) {}
  ~Holder() {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
  }
  Holder(const Holder&) = delete;
  Holder& operator=(const Holder&) = delete;
  bool held() const { return handle_ != INVALID_HANDLE_VALUE; }

 private:
  HANDLE handle_;
};

const std::string old_content = "old line one\r\nold line two\r\n";

// The sharing mode plays the part the permission bits play on POSIX: the open
// takes the most access left to it, and refuses with the first refusal.
TEST(FileSharing, OtherOpensDecideGrantedAccess) {
  testsupport::ScratchDir dir;
  write_bytes("f.txt", "data");
  struct Row {
    DWORD share;
    std::string expected;
  };
  const Row rows[] = {
      {FILE_SHARE_READ | FILE_SHARE_WRITE, "rw"},
      {FILE_SHARE_READ, "r"},
      {FILE_SHARE_WRITE, "w"},
      {0, "open 13 Permission denied"},
  };
  for (const Row& row : rows) {
    Holder holder("f.txt", row.share);
    ASSERT_TRUE(holder.held()) << "share " << row.share;
    platform::File file;
    const platform::FileResult r = file.open("f.txt");
    const std::string got = r.failed() ? std::string(r.operation) + " " + std::to_string(r.code) + " " + r.reason
                                       : std::string(file.can_read() ? "r" : "") + (file.can_write() ? "w" : "");
    EXPECT_EQ(got, row.expected) << "share " << row.share;
    if (file.is_open()) {
      EXPECT_FALSE(file.close().failed());
    }
  }
  EXPECT_EQ(read_bytes("f.txt"), "data");
}

TEST(FileSharing, TransferNotPermittedEndsTheRun) {
  struct Row {
    DWORD share;
    bool write;
    int channel;
    std::string expected;  // the diagnostic; empty when the run goes on
  };
  const Row rows[] = {
      {FILE_SHARE_READ, true, 777, "Permission denied (unit=777)."},
      {FILE_SHARE_WRITE, false, 111, "Permission denied (unit=111)."},
      {FILE_SHARE_READ, false, 304, ""},
      {0, true, 333, "Permission denied (open, errno=13, unit=333)."},
  };
  for (const Row& row : rows) {
    testsupport::ScratchDir dir;
    write_bytes("f.txt", old_content);
    {
      Holder holder("f.txt", row.share);
      ASSERT_TRUE(holder.held());
      std::string field = "f.txt";
      field.resize(textio::file_name_length, ' ');
      textio::DataFile channel(row.channel);
      const auto end = testsupport::run_until_end([&] {
        channel.open(field);
        if (row.write) {
          channel.put("new\r\n");
        } else {
          std::array<char, 64> buffer{};
          while (channel.read_some(buffer) != 0) {
          }
        }
        channel.close();
      });
      if (row.expected.empty()) {
        EXPECT_FALSE(end.has_value()) << row.channel << ": " << end->lines.front();
      } else {
        ASSERT_TRUE(end.has_value()) << row.expected;
        EXPECT_EQ(end->lines, std::vector<std::string>{row.expected});
        EXPECT_EQ(end->status, 12) << row.expected;
        testsupport::Capture console;
        diagnostics::runfinish(*end);
      }
      EXPECT_FALSE(channel.is_open()) << row.channel;
    }
    EXPECT_EQ(read_bytes("f.txt"), old_content) << row.channel;
  }
}

// Windows names: letter case and "/" against "\" make no difference, nor do
// trailing dots; links and other spellings of existing files are found by
// volume and file index.
TEST(SameFile, WindowsSpellingsOfOneFile) {
  testsupport::ScratchDir dir;
  CreateDirectoryA("sub", nullptr);
  write_bytes("a.txt", "a");
  write_bytes("b.txt", "b");
  ASSERT_TRUE(CreateHardLinkA("link.txt", "a.txt", nullptr));
  struct Row {
    const char* a;
    const char* b;
    bool same;
  };
  const Row rows[] = {
      {"a.txt", "A.TXT", true},        {"a.txt", ".\\a.txt", true},
      {"a.txt", "sub/../a.txt", true}, {"a.txt", "link.txt", true},
      {"a.txt", "b.txt", false},       {"a.txt", "new.txt", false},
      {"new.txt", "NEW.TXT", true},    {"new.txt", "sub\\..\\new.txt", true},
      {"new.txt", "new.txt.", true},   {"new.txt", "sub/new.txt", false},
      {"new.txt", "other.txt", false},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(platform::same_file(row.a, row.b), row.same) << row.a << " | " << row.b;
  }
  EXPECT_FALSE(std::filesystem::exists("new.txt")) << "the test creates nothing";
}

}  // namespace

#endif  // _WIN32
