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
// arguments are more than that: flags --check, --csv, --npy, --html (a value after
// "=" is the parser's affair: if it takes it, the flag is set), --names FILE
// or --names=FILE (an empty value after "=" takes the next argument), and an
// optional "--" ending the options, after which no argument may follow.
std::optional<driver::RunOptions> grammar(const std::vector<std::string>& arguments) {
  driver::RunOptions options;
  const auto is_option = [](std::string_view argument, std::string_view name) {
    return argument.starts_with(name) && (argument.size() == name.size() || argument[name.size()] == '=');
  };
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (argument == "--") {
      if (i + 1 != arguments.size()) return std::nullopt;
    } else if (is_option(argument, "--check")) {
      options.check = true;
    } else if (is_option(argument, "--csv")) {
      options.csv = true;
    } else if (is_option(argument, "--npy")) {
      options.npy = true;
    } else if (is_option(argument, "--html")) {
      options.html = &summary::write_page;
    } else if (is_option(argument, "--names")) {
      constexpr std::string_view with_value = "--names=";
      const std::string_view value = std::string_view(argument).substr(std::min(argument.size(), with_value.size()));
      if (!value.empty()) {
        options.names_file = std::string(value);
      } else if (i + 1 < arguments.size()) {
        options.names_file = arguments[++i];
      } else {
        return std::nullopt;
      }
    } else {
      return std::nullopt;
    }
  }
  return options;
}

bool same_options(const driver::RunOptions& a, const driver::RunOptions& b) {
  return a.check == b.check && a.csv == b.csv && a.npy == b.npy && a.html == b.html && a.names_file == b.names_file;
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
    const std::optional<driver::RunOptions> expected = grammar(arguments);
    check(expected.has_value(), "arguments beyond the command line's grammar were taken");
    check(same_options(got.options, *expected), "the options differ from what the arguments give");
  }
  return 0;
}
