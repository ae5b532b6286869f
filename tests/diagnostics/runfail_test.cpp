// Run-time error reports: catalogue texts, letter case, context lines and the status they raise.
#include "diagnostics/runfail.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "diagnostics/runend.hpp"
#include "diagnostics/visible.hpp"
#include "support/capture.hpp"

namespace {

using diagnostics::Diag;
using diagnostics::FailInfo;

// Builds a reference to a file that has no channel; the integers in the rows, such as 304, convert
// into references that carry a channel number.
diagnostics::FileRef named(std::string_view name) { return diagnostics::FileRef::named(name); }

// One expected diagnostic: the lines as run_until_end reports them, without line ends, and the
// status level the diagnostic raises.
struct Row {
  const char* reason;
  Diag diag;
  diagnostics::FileRef file;
  FailInfo info;
  std::vector<std::string> lines;
  int status;
};

// The fixtures set only the fields each diagnostic reads. For "  1X5 2" with offset 3, the X sits
// at zero-based index 3, the report says position 4, and the marker is three blanks followed by
// "?".
std::vector<Row> rows() {
  FailInfo value_upper;
  value_upper.value = "1.5E999";
  FailInfo int_value;
  int_value.value = "2147483648";
  FailInfo bad_char;
  bad_char.value = "X";
  bad_char.record = "  1X5 2";
  bad_char.offset = 3;
  FailInfo first_char;
  first_char.value = "Q";
  first_char.record = "Q";
  first_char.offset = 0;
  FailInfo record_only;
  record_only.record = " 3*'a' (1,2)";
  // Levels in this table: endfile and permission give 12; file name, the range errors and the
  // text-and-repeat errors give 8; bad character and quoted text for a number give 4. The integer
  // line has no blank before "is". The real value is lower-cased (1.5E999 becomes 1.5e999), while
  // the bad character X keeps its case.
  return {
      {"end of file", Diag::endfile, 304, {}, {"An endfile record was detected in a READ statement (unit=304)."}, 12},
      {"permission", Diag::permission, 777, {}, {"Permission denied (unit=777)."}, 12},
      {"file name",
       Diag::bad_file_name,
       333,
       {},
       {"The value of the FILE specifier in an OPEN statement is invalid (unit=333)."},
       8},
      {"integer range, no blank before is",
       Diag::integer_range,
       111,
       int_value,
       {"Integer*1, integer*2 or integer*4 number (2147483648)is out of range (unit=111)."},
       8},
      {"real range: value lower-cased",
       Diag::real_range,
       111,
       value_upper,
       {"Real number (1.5e999)is out of range (unit=111)."},
       8},
      {"bad character keeps its case; 1-based position; marker under it",
       Diag::bad_character,
       111,
       bad_char,
       {"Invalid decimal character X was detected (unit=111).",
        "(the relative position causing an error in a record = 4 )", "  1X5 2", "   ?"},
       4},
      {"bad character at the start of the record",
       Diag::bad_character,
       111,
       first_char,
       {"Invalid decimal character Q was detected (unit=111).",
        "(the relative position causing an error in a record = 1 )", "Q", "?"},
       4},
      {"repeated number for text shows the record",
       Diag::repeat_for_text,
       304,
       record_only,
       {"The LIST-DIRECTED input data for a character type list item must be a character constant (unit=304).",
        " 3*'a' (1,2)"},
       8},
      {"quoted text for a number shows no record",
       Diag::text_for_number,
       111,
       record_only,
       {"A LIST-DIRECTED input data item for a non-character list item is a character constant (unit=111)."},
       4},
      {"complex constant",
       Diag::complex_for_number,
       111,
       record_only,
       {"An invalid complex constant was detected in LIST-DIRECTED or NAMELIST input data (unit=111).", " 3*'a' (1,2)"},
       8},
      {"repeat count",
       Diag::bad_repeat,
       111,
       record_only,
       {"The invalid REPEAT count was detected in LIST-DIRECTED or NAMELIST input data (unit=111).", " 3*'a' (1,2)"},
       8},
  };
}

// run_status is checked after run_until_end returns, so the level must still be held once the run
// has ended.
TEST(RunFail, CatalogueLinesAndStatus) {
  for (const Row& row : rows()) {
    const auto end = testsupport::run_until_end([&] { diagnostics::runfail(row.diag, row.file, row.info); });
    ASSERT_TRUE(end.has_value()) << row.reason;
    EXPECT_EQ(end->lines, row.lines) << row.reason;
    EXPECT_EQ(end->status, row.status) << row.reason;
    EXPECT_EQ(diagnostics::run_status(), row.status) << row.reason;
  }
}

// The status was already raised to 12 before a level-4 diagnostic, so the diagnostic must not
// lower it to 4.
TEST(RunFail, StatusNeverFalls) {
  const auto end = testsupport::run_until_end([] {
    diagnostics::raise_status(12);
    diagnostics::runfail(Diag::text_for_number, 111);
  });
  ASSERT_TRUE(end.has_value());
  EXPECT_EQ(end->status, 12);
}

// An operation name, its error code, the system's text and the single line expected for them.
struct IoRow {
  const char* operation;
  int code;
  const char* reason;
  std::string line;
};

// Three forms appear. A low-level call with system text gives "text (operation, errno=N, unit=U)",
// and "Is a Directory" comes out as "Is a directory". On a channel, fwrite gives the "C library="
// form with neither text nor errno. An empty text gives the "system call=" form with the errno.
TEST(RunFail, ThreeFormsOfTheSystemFailure) {
  const std::vector<IoRow> io{
      {"write", 28, "No space left on device", "No space left on device (write, errno=28, unit=777)."},
      {"read", 21, "Is a Directory", "Is a directory (read, errno=21, unit=777)."},
      {"open", 2, "No such file or directory", "No such file or directory (open, errno=2, unit=777)."},
      {"CreateFile", 5, "Access is denied", "Access is denied (CreateFile, errno=5, unit=777)."},
      {"WriteFile", 112, "There is not enough space on the disk",
       "There is not enough space on the disk (WriteFile, errno=112, unit=777)."},
      {"fwrite", 28, "No space left on device", "An I/O error was detected (C library=fwrite, unit=777)."},
      {"lseek", 999, "", "An I/O error was detected (system call=lseek, errno=999, unit=777)."},
      {"SetFilePointer", 4242, "", "An I/O error was detected (system call=SetFilePointer, errno=4242, unit=777)."},
  };
  // Every form is a level-12 failure, whatever the operation or code.
  for (const IoRow& row : io) {
    const auto end = testsupport::run_until_end([&] {
      diagnostics::runfail_io(777, {row.operation, row.code, row.reason});
    });
    ASSERT_TRUE(end.has_value()) << row.operation;
    EXPECT_EQ(end->lines, std::vector<std::string>{row.line}) << row.operation;
    EXPECT_EQ(end->status, 12) << row.operation;
  }
}

// Files without a channel number: the same texts, naming the file as given,
// whose letters keep their case; deferred failures take the same form.
TEST(RunFail, SystemFailureOfAFileWithoutChannel) {
  // With a named file, "file=" takes the place of "unit=", and the path keeps its letter case and
  // its slash.
  const auto end = testsupport::run_until_end([] {
    diagnostics::runfail_io(named("Out/QSM_R_A.csv"), {"write", 28, "No space left on device"});
  });
  ASSERT_TRUE(end.has_value());
  EXPECT_EQ(end->lines, std::vector<std::string>{"No space left on device (write, errno=28, file=Out/QSM_R_A.csv)."});
  EXPECT_EQ(end->status, 12);
  // An empty system text falls back to the "system call=" form for a named file as well.
  const auto silent = testsupport::run_until_end([] { diagnostics::runfail_io(named("N.txt"), {"close", 999, ""}); });
  ASSERT_TRUE(silent.has_value());
  EXPECT_EQ(silent->lines,
            std::vector<std::string>{"An I/O error was detected (system call=close, errno=999, file=N.txt)."});

  // Called outside run_guarded, so reset_run clears the run state first. runfinish, given status 0
  // and no lines, still returns 12 and prints the deferred line ahead of everything else.
  testsupport::Capture console;
  diagnostics::reset_run();
  diagnostics::defer_failure_io(named("QSM_C_A.npy"), {"close", 5, "Input/output error"});
  EXPECT_EQ(diagnostics::runfinish(diagnostics::RunEnd{0, {}}), 12);
  EXPECT_TRUE(console.err.starts_with("Input/output error (close, errno=5, file=QSM_C_A.npy).\r\n")) << console.err;
}

// One FileRef names a file either way: the entries of a channel take the
// form that names the file when it has none, and keep their level.
TEST(RunFail, FileRefPicksTheFormThatNamesTheFile) {
  struct FormRow {
    const char* reason;
    std::function<void()> fail;
    std::string line;
  };
  // The returned lambda captures the FileRef and the texts by copy, so each table entry stays
  // valid after this call returns.
  const auto io = [](const diagnostics::FileRef& file, std::string_view operation, std::string reason) {
    return [=] { diagnostics::runfail_io(file, {operation, 28, reason}); };
  };
  const auto permission = [](const diagnostics::FileRef& file) {
    return [=] { diagnostics::runfail(Diag::permission, file); };
  };
  // For a named file, fwrite keeps the system's text and errno, while on a channel it falls back
  // to the bare "C library=" form shown in the last row.
  const std::vector<FormRow> table{
      {"permission, channel", permission(777), "Permission denied (unit=777)."},
      {"permission, named", permission(named("a.csv")), "Permission denied (file=a.csv)."},
      {"low-level, named", io(named("a.csv"), "write", "No space left on device"),
       "No space left on device (write, errno=28, file=a.csv)."},
      {"buffered operation, named: the system's text still shows",
       io(named("a.csv"), "fwrite", "No space left on device"),
       "No space left on device (fwrite, errno=28, file=a.csv)."},
      {"no text, named", io(named("a.csv"), "write", ""),
       "An I/O error was detected (system call=write, errno=28, file=a.csv)."},
      {"buffered operation, channel", io(333, "fwrite", "No space left on device"),
       "An I/O error was detected (C library=fwrite, unit=333)."},
  };
  // Each entry is a separate run, and every entry expects one line at level 12.
  for (const FormRow& row : table) {
    const auto end = testsupport::run_until_end(row.fail);
    ASSERT_TRUE(end.has_value()) << row.reason;
    EXPECT_EQ(end->lines, std::vector<std::string>{row.line}) << row.reason;
    EXPECT_EQ(end->status, 12) << row.reason;
  }
}

// Registered notes follow the diagnostic's own lines and see what it was
// handed; once the registration ends, a diagnostic is its own lines again.
class EchoNotes final : public diagnostics::DiagnosticNotes {
 public:
  // Echoes the level, the channel number and the value exactly as handed over, so the test can see
  // that the notes receive 1.5E999 unchanged while the diagnostic line lower-cases it.
  std::vector<std::string> notes(Diag diag, const diagnostics::FileRef& file, const FailInfo& info) const override {
    return {"level " + std::to_string(diagnostics::diagnostic_level(diag)) + " unit " + std::to_string(file.channel()),
            "value " + std::string(info.value)};
  }
};

TEST(RunFail, NotesFollowTheDiagnosticWhileRegistered) {
  FailInfo info;
  info.value = "1.5E999";
  const EchoNotes echo;
  std::optional<diagnostics::RunEnd> with;
  {
    // The registration lasts only until this block ends; the run after the block must show the
    // diagnostic's single line.
    const diagnostics::NotesRegistered registered(echo);
    with = testsupport::run_until_end([&] { diagnostics::runfail(Diag::real_range, 111, info); });
  }
  const auto without = testsupport::run_until_end([&] { diagnostics::runfail(Diag::real_range, 111, info); });
  // The notes are appended after the diagnostic's own line and leave its level of 8 unchanged.
  ASSERT_TRUE(with && without);
  EXPECT_EQ(with->lines, (std::vector<std::string>{"Real number (1.5e999)is out of range (unit=111).",
                                                   "level 8 unit 111", "value 1.5E999"}));
  EXPECT_EQ(with->status, 8);
  EXPECT_EQ(without->lines, std::vector<std::string>{"Real number (1.5e999)is out of range (unit=111)."});
}

// Control characters become "\\xHH"; everything a terminal shows as text,
// UTF-8 beyond the C1 controls and the backslash included, passes unchanged.
TEST(Visible, ControlCharactersBecomeEscapes) {
  struct VisibleRow {
    const char* reason;
    std::string text;
    std::string shown;
  };
  // Bytes below 0x20 and 0x7F become a backslash, x and two uppercase hex digits. A C1 control is
  // escaped only as a two-byte UTF-8 pair, and then both bytes are escaped; a non-breaking space,
  // a lone C2 at the end and a raw 9B byte pass unchanged.
  const std::vector<VisibleRow> table{
      {"plain text", "QSM_R_A.txt", "QSM_R_A.txt"},
      {"empty", "", ""},
      {"an OSC sequence that retitles a terminal", "\x1B]0;X\x07", "\\x1B]0;X\\x07"},
      {"line ends, tab and DEL", "a\r\n\tb\x7F", "a\\x0D\\x0A\\x09b\\x7F"},
      {"a zero byte", std::string("a\0b", 3), "a\\x00b"},
      {"C1 CSI in UTF-8, each byte",
       "x\xC2\x9B"
       "31m",
       "x\\xC2\\x9B31m"},
      {"UTF-8 letters, NBSP and a lone C2 stay", "\xC3\xA9\xC2\xA0\xC2", "\xC3\xA9\xC2\xA0\xC2"},
      {"raw C1 bytes are not characters of UTF-8 and stay", "\x9B", "\x9B"},
      {"backslashes of Windows names stay", "results\\QSM_R_A.txt", "results\\QSM_R_A.txt"},
  };
  // visible is checked on its own here, apart from any diagnostic.
  for (const VisibleRow& row : table) EXPECT_EQ(diagnostics::visible(row.text), row.shown) << row.reason;
}

// The diagnostics that name a file without a channel show the name's control
// characters as escapes; those of the channels, which a run without options
// writes, show what was read unchanged.
TEST(RunFail, NamesOfFilesWithoutChannelShowControlCharactersEscaped) {
  // A name carrying a terminal control sequence, used by the rows that name a file without a
  // channel.
  const std::string name = "QSM_R_A\x1B]0;X\x07.csv";
  FailInfo io;
  io.operation = "open";
  io.code = 21;
  io.reason = "Is a directory";
  FailInfo names;
  names.line = 3;
  names.problem = "the name is empty";
  FailInfo same;
  // The problem text is escaped as well: the control bytes inside it come out as escapes in the
  // expected line.
  const std::string other = "the refinement report QSM_R_A\x1B]0;X\x07.txt (unit=777)";
  same.problem = other;
  FailInfo record;
  record.value = "\x1B";
  record.record = "1 \x1B";
  record.offset = 2;
  // For named files, names_invalid and same_file_output are level 8 and the open and permission
  // failures are level 12. The channel row keeps the raw escape byte in its value and record, and
  // its offset of 2 gives position 3 under a two-blank marker.
  const std::vector<Row> table{
      {"failed open of an export",
       Diag::io_file,
       named(name),
       io,
       {"Is a directory (open, errno=21, file=QSM_R_A\\x1B]0;X\\x07.csv)."},
       12},
      {"permission of an export",
       Diag::permission_file,
       named(name),
       io,
       {"Permission denied (file=QSM_R_A\\x1B]0;X\\x07.csv)."},
       12},
      {"names file",
       Diag::names_invalid,
       named("\x1B[2J"),
       names,
       {"The names file \\x1B[2J, line 3: the name is empty."},
       8},
      {"coinciding names",
       Diag::same_file_output,
       named(name),
       same,
       {"The output file QSM_R_A\\x1B]0;X\\x07.csv names the same file as the refinement report "
        "QSM_R_A\\x1B]0;X\\x07.txt (unit=777); it would be overwritten."},
       8},
      {"a record of a channel stays as read",
       Diag::bad_character,
       111,
       record,
       {"Invalid decimal character \x1B was detected (unit=111).",
        "(the relative position causing an error in a record = 3 )", "1 \x1B", "  ?"},
       4},
  };
  // Each row is run separately, and its escaped lines and status are compared.
  for (const Row& row : table) {
    const auto end = testsupport::run_until_end([&] { diagnostics::runfail(row.diag, row.file, row.info); });
    ASSERT_TRUE(end.has_value()) << row.reason;
    EXPECT_EQ(end->lines, row.lines) << row.reason;
    EXPECT_EQ(end->status, row.status) << row.reason;
  }
  // io_file_line builds a line without ending a run. standard_output_name appears as "standard
  // output", and a name made only of a control byte is escaped under the "system call=" form that
  // an empty text selects.
  EXPECT_EQ(diagnostics::io_file_line(diagnostics::standard_output_name, "write", 28, "No space left on device"),
            "No space left on device (write, errno=28, file=standard output).");
  EXPECT_EQ(diagnostics::io_file_line("\x07", "write", 4000, ""),
            "An I/O error was detected (system call=write, errno=4000, file=\\x07).");
}

}  // namespace
