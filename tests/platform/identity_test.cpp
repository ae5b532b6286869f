// File identity: names that reach one file through links, where a name leads, and what stands at it.
#include "platform/identity.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/file_fixture.hpp"

// Links are made with std::filesystem, which mingw's library cannot do; the
// Windows spellings of one file are tested in win32_test.cpp.
#if !defined(_WIN32)
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using testsupport::write_bytes;

// A folder of this form, in the scratch folder: files a.txt and b.txt, the
// folder sub, and the links of the row.
struct Link {
  // target is the text stored in the link and path is where the link is made; create_symlink does
  // not require the target to exist, which is how the rows make dangling links and loops.
  const char* target;
  const char* path;
};

void make_folder(const std::vector<Link>& links) {
  write_bytes("a.txt", "a");
  write_bytes("b.txt", "b");
  fs::create_directory("sub");
  // The links are made after sub exists, so a link at sub/l has a folder to go in. They are made
  // in the row's order, but since a target need not exist, a chain can be listed in any order (the
  // "chained" row makes k before sub/l).
  for (const Link& link : links) fs::create_symlink(link.target, link.path);
}

// Pairs of names that an open of both would take as one file, or not; the
// links are made before, and no row creates a file.
TEST(SameFile, NamesThroughLinksExistingOrNot) {
  // a and b are the two names compared, and same is the answer expected in both orders. reason
  // labels the failure message.
  struct Row {
    const char* reason;
    std::vector<Link> links;
    const char* a;
    const char* b;
    bool same;
  };
  const std::vector<Row> rows{
      {"equal names", {}, "new.txt", "new.txt", true},
      {"two spellings of a name yet to be created", {}, "new.txt", "./sub/../new.txt", true},
      {"two names yet to be created", {}, "new.txt", "other.txt", false},
      {"letter case counts", {}, "new.txt", "NEW.txt", false},
      {"a link to an existing file", {{"a.txt", "l"}}, "l", "a.txt", true},
      {"a link to another existing file", {{"b.txt", "l"}}, "l", "a.txt", false},
      {"a dangling link and its target", {{"new.txt", "l"}}, "l", "new.txt", true},
      {"a dangling link and another name", {{"new.txt", "l"}}, "l", "other.txt", false},
      {"two dangling links to one target", {{"new.txt", "l"}, {"./new.txt", "m"}}, "l", "m", true},
      {"a chain of dangling links", {{"m", "l"}, {"n", "m"}, {"new.txt", "n"}}, "l", "new.txt", true},
      {"a relative target from the link's folder", {{"../new.txt", "sub/l"}}, "sub/l", "new.txt", true},
      {"a relative target not from the current folder", {{"new.txt", "sub/l"}}, "sub/l", "new.txt", false},
      {"a relative target from the link's folder, chained",
       {{"sub/l", "k"}, {"../new.txt", "sub/l"}},
       "k",
       "new.txt",
       true},
      {"a link to a folder in the middle of a name", {{"sub", "d"}}, "d/new.txt", "sub/new.txt", true},
      {"'..' after a link leaves the link's target", {{"sub", "d"}}, "d/../new.txt", "new.txt", true},
      {"a dangling link and a file that exists", {{"new.txt", "l"}}, "l", "a.txt", false},
      {"a loop of links is no file", {{"m", "l"}, {"l", "m"}}, "l", "new.txt", false},
  };
  // A new ScratchDir per row keeps one row's links, such as l and m, out of the next row.
  for (const Row& row : rows) {
    testsupport::ScratchDir dir;
    make_folder(row.links);
    EXPECT_EQ(platform::same_file(row.a, row.b), row.same) << row.reason;
    // same_file must be symmetric, so each pair is asked both ways round.
    EXPECT_EQ(platform::same_file(row.b, row.a), row.same) << row.reason << " (the other way round)";
    // Several dangling links point at new.txt, so an open that followed them would create it. This
    // check shows that same_file only looks at names.
    EXPECT_FALSE(fs::exists("new.txt")) << row.reason << ": the test creates nothing";
  }
}

// An absolute target is taken from the root, wherever the link stands.
TEST(SameFile, AbsoluteTargetOfADanglingLink) {
  testsupport::ScratchDir dir;
  make_folder({});
  // The target is absolute (the scratch folder's path plus new.txt), so from sub/l it still leads
  // to the top-level new.txt and not to sub/new.txt.
  fs::create_symlink(dir.path() / "new.txt", "sub/l");
  EXPECT_TRUE(platform::same_file("sub/l", "new.txt"));
  // The same link is reached by its absolute name and compared with a "./" spelling of its target.
  EXPECT_TRUE(platform::same_file((dir.path() / "sub" / "l").string(), "./new.txt"));
  EXPECT_FALSE(platform::same_file("sub/l", "sub/new.txt"));
}

// in_current_folder is asked whether a name, with its links and ".." parts followed, ends directly
// in the current folder. For example, sub/up with up -> ".." leads back, so sub/up/new.txt counts
// as here.
TEST(NamePlace, InTheCurrentFolderOrNot) {
  struct Row {
    const char* reason;
    std::vector<Link> links;
    const char* name;
    bool here;
  };
  const std::vector<Row> rows{
      {"a plain name", {}, "new.txt", true},
      {"a spelling that comes back", {}, "./sub/../new.txt", true},
      {"a folder part", {}, "sub/new.txt", false},
      {"a '..' part", {}, "../new.txt", false},
      {"an absolute name", {}, "/new.txt", false},
      {"a dangling link out of the folder", {{"../new.txt", "l"}}, "l", false},
      {"a dangling link within the folder", {{"./new.txt", "l"}}, "l", true},
      {"a folder link back to the current folder", {{"..", "sub/up"}}, "sub/up/new.txt", true},
  };
  for (const Row& row : rows) {
    testsupport::ScratchDir dir;
    make_folder(row.links);
    EXPECT_EQ(platform::in_current_folder(row.name), row.here) << row.reason;
  }
}

TEST(NamePlace, WhatStandsAtAName) {
  testsupport::ScratchDir dir;
  // The four links give one of each kind: to a folder, to a name never created, to a file, and a
  // link whose target is itself.
  make_folder({{"sub", "folder-link"}, {"missing", "dangling"}, {"a.txt", "file-link"}, {"loop", "loop"}});
  // mkfifo creates a named pipe at "pipe" with owner read and write, and 0 means it succeeded.
  ASSERT_EQ(::mkfifo("pipe", 0600), 0);
  const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(sock, 0);
  // The braces zero the whole address, so sun_path stays terminated after copy writes only the six
  // letters of the name.
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socket_name = "socket";
  socket_name.copy(address.sun_path, socket_name.size());
  // Binding a Unix socket to "socket" puts a socket entry in the folder, which kind_of should
  // report as other.
  ASSERT_EQ(::bind(sock, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  struct Row {
    const char* name;
    platform::NameKind kind;
  };
  const Row rows[] = {
      {"a.txt", platform::NameKind::file},      {"file-link", platform::NameKind::file},
      {"new.txt", platform::NameKind::missing}, {"dangling", platform::NameKind::missing},
      {"sub", platform::NameKind::folder},      {"folder-link", platform::NameKind::folder},
      {"pipe", platform::NameKind::pipe},       {"/dev/null", platform::NameKind::device},
      {"socket", platform::NameKind::other},    {"loop", platform::NameKind::other},
  };
  // Links are followed here: file-link reports file, folder-link reports folder, dangling reports
  // missing, and the self-loop, which leads nowhere, reports other.
  for (const Row& row : rows) EXPECT_EQ(platform::kind_of(row.name), row.kind) << row.name;
  ::close(sock);
}

}  // namespace

#endif  // !_WIN32
