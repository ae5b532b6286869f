// Names files: accepted layouts, and one diagnostic naming the file and line for each fault.
#include "driver/namesfile.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/file_fixture.hpp"
#include "support/capture.hpp"

namespace {

using testsupport::run_until_end;

// The names read from bytes, or the diagnostic line and status that ended the read.
struct Read {
  std::vector<std::string> names;
  std::string diagnostic;
  int status = 0;
};

// Writes the bytes to names.txt in the current folder, so each caller makes a scratch folder
// first. When the read ends, names stays empty, diagnostic holds the end's first line and status
// its status; otherwise status stays 0.
Read read_bytes_as_names(std::string_view bytes, std::int32_t n) {
  testsupport::write_bytes("names.txt", bytes);
  Read read;
  const auto end = run_until_end([&] { read.names = driver::read_names("names.txt", n); });
  if (end) {
    read.diagnostic = end->lines.empty() ? "" : end->lines.front();
    read.status = end->status;
  }
  return read;
}

// Every case holds two names, so n = 2 and empty lines after the second name are accepted.
TEST(NamesFile, AcceptedLayouts) {
  testsupport::ScratchDir dir;
  struct Case {
    const char* what;
    std::string bytes;
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {"LF", "benzene\ntoluene\n", {"benzene", "toluene"}},
      {"CR LF, no final line end", "benzene\r\ntoluene", {"benzene", "toluene"}},
      {"byte order mark and UTF-8",
       "\xEF\xBB\xBF\xCE\xB2-carotene\nNaph, 2-methyl\n",
       {"\xCE\xB2-carotene", "Naph, 2-methyl"}},
      {"empty lines after the last name", "a\nb\n\n\r\n", {"a", "b"}},
      {"blanks are part of a name", " a\na \n", {" a", "a "}},
      {"four-byte UTF-8", "\xF0\x9F\xA7\xAA\nx\n", {"\xF0\x9F\xA7\xAA", "x"}},
  };
  for (const Case& c : cases) {
    const Read got = read_bytes_as_names(c.bytes, 2);
    EXPECT_EQ(got.diagnostic, "") << c.what;
    EXPECT_EQ(got.names, c.names) << c.what;
  }
}

TEST(NamesFile, FaultsNameFileAndLine) {
  testsupport::ScratchDir dir;
  struct Case {
    const char* what;
    std::string bytes;
    std::string diagnostic;
  };
  // The expected texts say 1024, so they hold only while max_name_bytes is 1024.
  const std::string longest(driver::max_name_bytes, 'x');
  const Case cases[] = {
      {"fewer", "a\nb\n", "The names file names.txt, line 3: the file ends after 2 names; the matrix has 3 molecules."},
      {"empty file", "", "The names file names.txt, line 1: the file ends after 0 names; the matrix has 3 molecules."},
      {"more", "a\nb\nc\nd\n", "The names file names.txt, line 4: a name beyond the 3 molecules of the matrix."},
      {"empty name inside", "a\n\nb\nc\n", "The names file names.txt, line 2: the name is empty."},
      {"repeated", "a\nb\na\n", "The names file names.txt, line 3: the name a stands on line 1 already."},
      {"zero byte", std::string("a\nb\0c\nd\n", 8), "The names file names.txt, line 2: a zero byte at byte 2."},
      {"lone CR", "a\rb\nc\nd\n", "The names file names.txt, line 1: a control character (code 13) at byte 2."},
      {"tab", "a\nb\tc\nd\n", "The names file names.txt, line 2: a control character (code 9) at byte 2."},
      {"Latin-1 byte", "a\nb\xE9\nc\n", "The names file names.txt, line 2: bytes that are not UTF-8 at byte 2."},
      {"overlong form", "a\nb\nc\xC0\xAF\n", "The names file names.txt, line 3: bytes that are not UTF-8 at byte 2."},
      {"surrogate", "\xED\xA0\x80\nb\nc\n", "The names file names.txt, line 1: bytes that are not UTF-8 at byte 1."},
      {"cut sequence at end", "a\nb\nc\xE2\x82",
       "The names file names.txt, line 3: bytes that are not UTF-8 at byte 2."},
      {"longest name plus one", "a\n" + longest + "y\nc\n",
       "The names file names.txt, line 2: a name longer than 1024 bytes."},
      {"long name without line end", "a\nb\n" + longest + longest,
       "The names file names.txt, line 3: a name longer than 1024 bytes."},
      {"an empty line is the first fault before a long name", "a\n\n" + longest + "yy\nc\n",
       "The names file names.txt, line 2: the name is empty."},
  };
  for (const Case& c : cases) {
    // With n = 3, every fault, whatever its kind, must end the read with status 8.
    const Read got = read_bytes_as_names(c.bytes, 3);
    EXPECT_EQ(got.diagnostic, c.diagnostic) << c.what;
    EXPECT_EQ(got.status, 8) << c.what;
  }
  // The longest name itself is accepted, after a byte order mark and before a CR LF too.
  EXPECT_EQ(read_bytes_as_names("a\r\n" + longest + "\r\nc\r\n", 3).names.at(1), longest);
  // A leading byte order mark does not count toward the name's length.
  EXPECT_EQ(read_bytes_as_names("\xEF\xBB\xBF" + longest + "\r\nb\r\nc", 3).names.at(0), longest);
}

TEST(NamesFile, UnreadableFilesAreNamed) {
  testsupport::ScratchDir dir;
  // A missing file ends with status 12 and the system's error text for errno 2, with the call and
  // the file name.
  const auto end = run_until_end([] { driver::read_names("absent.txt", 2); });
  ASSERT_TRUE(end.has_value());
  EXPECT_EQ(end->lines, std::vector<std::string>{"No such file or directory (open, errno=2, file=absent.txt)."});
  EXPECT_EQ(end->status, 12);
  EXPECT_FALSE(std::filesystem::exists("absent.txt")) << "a missing names file is never created";

  // A folder as names file fails at open on Windows (errno 13) and at read elsewhere (errno 21),
  // and the message names whichever call failed.
  std::filesystem::create_directory("folder");
  const auto folder = run_until_end([] { driver::read_names("folder", 2); });
  ASSERT_TRUE(folder.has_value());
  ASSERT_EQ(folder->lines.size(), 1u);
#if defined(_WIN32)
  EXPECT_EQ(folder->lines[0], "Permission denied (open, errno=13, file=folder).");
#else
  EXPECT_EQ(folder->lines[0], "Is a directory (read, errno=21, file=folder).");
#endif
  EXPECT_EQ(folder->status, 12);
}

TEST(NamesFile, NumberedNames) {
  // Numbered names run from "1" to n; zero molecules give no names.
  EXPECT_EQ(driver::numbered_names(3), (std::vector<std::string>{"1", "2", "3"}));
  EXPECT_TRUE(driver::numbered_names(0).empty());
}

}  // namespace
