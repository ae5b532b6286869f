// The command line: the options each accepted line gives a run, and the answer and status of every other line.
#include "cli/command_line.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/console.hpp"
#include "summary/page.hpp"
#include "support/capture.hpp"

#ifndef QSM_VERSION
#error "QSM_VERSION must come from the build (the project version)"
#endif

namespace {

// What one parse leaves behind: the parsed line and everything written to standard output and
// standard error while parsing.
struct Parsed {
  cli::CommandLine line;
  std::string out;
  std::string err;
};

// argv starts with the program name, so arguments[k] is argv[k + 1]. The pointers come from the
// caller's strings, which live until the call returns.
Parsed parse(const std::vector<std::string>& arguments) {
  std::vector<const char*> argv{"qsmrefine"};
  for (const std::string& argument : arguments) argv.push_back(argument.c_str());
  Parsed parsed;
  testsupport::Capture console;
  // out and err are read from the capture after parse_command_line returns, while the capture is
  // still in scope.
  parsed.line = cli::parse_command_line(static_cast<int>(argv.size()), argv.data());
  parsed.out = console.out;
  parsed.err = console.err;
  return parsed;
}

// Puts each argument in brackets so that an empty argument, or one holding a space, stays visible
// in the trace. For example {"--names=my names.txt"} gives "[--names=my names.txt]".
std::string joined(const std::vector<std::string>& arguments) {
  std::string text;
  for (const std::string& argument : arguments) text += "[" + argument + "]";
  return text;
}

// Lines that start a run: nothing is written, and the run gets these options.
TEST(CommandLine, AcceptedLinesGiveTheirOptions) {
  // One accepted line: the expected check, csv, npy and html flags, the expected names file and
  // the reason shown in the trace.
  struct Row {
    std::vector<std::string> arguments;
    bool check, csv, npy, html;
    std::optional<std::string> names_file;
    const char* reason;
  };
  const Row rows[] = {
      {{}, false, false, false, false, std::nullopt, "no options: the fixed sequence alone"},
      {{"--check"}, true, false, false, false, std::nullopt, "the check"},
      {{"--csv", "--npy", "--html"}, false, true, true, true, std::nullopt, "every export"},
      {{"--check", "--html", "--csv"},
       true,
       true,
       false,
       true,
       std::nullopt,
       "the check with exports: the run decides"},
      {{"--names", "n.txt", "--csv"}, false, true, false, false, "n.txt", "names file as the next argument"},
      {{"--names=my names.txt"}, false, false, false, false, "my names.txt", "names file after ="},
      {{"--names=a=b"}, false, false, false, false, "a=b", "only the first = separates"},
      {{"--names", "--csv"}, false, false, false, false, "--csv", "the argument after --names is its file"},
      {{"--html", "--html"}, false, false, false, true, std::nullopt, "a flag given twice"},
      {{"--npy", "--"}, false, false, true, false, std::nullopt, "-- ends the options"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(joined(row.arguments) + ": " + row.reason);
    const Parsed parsed = parse(row.arguments);
    EXPECT_FALSE(parsed.line.answered);
    EXPECT_EQ(parsed.out + parsed.err, "");
    const driver::RunOptions& options = parsed.line.options;
    EXPECT_EQ(options.check, row.check);
    EXPECT_EQ(options.csv, row.csv);
    EXPECT_EQ(options.npy, row.npy);
    // html is a page writer, not a bool: the flag sets it to summary::write_page and leaves it
    // null otherwise.
    EXPECT_EQ(options.html, row.html ? &summary::write_page : nullptr);
    // The row "--names --csv" expects csv false: --names takes the next argument as its file even
    // when it looks like an option.
    EXPECT_EQ(options.names_file, row.names_file);
  }
}

// An input named on the command line and the options that go with it.
TEST(CommandLine, InputAndItsOptions) {
  struct Row {
    std::vector<std::string> arguments;
    std::optional<std::string> input, report, index, title, to_pairs;
    driver::Triangle triangle;
    driver::DecimalMark decimal;
    bool no_wait;
    const char* reason;
  };
  using driver::DecimalMark;
  using driver::Triangle;
  // A short name for nullopt, which converts to each optional field of a row.
  const std::nullopt_t none = std::nullopt;
  const Row rows[] = {
      {{}, none, none, none, none, none, Triangle::both, DecimalMark::detected, false, "the label run"},
      {{"b.csv"}, "b.csv", none, none, none, none, Triangle::both, DecimalMark::detected, false, "INPUT alone"},
      {{"--report", "r.txt", "--index=c.txt", "b.npy"},
       "b.npy",
       "r.txt",
       "c.txt",
       none,
       none,
       Triangle::both,
       DecimalMark::detected,
       false,
       "outputs named"},
      {{"b.csv", "--title", "My set", "--triangle", "lower", "--decimal", "comma"},
       "b.csv",
       none,
       none,
       "My set",
       none,
       Triangle::lower,
       DecimalMark::comma,
       false,
       "title, triangle, mark"},
      {{"--triangle=upper", "--decimal=point", "x"},
       "x",
       none,
       none,
       none,
       none,
       Triangle::upper,
       DecimalMark::point,
       false,
       "the other values"},
      {{"--to-pairs", "p.txt"},
       none,
       none,
       none,
       none,
       "p.txt",
       Triangle::both,
       DecimalMark::detected,
       false,
       "pairs from the label run's input"},
      {{"--no-wait"}, none, none, none, none, none, Triangle::both, DecimalMark::detected, true, "no wait"},
      {{"--", "-odd.csv"},
       "-odd.csv",
       none,
       none,
       none,
       none,
       Triangle::both,
       DecimalMark::detected,
       false,
       "an INPUT that looks like an option, after --"},
  };
  // Every option an accepted line can set is compared, so a value that leaks into the wrong field
  // fails the row.
  for (const Row& row : rows) {
    SCOPED_TRACE(joined(row.arguments) + ": " + row.reason);
    const Parsed parsed = parse(row.arguments);
    EXPECT_FALSE(parsed.line.answered);
    EXPECT_EQ(parsed.out + parsed.err, "");
    const driver::RunOptions& options = parsed.line.options;
    EXPECT_EQ(options.input_file, row.input);
    EXPECT_EQ(options.report_file, row.report);
    EXPECT_EQ(options.index_file, row.index);
    EXPECT_EQ(options.title, row.title);
    EXPECT_EQ(options.to_pairs, row.to_pairs);
    EXPECT_EQ(options.triangle, row.triangle);
    EXPECT_EQ(options.decimal, row.decimal);
    EXPECT_EQ(options.no_wait, row.no_wait);
  }
}

// Help and version are answered on standard output with status 0, whatever
// else the line holds; a run never starts.
TEST(CommandLine, HelpAndVersionAnswer) {
  // The expected text uses the platform's line end, so it matches on each platform this test is
  // built for.
  const std::string end(platform::text_line_end());
  // The version answer is compared whole: program name, a space, the version and exactly one line
  // end.
  const std::string version = std::string("qsmrefine ") + QSM_VERSION + end;
  // Only the first line of the help is compared (see the prefix test below), so the rest of the
  // help text can change without breaking this test.
  const std::string help_start = "Refines a quantum similarity matrix by elementary Jacobi rotations, lists the" + end;
  struct Row {
    std::vector<std::string> arguments;
    bool help;
    const char* reason;
  };
  // When both answers are asked for, the first one on the line wins. Help is answered even beside
  // a valid option or a stray argument, in either order.
  const Row rows[] = {
      {{"--version"}, false, "the version line"},
      {{"--version", "--help"}, false, "the first of the two answers"},
      {{"--check", "--help"}, true, "help beside an option"},
      {{"-h", "extra"}, true, "help before an argument that is not an option"},
      {{"extra", "--help"}, true, "help wins over an argument that is not an option"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(joined(row.arguments) + ": " + row.reason);
    const Parsed parsed = parse(row.arguments);
    EXPECT_TRUE(parsed.line.answered);
    EXPECT_EQ(parsed.line.status, 0);
    EXPECT_EQ(parsed.err, "");
    if (row.help) {
      // On an output shorter than help_start, substr returns the whole output, so the comparison
      // fails rather than throwing.
      EXPECT_EQ(parsed.out.substr(0, help_start.size()), help_start);
    } else {
      EXPECT_EQ(parsed.out, version);
    }
  }
}

// Every other line is one usage line on standard error with status 2.
TEST(CommandLine, RefusedLinesGetOneUsageLine) {
  struct Row {
    std::vector<std::string> arguments;
    std::string message;
    const char* reason;
  };
  // Each row gives the arguments, the exact message between the "qsmrefine: " prefix and the help
  // pointer, and the reason.
  const Row rows[] = {
      {{"--check=false"}, "check was given a disallowed flag override", "a flag takes no value"},
      {{"--version=false"}, "version was given a disallowed flag override", "nor does --version"},
      {{"--names="}, "--names: 1 required FILE missing", "an empty value with nothing after it"},
      {{"--names", "a", "--names", "b"}, "--names: At Most 1 required but received 2", "one names file"},
      {{"--", "a.csv", "extra"}, "The following arguments were not expected: extra --", "one INPUT after --"},
      {{"a.csv", "b.csv"}, "The following argument was not expected: b.csv", "one INPUT"},
      {{"--report", "r.txt"}, "--report needs INPUT", "the report is named only beside INPUT"},
      {{"--index", "c.txt", "--csv"}, "--index needs INPUT", "so is the index file"},
      {{"--title", "T"}, "--title needs INPUT", "the label run's title comes from its file"},
      {{"--triangle", "upper"}, "--triangle needs INPUT", "a triangle of a square INPUT"},
      {{"--decimal=comma"}, "--decimal needs INPUT", "the mark of a CSV INPUT"},
      {{"a.csv", "--triangle", "left"}, "--triangle: left is neither upper nor lower", "two triangles only"},
      {{"a.csv", "--decimal", ","}, "--decimal: , is neither point nor comma", "the mark by its name"},
      {{"--no-wait=1"}, "no-wait was given a disallowed flag override", "--no-wait takes no value"},
      {{"--to-pairs"}, "--to-pairs: 1 required FILE missing", "--to-pairs names its file"},
      {{"--CSV"}, "The following argument was not expected: --CSV", "options are lower case"},
      {{"-c"}, "The following argument was not expected: -c", "no short form but -h"},
      {{"in.csv", "bad\x1b[2Jname"},
       "The following argument was not expected: bad\\x1B[2Jname",
       "a control character shown"},
  };
  const std::string end(platform::text_line_end());
  for (const Row& row : rows) {
    SCOPED_TRACE(joined(row.arguments) + ": " + row.reason);
    const Parsed parsed = parse(row.arguments);
    EXPECT_TRUE(parsed.line.answered);
    // Checking both the named constant and the literal 2 pins the status, so changing the constant
    // also fails the test.
    EXPECT_EQ(parsed.line.status, cli::usage_status);
    EXPECT_EQ(parsed.line.status, 2);
    EXPECT_EQ(parsed.out, "");
    // Standard error gets the full line: prefix, message, help pointer, one line end. Standard
    // output must stay empty.
    EXPECT_EQ(parsed.err, "qsmrefine: " + row.message + " (see qsmrefine --help)" + end);
  }
}

}  // namespace
