// Fuzz target of the command line: any argument vector, parsed into an answer or a run's options.
//
// Input layout: the arguments after the program name, each ended by a zero
// byte; the bytes after the last zero byte, when there are any, are one more.
// Every vector ends in exactly one of three ways: help or version on standard
// output with status 0; one usage line on standard error with status 2; or
// nothing written and options that the arguments give, as a plain grammar of
// the command line reads them.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "cli/command_line.hpp"
#include "harness.hpp"
#include "platform/console.hpp"
#include "summary/page.hpp"
#include "support/capture.hpp"

#ifndef QSM_VERSION
#error "QSM_VERSION must come from the build (the project version)"
#endif

namespace {

using fuzzharness::check;

constexpr std::string_view program = "qsmrefine";
constexpr std::size_t most_arguments = 64;

std::vector<std::string> arguments_of(std::string_view input) {
  std::vector<std::string> arguments;
  while (!input.empty()) {
    const std::size_t zero = input.find('\0');
    arguments.emplace_back(input.substr(0, zero));
    input.remove_prefix(zero == std::string_view::npos ? input.size() : zero + 1);
  }
  return arguments;
}

// The options as the documented command line gives them, or nothing when the
// arguments are more than that: flags --check, --csv, --npy, --html, --no-wait
// (a value after "=" is the parser's affair: if it takes it, the flag is set);
// options with a value, --names, --report, --index, --title, --triangle
// (upper or lower), --decimal (point or comma) and --to-pairs, as "--name
// VALUE" or "--name=VALUE" (an empty value after "=" takes the next argument);
// at most one INPUT, which --report, --index, --title, --triangle and
// --decimal need; and an optional "--", after which the one argument left may
// only be the INPUT. An argument that begins with "-" and is no option may be
// the INPUT when the parser takes it for one (a negative number, "-"): which
// of those read as options is the parser's affair.
std::optional<driver::RunOptions> grammar(const std::vector<std::string>& arguments, const driver::RunOptions& got) {
  driver::RunOptions options;
  const auto is_option = [](std::string_view argument, std::string_view name) {
    return argument.starts_with(name) && (argument.size() == name.size() || argument[name.size()] == '=');
  };
  const auto take_input = [&](const std::string& argument) {
    if (options.input_file) return false;
    options.input_file = argument;
    return true;
  };
  bool needs_input = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    // The value of an option with one: after "=", else the next argument.
    const auto value_of = [&](std::string_view name) -> std::optional<std::string> {
      const std::string_view value = std::string_view(argument).substr(std::min(argument.size(), name.size() + 1));
      if (!value.empty()) return std::string(value);
      if (i + 1 < arguments.size()) return arguments[++i];
      return std::nullopt;
    };
    if (argument == "--") {
      if (i + 2 < arguments.size()) return std::nullopt;
      if (i + 1 < arguments.size() && !take_input(arguments[i + 1])) return std::nullopt;
      break;
    } else if (is_option(argument, "--check")) {
      options.check = true;
    } else if (is_option(argument, "--csv")) {
      options.csv = true;
    } else if (is_option(argument, "--npy")) {
      options.npy = true;
    } else if (is_option(argument, "--html")) {
      options.html = &summary::write_page;
    } else if (is_option(argument, "--no-wait")) {
      options.no_wait = true;
    } else {
      std::optional<std::string>* valued = nullptr;
      std::string_view name;
      for (const auto& [option, field, needs] :
           {std::tuple{"--names", &options.names_file, false}, std::tuple{"--report", &options.report_file, true},
            std::tuple{"--index", &options.index_file, true}, std::tuple{"--title", &options.title, true},
            std::tuple{"--to-pairs", &options.to_pairs, false}}) {
        if (is_option(argument, option)) {
          valued = field;
          name = option;
          needs_input = needs_input || needs;
        }
      }
      if (valued != nullptr) {
        *valued = value_of(name);
        if (!*valued) return std::nullopt;
      } else if (is_option(argument, "--triangle")) {
        const std::optional<std::string> value = value_of("--triangle");
        if (value != "upper" && value != "lower") return std::nullopt;
        options.triangle = *value == "upper" ? driver::Triangle::upper : driver::Triangle::lower;
        needs_input = true;
      } else if (is_option(argument, "--decimal")) {
        const std::optional<std::string> value = value_of("--decimal");
        if (value != "point" && value != "comma") return std::nullopt;
        options.decimal = *value == "point" ? driver::DecimalMark::point : driver::DecimalMark::comma;
        needs_input = true;
      } else if (argument.starts_with("-") && got.input_file != argument) {
        return std::nullopt;
      } else if (!take_input(argument)) {
        return std::nullopt;
      }
    }
  }
  if (needs_input && !options.input_file) return std::nullopt;
  return options;
}

bool same_options(const driver::RunOptions& a, const driver::RunOptions& b) {
  return a.check == b.check && a.csv == b.csv && a.npy == b.npy && a.html == b.html && a.names_file == b.names_file &&
         a.input_file == b.input_file && a.report_file == b.report_file && a.index_file == b.index_file &&
         a.title == b.title && a.triangle == b.triangle && a.decimal == b.decimal && a.to_pairs == b.to_pairs &&
         a.no_wait == b.no_wait;
}

bool any_argument(const std::vector<std::string>& arguments, bool (*wanted)(std::string_view)) {
  return std::any_of(arguments.begin(), arguments.end(), [&](const std::string& a) { return wanted(a); });
}

void check_help_or_version(const std::string& out, const std::vector<std::string>& arguments) {
  const std::string_view line_end = platform::text_line_end();
  const std::string version_line = std::string(program) + " " + QSM_VERSION + std::string(line_end);
  if (out == version_line) {
    // A group of short flags passes its rest on as a long option: "-h-version"
    // is "-h --version".
    check(
        any_argument(arguments, [](std::string_view a) { return a.starts_with("-") && a.find("-version") != a.npos; }),
        "the version without --version");
    return;
  }
  check(out.starts_with("Refines a quantum similarity matrix"), "status 0 with neither the help nor the version");
  check(out.ends_with(line_end), "the help does not end with a line end");
  // Every line end is the system's own; a CR of another convention shows.
  check(line_end == "\r\n" || out.find('\r') == std::string::npos, "a CR in the help");
  for (const std::string_view option : {"--help", "--version", "--names FILE", "--check", "--csv", "--npy", "--html"}) {
    check(out.find(option) != std::string::npos, "the help leaves out an option");
  }
  // --help, -h, or a group of short flags that holds h.
  check(any_argument(arguments, [](std::string_view a) { return a.starts_with("-") && a.find('h') != a.npos; }),
        "the help without --help or -h");
}

void check_usage_error(const std::string& err) {
  const std::string_view line_end = platform::text_line_end();
  const std::string start = std::string(program) + ": ";
  const std::string end = " (see " + std::string(program) + " --help)" + std::string(line_end);
  check(err.starts_with(start) && err.ends_with(end) && err.size() > start.size() + end.size(),
        "a usage error not of the form \"qsmrefine: ... (see qsmrefine --help)\"");
  const std::string_view message(err.data() + start.size(), err.size() - start.size() - end.size());
  // An argument shown in the message brings its own bytes; a CR or LF among
  // them would break the one line a script or a log reads.
  check(message.find_first_of("\r\n") == std::string_view::npos, "a usage error of more than one line");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::string> arguments = arguments_of(std::string_view(reinterpret_cast<const char*>(data), size));
  if (arguments.size() > most_arguments) return -1;
  std::vector<const char*> argv{program.data()};
  for (const std::string& argument : arguments) argv.push_back(argument.c_str());
  argv.push_back(nullptr);

  testsupport::Capture console;
  const cli::CommandLine got = cli::parse_command_line(static_cast<int>(argv.size() - 1), argv.data());
  if (got.answered && got.status == 0) {
    check(console.err.empty(), "help or version with text on standard error");
    check_help_or_version(console.out, arguments);
  } else if (got.answered) {
    check(got.status == cli::usage_status, "an answer with a status other than 0 and 2");
    check(console.out.empty(), "a usage error with text on standard output");
    check_usage_error(console.err);
  } else {
    check(got.status == 0 && console.out.empty() && console.err.empty(), "options parsed with text or a status");
    const std::optional<driver::RunOptions> expected = grammar(arguments, got.options);
    check(expected.has_value(), "arguments beyond the command line's grammar were taken");
    check(same_options(got.options, *expected), "the options differ from what the arguments give");
  }
  return 0;
}
