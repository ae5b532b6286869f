// Parsing the command line with CLI11.
#include "cli/command_line.hpp"

#include <optional>
#include <string>
#include <string_view>

#include <CLI/CLI.hpp>

#include "diagnostics/runfail.hpp"
#include "diagnostics/visible.hpp"
#include "platform/console.hpp"
#include "summary/page.hpp"

#ifndef QSM_VERSION
#error "QSM_VERSION must come from the build (the project version)"
#endif

namespace cli {
namespace {

// The app's name, the first word of the version line and the prefix of every usage error.
constexpr std::string_view program = "qsmrefine";

// Text with "\n" line ends, written in the system's own line ends.
void write_text(std::string_view text, bool to_error) {
  // Each "\n" becomes platform::text_line_end(), so "a\nb" on a system that ends lines with CR LF
  // is written as "a\r\nb".
  std::string out;
  for (const char c : text) {
    if (c == '\n') {
      out += platform::text_line_end();
    } else {
      out += c;
    }
  }
  if (to_error) {
    platform::write_stderr(out);
  } else {
    platform::write_stdout(out);
  }
}

// Help and version are the answer itself: when standard output did not take
// them, the answer failed, and standard error says why, as the program's
// diagnostic of a failed write names a file.
int answer_status() {
  // Asked after help or version was written, so a failed write to standard output shows here.
  const platform::FileResult failure = platform::stdout_failure();
  if (!failure.failed()) return 0;
  write_text(
      diagnostics::io_file_line(diagnostics::standard_output_name, failure.operation, failure.code, failure.reason) +
          "\n",
      true);
  // The status is the level of a failed file operation, 12 for io_file in the catalogue, instead
  // of 0.
  return diagnostics::diagnostic_level(diagnostics::Diag::io_file);
}

// The help is read at a terminal of 80 columns: the texts are broken by hand.
constexpr std::string_view description =
    "Refines a quantum similarity matrix by elementary Jacobi rotations, lists the\n"
    "eigenvalues of the refined matrix and writes its similarity index matrix.\n"
    "\n"
    "With INPUT (qsmrefine benzenes.csv) the matrix comes from that file, a square\n"
    "CSV table, a NumPy .npy array or a classic matrix file, and the outputs are\n"
    "named after it: benzenes_R.txt (the report) and benzenes_C.txt (the index\n"
    "matrix).\n"
    "\n"
    "Without INPUT the files are named by the five labels of Labelstaff_6.txt in\n"
    "the current folder: label 1 + label 3 + label 2 + .txt is the input matrix\n"
    "file; labels 4 and 5 in place of label 3 name the refinement report and the\n"
    "index matrix file. Without options a run is exactly that, and at a terminal\n"
    "it waits for Enter before it ends.\n";

// Printed after the options in the help.
constexpr std::string_view footer =
    "Exports (--csv, --npy) are written beside the report and the index file:\n"
    "QSM_R_A.csv, QSM_C_A.csv and QSM_R_A_eigenvalues.csv for the labels QSM_, _A,\n"
    "Z, R, C, and the same names with .npy. The summary page (--html) is\n"
    "QSM_R_A.html.\n"
    "\n"
    "Exit status: 0 after success; 2 for a command line that cannot be understood;\n"
    "4, 8 or 12 after a diagnostic on standard error.";

// A command line that cannot be understood: one line on standard error,
// whatever the arguments hold (control characters would break it or act on
// the terminal).
CommandLine refused(std::string_view what) {
  // CLI11 messages can end in a newline or blanks; they are trimmed so the line ends once, and
  // visible escapes any control characters the arguments brought in.
  std::string line = std::string(program) + ": " + std::string(what);
  while (!line.empty() && (line.back() == '\n' || line.back() == ' ')) line.pop_back();
  write_text(diagnostics::visible(line) + " (see " + std::string(program) + " --help)\n", true);
  CommandLine result;
  // answered with usage_status (2) tells the caller to exit with that status and start no run.
  result.answered = true;
  result.status = usage_status;
  return result;
}

}  // namespace

CommandLine parse_command_line(int argc, const char* const* argv) {
  CommandLine result;
  CLI::App app{std::string(description), std::string(program)};
  app.footer(std::string(footer));
  // No flag takes a value: "--version=false" would otherwise start a run.
  app.set_version_flag("--version", std::string(program) + " " + QSM_VERSION, "Print the version and exit")
      ->disable_flag_override();
  app.set_help_flag("-h,--help", "Print this help and exit")->disable_flag_override();
  // Keeps the column of option names at 20 characters, the width the hand-broken texts are laid
  // out for.
  app.get_formatter()->column_width(20);
  driver::RunOptions& options = result.options;
  // Values are read into locals and copied into options only when their option was given, so an
  // absent option leaves its std::optional empty rather than holding an empty string.
  std::string names_file;
  app.add_option("--names", names_file,
                 "Molecule names, one a line (UTF-8), exactly N\n"
                 "of them; without it they are numbered 1 to N")
      ->type_name("FILE");
  app.add_flag("--check", options.check,
               "Read the input as a run would, write no file,\n"
               "and say what the run would compute and what\n"
               "looks wrong")
      ->disable_flag_override();
  app.add_flag("--csv", options.csv,
               "Also write R and C as square CSV tables with\n"
               "the names, and the eigenvalues as CSV")
      ->disable_flag_override();
  app.add_flag("--npy", options.npy, "The same exports as NumPy .npy files")->disable_flag_override();
  // Only a flag here; it becomes the page writer in options.html after the command line is
  // accepted.
  bool html = false;
  app.add_flag("--html", html,
               "Also write a summary page that a browser opens\n"
               "offline: the spectrum before and after the\n"
               "refinement, a clustered heatmap of the index\n"
               "matrix, a map of the molecules, the extreme pairs")
      ->disable_flag_override();
  std::string input_file;
  // The Option pointer is kept so the checks below can ask whether INPUT was given.
  CLI::Option* input = app.add_option("INPUT", input_file,
                                      "The input matrix: a square CSV table (.csv,\n"
                                      ".tsv), a NumPy .npy array or a classic matrix\n"
                                      "file. No label file is read; the outputs are\n"
                                      "named after it (data.csv: data_R.txt, data_C.txt)")
                           ->type_name("");
  std::string report_file;
  app.add_option("--report", report_file, "The refinement report's name, with INPUT")->type_name("FILE");
  std::string index_file;
  app.add_option("--index", index_file, "The index matrix file's name, with INPUT")->type_name("FILE");
  std::string title;
  app.add_option("--title", title,
                 "The title of the run, with INPUT (else a CSV's\n"
                 "or .npy's file name, a classic file's title)")
      ->type_name("TEXT");
  std::string triangle;
  app.add_option("--triangle", triangle,
                 "Take this triangle of a square INPUT that is\n"
                 "not symmetric")
      ->type_name("upper|lower");
  std::string decimal;
  app.add_option("--decimal", decimal,
                 "The decimal mark of a CSV INPUT, when its\n"
                 "numbers leave it open")
      ->type_name("point|comma");
  std::string to_pairs;
  app.add_option("--to-pairs", to_pairs,
                 "Write the input as a classic matrix file (title,\n"
                 "N and M, one pair a line, values exact) and end")
      ->type_name("FILE");
  app.add_flag("--no-wait", options.no_wait,
               "Never wait for Enter at the end of a run, even\n"
               "at a terminal (the prompts are still written)")
      ->disable_flag_override();
  // CLI11 reports an answered or refused command line by an exception; it is
  // turned into the answer right here, at the library's edge, so no other code
  // sees it.
  try {
    // CLI11 reports help, version and every refused command line by throwing, handled below.
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    write_text(app.help(), false);
    result.answered = true;
    result.status = answer_status();
    return result;
  } catch (const CLI::CallForVersion& version) {
    write_text(std::string(version.what()) + "\n", false);
    result.answered = true;
    result.status = answer_status();
    return result;
  } catch (const CLI::ParseError& error) {
    // Any other parse error, such as an unknown option or a missing value, becomes one usage line
    // and status 2.
    return refused(error.what());
  }
  // The options that shape an input named on the command line mean nothing
  // without one.
  for (const char* name : {"--report", "--index", "--title", "--triangle", "--decimal"}) {
    // For example, --title X without INPUT is refused as "--title needs INPUT"; --names and
    // --to-pairs are not in the list and work without it.
    if (app.count(name) > 0 && input->count() == 0) return refused(std::string(name) + " needs INPUT");
  }
  // CLI11 takes any text as the value, so it is checked here: "--triangle both" is refused as
  // "--triangle: both is neither upper nor lower".
  if (app.count("--triangle") > 0 && triangle != "upper" && triangle != "lower") {
    return refused("--triangle: " + triangle + " is neither upper nor lower");
  }
  if (app.count("--decimal") > 0 && decimal != "point" && decimal != "comma") {
    return refused("--decimal: " + decimal + " is neither point nor comma");
  }
  if (app.count("--names") > 0) options.names_file = names_file;
  // Copies value into option only when name was counted, so "--report" given as an empty string
  // still yields an engaged optional.
  const auto given = [&](const char* name, std::optional<std::string>& option, const std::string& value) {
    if (app.count(name) > 0) option = value;
  };
  given("INPUT", options.input_file, input_file);
  given("--report", options.report_file, report_file);
  given("--index", options.index_file, index_file);
  given("--title", options.title, title);
  given("--to-pairs", options.to_pairs, to_pairs);
  // An absent option leaves triangle empty and the option unset, and the check above lets only
  // upper or lower through.
  if (triangle == "upper") options.triangle = driver::Triangle::upper;
  if (triangle == "lower") options.triangle = driver::Triangle::lower;
  if (decimal == "point") options.decimal = driver::DecimalMark::point;
  if (decimal == "comma") options.decimal = driver::DecimalMark::comma;
  if (html) options.html = &summary::write_page;
  // answered stays false here: the caller goes on to a run with options.
  return result;
}

}  // namespace cli
