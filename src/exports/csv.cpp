// CSV tables of a run's results: RFC 4180 fields, shortest round-trip values, CR LF rows.
#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "exports/exports.hpp"
#include "exports/square_row.hpp"
#include "textio/shortest.hpp"

namespace exports {
namespace {

constexpr std::string_view line_end = "\r\n";

// A name is written exactly as given, and quoted (RFC 4180: inside double
// quotes, each double quote doubled) when a reader would otherwise misread it:
// - a comma, a double quote or a line break, which RFC 4180 requires;
// - a blank at either end, which some readers strip from unquoted fields;
// - the empty name, so that its field is visibly there;
// - a first character '=', '+', '-' or '@', which spreadsheets take for the
//   start of a formula. Quotes keep the name text where the importer treats
//   quoted fields as text (LibreOffice's "format quoted field as text"); Excel
//   evaluates quoted fields too. The usual guard, a leading apostrophe, would
//   change the name that pandas and R read, so no name is ever altered.
// A name that looks like a number is left alone: pandas and R keep it as a
// label in the header, and quoting would not stop either from converting it.
bool needs_quotes(std::string_view name) {
  if (name.empty()) return true;
  if (name.find_first_of(",\"\r\n") != std::string_view::npos) return true;
  if (name.front() == ' ' || name.back() == ' ') return true;
  return std::string_view("=+-@").find(name.front()) != std::string_view::npos;
}

void append_name(std::string& line, std::string_view name) {
  if (!needs_quotes(name)) {
    line += name;
    return;
  }
  line += '"';
  for (const char c : name) {
    if (c == '"') line += '"';
    line += c;
  }
  line += '"';
}

void append_value(std::string& line, double x) {
  char text[textio::max_shortest_text];
  line.append(text, textio::format_shortest(x, text));
}

// Room for one row: a name is rarely longer than a value's text.
std::size_t row_capacity(std::int32_t n) {
  return (static_cast<std::size_t>(n) + 1) * (textio::max_shortest_text + 1) + line_end.size();
}

}  // namespace

void write_matrix_csv(textio::RecordSink& sink, std::span<const std::string> names, std::int32_t n,
                      std::span<const double> packed) {
  std::string line;
  line.reserve(row_capacity(n));
  // The header's first cell, above the names column, stays empty.
  for (const std::string& name : names) {
    line += ',';
    append_name(line, name);
  }
  line += line_end;
  sink.put(line);

  std::vector<double> row;
  for (std::int32_t i_1based = 1; i_1based <= n; ++i_1based) {
    square_row(packed, n, i_1based, row);
    line.clear();
    append_name(line, names[static_cast<std::size_t>(i_1based - 1)]);
    for (const double x : row) {
      line += ',';
      append_value(line, x);
    }
    line += line_end;
    sink.put(line);
  }
}

void write_eigenvalues_csv(textio::RecordSink& sink, std::span<const double> eigenvalues) {
  sink.put("index,eigenvalue\r\n");
  std::string line;
  std::size_t index_1based = 0;
  for (const double x : eigenvalues) {
    char digits[24];
    const std::to_chars_result index = std::to_chars(digits, digits + sizeof digits, ++index_1based);
    line.assign(digits, index.ptr);
    line += ',';
    append_value(line, x);
    line += line_end;
    sink.put(line);
  }
}

}  // namespace exports
