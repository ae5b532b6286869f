// Reading a square CSV table: RFC 4180 fields, the layout detected from the first rows, values streamed row by row.
#include "textio/square_csv.hpp"

#include <array>
#include <charconv>
#include <limits>
#include <optional>
#include <span>
#include <unordered_map>

#include "diagnostics/runfail.hpp"
#include "textio/records.hpp"
#include "textio/utf8.hpp"

namespace textio {
namespace {

// One field of the table and where it stands; line is the line its row began on, not the line of
// the field itself, so a quoted field that spans lines is reported at its row's first line.
struct Cell {
  std::string text;
  bool quoted = false;
  std::uint64_t line = 0;
  std::uint64_t column = 0;  // 1-based cell number in its row
};

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Lowers ASCII letters only; any other byte, including every byte of a multi-byte UTF-8 character,
// passes unchanged.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Only text is lowered, so word must be given in lower case: "INF" matches "inf", but nothing
// matches "Inf".
bool equal_ignoring_case(std::string_view text, std::string_view word) {
  if (text.size() != word.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (lower(text[i]) != word[i]) return false;
  }
  return true;
}

// Only blanks are trimmed; a tab stays part of the field.
std::string_view trimmed(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

// Wraps a text in backquotes for a message and keeps its first 40 characters, so a 50-character
// text shows as its first 40 followed by "...".
std::string quoted_text(std::string_view text) {
  constexpr std::size_t shown = 40;
  if (text.size() <= shown) return "`" + std::string(text) + "`";
  return "`" + std::string(text.substr(0, shown)) + "...`";
}

enum class Number { ok, not_number, out_of_range };

// A number as a cell holds one: a sign, digits with at most one decimal mark
// (the mark given: '.' or ','), an exponent after e or E; or Inf, Infinity
// and NaN in any letter case, with a sign. mark_used is the mark the text
// holds (0 for none). The value is the nearest double (std::from_chars).
Number parse_number(std::string_view cell, char mark, double& x, char& mark_used, std::string& scratch) {
  const std::string_view text = trimmed(cell);
  mark_used = 0;
  std::size_t at = 0;
  bool negative = false;
  // The sign is read before the words, so "-inf" and "+NaN" both count.
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
    negative = text[at] == '-';
    ++at;
  }
  const std::string_view word = text.substr(at);
  if (equal_ignoring_case(word, "inf") || equal_ignoring_case(word, "infinity")) {
    x = negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    return Number::ok;
  }
  if (equal_ignoring_case(word, "nan")) {
    x = negative ? -std::numeric_limits<double>::quiet_NaN() : std::numeric_limits<double>::quiet_NaN();
    return Number::ok;
  }
  // scratch is rebuilt in the form std::from_chars takes: the mark always becomes '.', and only a
  // '-' is copied, since from_chars takes no leading '+'.
  scratch.clear();
  if (negative) scratch += '-';
  std::size_t digits = 0;
  // digits counts the digits before and after the mark together, so ".5" and "5." are numbers but
  // "." alone is not.
  for (; at < text.size() && is_digit(text[at]); ++at, ++digits) scratch += text[at];
  if (at < text.size() && (text[at] == '.' || text[at] == ',')) {
    // With mark 0 either mark is taken and mark_used tells which one; with mark '.', the text
    // "1,5" is no number, and with mark ',' it becomes "1.5".
    if (text[at] != mark && mark != 0) return Number::not_number;
    mark_used = text[at];
    scratch += '.';
    ++at;
    for (; at < text.size() && is_digit(text[at]); ++at, ++digits) scratch += text[at];
  }
  if (digits == 0) return Number::not_number;
  if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
    scratch += 'e';
    ++at;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) scratch += text[at++];
    std::size_t exponent = 0;
    for (; at < text.size() && is_digit(text[at]); ++at, ++exponent) scratch += text[at];
    // An exponent needs digits: "1e" and "1e+" are no numbers.
    if (exponent == 0) return Number::not_number;
  }
  if (at != text.size()) return Number::not_number;
  const char* const end = scratch.data() + scratch.size();
  const auto [ptr, ec] = std::from_chars(scratch.data(), end, x, std::chars_format::general);
  // A number that from_chars rejects as out of range, such as "1e400", is reported apart from text
  // that is no number at all.
  if (ec == std::errc::result_out_of_range) return Number::out_of_range;
  return ec == std::errc() && ptr == end ? Number::ok : Number::not_number;
}

std::string mark_words(char mark) { return mark == ',' ? "a decimal comma" : "a decimal point"; }

class CsvReader {
 public:
  CsvReader(ByteSource& source, std::string_view file, const CsvSettings& settings, SquareValues& values)
      : source_(source), file_(file), settings_(settings), values_(values) {
    square_.layout.decimal = settings.decimal;
    square_.layout.decimal_given = settings.decimal != 0;
  }

  // The separator must be known before the first feed, because feed compares every byte with it;
  // the bytes of the first line are therefore read ahead, then fed, and the rest of the source
  // follows in chunks.
  CsvSquare read() {
    std::string first = first_line();
    square_.layout.separator = separator_of(first);
    // bytes views first, so first is cleared only after it has been fed.
    std::string_view bytes = first;
    // The byte-order mark is dropped from the fields only; separator_of has already seen it, and
    // none of its bytes is a separator.
    if (bytes.starts_with(byte_order_mark)) bytes.remove_prefix(byte_order_mark.size());
    feed(bytes);
    first.clear();
    std::array<char, 1 << 16> chunk{};
    for (std::size_t got = 0; (got = source_.read_some(chunk)) > 0;) feed(std::string_view(chunk.data(), got));
    finish();
    return std::move(square_);
  }

 private:
  // The bytes up to and including the first line end outside quotes (or all
  // of a file that has none): the separator is decided on the first line.
  std::string first_line() {
    std::string bytes;
    std::array<char, 1 << 16> chunk{};
    bool in_quotes = false;
    std::size_t scanned = 0;
    for (;;) {
      // scanned carries over between reads, so each byte is looked at once and the quote state
      // goes on across chunk boundaries.
      for (; scanned < bytes.size(); ++scanned) {
        if (bytes[scanned] == '"') in_quotes = !in_quotes;
        if (bytes[scanned] == '\n' && !in_quotes) return bytes;
      }
      const std::size_t got = source_.read_some(chunk);
      // At end of file the bytes read so far are returned; they may be empty.
      if (got == 0) return bytes;
      bytes.append(chunk.data(), got);
    }
  }

  // A semicolon outside quotes decides at once; a tab counts only if the line holds no semicolon.
  // "a\tb;c" gives ';', "a\tb,c" gives a tab, and anything else gives a comma.
  static char separator_of(std::string_view line) {
    bool in_quotes = false;
    bool tab = false;
    for (const char c : line) {
      if (c == '"') in_quotes = !in_quotes;
      if (in_quotes) continue;
      if (c == '\n') break;  // the bytes read may run past the first line
      if (c == ';') return ';';
      if (c == '\t') tab = true;
    }
    return tab ? '\t' : ',';
  }

  // Never returns: the callers go on as if the failing case cannot occur, for example after the
  // switch in value_cell.
  [[noreturn]] void fail_at(std::uint64_t line, std::uint64_t column, const std::string& problem) const {
    diagnostics::FailInfo info;
    info.line = static_cast<long long>(line);
    info.column = static_cast<long long>(column);
    info.problem = problem;
    diagnostics::runfail(diagnostics::Diag::input_invalid, diagnostics::FileRef::named(file_), info);
  }

  // For a fault of the file as a whole, with no line or column.
  [[noreturn]] void fail_whole(const std::string& problem) const {
    diagnostics::FailInfo info;
    info.problem = problem;
    diagnostics::runfail(diagnostics::Diag::input_unusable, diagnostics::FileRef::named(file_), info);
  }

  // The character state machine of RFC 4180 fields.
  void feed(std::string_view bytes) {
    for (const char c : bytes) {
      // column_ + 1 is the number of the cell being read in its row.
      if (c == '\0') fail_at(line_, column_ + 1, "a zero byte: the file is not text");
      // Outside quotes a CR must be followed by LF; inside quotes it is kept as part of the cell.
      if (pending_cr_ && c != '\n') fail_at(line_, column_ + 1, "a carriage return that does not end the line");
      pending_cr_ = false;
      if (in_quotes_) {
        // After a quote inside a quoted cell, a second quote stands for one quote character; any
        // other byte closes the cell and is then handled below as a byte outside quotes, so a
        // separator or line end directly after the closing quote ends the cell.
        if (quote_seen_) {
          quote_seen_ = false;
          if (c == '"') {
            cell_.text += '"';
            continue;
          }
          in_quotes_ = false;
          closed_ = true;
        } else {
          if (c == '"') {
            quote_seen_ = true;
          } else {
            // Line ends inside a quoted cell are counted, so later places still name physical
            // lines.
            if (c == '\n') ++line_;
            cell_.text += c;
          }
          continue;
        }
      }
      if (c == square_.layout.separator) {
        end_cell(false);
      } else if (c == '\n') {
        end_cell(true);
        // line_ is counted only after end_cell, which sets the next row's line to line_ + 1.
        ++line_;
      } else if (c == '\r') {
        pending_cr_ = true;
      } else if (closed_) {
        // Only blanks may follow a closing quote, and they are dropped.
        if (c != ' ') fail_at(cell_.line, cell_.column, "characters after the closing double quote of the cell");
      } else if (c == '"') {
        // A quote may open a cell only after blanks; those blanks are discarded with the text.
        if (!trimmed(cell_.text).empty()) {
          fail_at(cell_.line, cell_.column, "a double quote inside a cell that does not begin with one");
        }
        cell_.text.clear();
        cell_.quoted = true;
        in_quotes_ = true;
      } else {
        cell_.text += c;
      }
    }
  }

  void finish() {
    // A file that ends right after a closing quote leaves quote_seen_ set; that quote closes the
    // cell.
    if (quote_seen_) {
      in_quotes_ = false;
      closed_ = true;
    }
    if (in_quotes_) fail_at(cell_.line, cell_.column, "a quoted cell that is never closed");
    // A last line without a line end is still a row; after a final LF, column_ is 0 and the cell
    // is empty, so no extra row is made.
    if (column_ > 0 || !cell_.text.empty() || cell_.quoted) end_cell(true);
    // With fewer than two rows, the layout was never decided by end_row, so it is decided here.
    if (!decided_) decide();
    const std::int64_t n = order_;
    // Rows beyond the order fail in value_cell as they come, so only a short count is checked at
    // the end.
    if (row_ < n) {
      fail_whole("the file ends after " + std::to_string(row_) + (row_ == 1 ? " row" : " rows") +
                 " of values, but its rows hold " + std::to_string(n) + " values each: a square matrix needs " +
                 std::to_string(n) + " rows");
    }
  }

  void end_cell(bool row_ends) {
    cell_.line = cell_line_;
    cell_.column = ++column_;
    // A line that holds nothing (or blanks only) is no row.
    const bool empty_line = row_ends && column_ == 1 && !cell_.quoted && trimmed(cell_.text).empty();
    if (!empty_line) take_cell(std::move(cell_));
    cell_ = Cell{};
    closed_ = false;
    if (row_ends) {
      // cells is column_, the number of cells the row held.
      if (!empty_line) end_row(cell_line_, column_);
      column_ = 0;
      cell_line_ = line_ + 1;
    }
    // The place of the next cell is set now, so that feed and finish can name it if it fails.
    cell_.line = cell_line_;
    cell_.column = column_ + 1;
  }

  // The first two rows are held until the layout is decided; later cells go
  // straight to the matrix.
  void take_cell(Cell cell) {
    if (!decided_) {
      // end_cell has already counted this cell, so column_ == 1 means it is the first cell of a
      // new row.
      if (column_ == 1) first_rows_.emplace_back();
      first_rows_.back().push_back(std::move(cell));
      return;
    }
    value_cell(cell);
  }

  void end_row(std::uint64_t line, std::uint64_t cells) {
    if (!decided_) {
      // The layout is decided once the second row is complete; until then rows are only held.
      if (first_rows_.size() < 2) return;
      decide();
      return;
    }
    // A short row fails here; a long row fails in value_cell at its first extra cell.
    if (cells < width_) {
      fail_at(line, cells + 1,
              "the row has " + std::to_string(cells) + " cells, the first row of values " + std::to_string(width_));
    }
    ++row_;
  }

  // Whether a cell can be a number of this file (any mark still possible).
  bool is_number(const Cell& cell) {
    double x = 0;
    char mark = 0;
    for (const char allowed : allowed_marks()) {
      if (allowed != 0 && parse_number(cell.text, allowed, x, mark, scratch_) != Number::not_number) return true;
    }
    return false;
  }

  // The 0 entry means "no second mark" and is skipped. With a comma separator only '.' is tried;
  // with ';' or a tab both marks are tried.
  std::array<char, 2> allowed_marks() const {
    if (square_.layout.decimal != 0) return {square_.layout.decimal, 0};
    if (square_.layout.separator == ',') return {'.', 0};
    return {'.', ','};
  }

  void decide() {
    // Set first, because the held rows are replayed through value_cell and end_row, which take the
    // decided path.
    decided_ = true;
    if (first_rows_.empty()) fail_whole("it holds no rows, so the matrix would be of order 0");
    const std::vector<Cell>& first = first_rows_.front();
    // A first cell that is not a number may name the first row of values;
    // an empty one is the corner of a header over a column of names.
    bool header = trimmed(first.front().text).empty() || (first.size() == 1 && !is_number(first.front()));
    for (std::size_t i = 1; i < first.size(); ++i) header = header || !is_number(first[i]);
    square_.layout.header = header;
    if (header && first_rows_.size() < 2) {
      fail_whole("it holds a header row and no row of values, so the matrix would be of order 0");
    }
    const std::vector<Cell>& data = first_rows_[header ? 1 : 0];
    // For example, header ",a,b,c" over "a,1,2,3": the blank corner makes both a header and a
    // names column, width_ 4 and order 3.
    const bool names_column = (header && trimmed(first.front().text).empty()) || !is_number(data.front());
    square_.layout.names_column = names_column;
    width_ = data.size();
    order_ = static_cast<std::int64_t>(width_) - (names_column ? 1 : 0);
    if (order_ < 1) fail_at(data.front().line, 1, "the row holds a name and no values: a matrix of order 0");
    const auto n = static_cast<std::size_t>(order_);
    if (header) {
      const std::size_t cells = first.size();
      // With a names column, the header may carry the corner cell (n + 1 cells) or leave it out (n
      // cells).
      const bool fits = names_column ? (cells == n + 1 || cells == n) : cells == n;
      if (!fits) {
        fail_at(first.front().line, cells,
                "the header row has " + std::to_string(cells) + " cells, but the rows of values hold " +
                    std::to_string(n) + (n == 1 ? " value" : " values") + (names_column ? " after a name" : ""));
      }
      // The names are the last n cells, so a corner cell, if present, is skipped: 4 cells and n 3
      // start at cell 1.
      for (std::size_t i = cells - n; i < cells; ++i) take_name(first[i]);
    }
    // values_ is told the order before it receives any value.
    if (const std::string problem = values_.order(order_, ValueOrder::rows); !problem.empty())
      fail_at(data.front().line, 1, problem);
    // The held rows of values go through the same checks as later rows, and end_row counts them in
    // row_.
    for (std::size_t r = header ? 1 : 0; r < first_rows_.size(); ++r) {
      for (const Cell& cell : first_rows_[r]) value_cell(cell);
      end_row(first_rows_[r].front().line, first_rows_[r].size());
    }
    first_rows_.clear();
  }

  // A name of the header or of the first column, checked as a names file's.
  void check_name(const Cell& cell) {
    const std::string& name = cell.text;
    // Names are checked untrimmed, so blanks around a name are part of it.
    if (name.empty()) fail_at(cell.line, cell.column, "the name is empty");
    if (name.size() > settings_.max_name_bytes) {
      fail_at(cell.line, cell.column, "a name longer than " + std::to_string(settings_.max_name_bytes) + " bytes");
    }
    // A problem whose words begin with "bytes" gets the note that the file is not UTF-8 text.
    if (const std::string problem = name_character_problem(name); !problem.empty()) {
      fail_at(cell.line, cell.column, problem + (problem.starts_with("bytes") ? ": the file is not UTF-8 text" : ""));
    }
  }

  void take_name(const Cell& cell) {
    check_name(cell);
    // first_place_ maps a header name to its cell number; the same map keeps line numbers for row
    // names when there is no header, so each file uses it one way only.
    const auto [seen, added] = first_place_.try_emplace(cell.text, cell.column);
    if (!added) {
      fail_at(cell.line, cell.column,
              "the name " + quoted_text(cell.text) + " stands in column " + std::to_string(seen->second) + " already");
    }
    square_.names.push_back(cell.text);
  }

  void row_name(const Cell& cell) {
    check_name(cell);
    // row_ is counted in end_row after its cells, so here it is the 0-based index of the current
    // row.
    const auto r = static_cast<std::size_t>(row_);
    if (square_.layout.header) {
      // With a header, row names must repeat the column names in the same order and are not stored
      // again.
      if (cell.text != square_.names[r]) {
        fail_at(cell.line, cell.column,
                "the row's name " + quoted_text(cell.text) + " differs from " + quoted_text(square_.names[r]) +
                    ", the name of column " + std::to_string(r + 1) + " of values in the header row");
      }
      return;
    }
    const auto [seen, added] = first_place_.try_emplace(cell.text, cell.line);
    if (!added) {
      fail_at(cell.line, cell.column,
              "the name " + quoted_text(cell.text) + " stands on line " + std::to_string(seen->second) + " already");
    }
    square_.names.push_back(cell.text);
  }

  void value_cell(const Cell& cell) {
    // row_ reaches order_ only at a row past the last one that a square matrix allows.
    if (row_ >= order_) {
      fail_at(cell.line, 1,
              "a row beyond the " + std::to_string(order_) + " rows of values that the " + std::to_string(order_) +
                  " columns of values allow");
    }
    if (cell.column > width_) {
      fail_at(cell.line, cell.column,
              "the row has more cells than the " + std::to_string(width_) + " of the first row of values");
    }
    const bool names_column = square_.layout.names_column;
    if (names_column && cell.column == 1) {
      row_name(cell);
      return;
    }
    double x = 0;
    char mark = 0;
    // Once detected, the mark still admits the other one, so that a number
    // holding it is named as the conflict it is.
    const char allowed = square_.layout.decimal_given      ? square_.layout.decimal
                         : square_.layout.separator == ',' ? '.'
                                                           : 0;
    // Both failing cases end the run, so no case falls through into the next.
    switch (parse_number(cell.text, allowed, x, mark, scratch_)) {
      case Number::ok: break;
      case Number::out_of_range:
        fail_at(cell.line, cell.column, quoted_text(trimmed(cell.text)) + " is outside the range of a double");
      case Number::not_number: not_a_number(cell);
    }
    if (mark != 0) take_mark(cell, mark);
    // The 0-based column of the value: with a names column, cell 3 is value column 1.
    const std::int64_t column = static_cast<std::int64_t>(cell.column) - 1 - (names_column ? 1 : 0);
    if (const std::string problem = values_.value(row_, column, x); !problem.empty()) {
      fail_at(cell.line, cell.column, problem);
    }
  }

  // A detected mark is fixed by the first number that holds one.
  void take_mark(const Cell& cell, char mark) {
    // The first mark found is recorded with its place and text, so a later conflict can name both
    // numbers.
    if (square_.layout.decimal == 0) {
      square_.layout.decimal = mark;
      mark_line_ = cell.line;
      mark_column_ = cell.column;
      mark_text_ = std::string(trimmed(cell.text));
      return;
    }
    // With a given mark, parse_number takes only that one, so this test always passes.
    if (mark == square_.layout.decimal) return;
    fail_at(cell.line, cell.column,
            quoted_text(trimmed(cell.text)) + " has " + mark_words(mark) + ", but " + quoted_text(mark_text_) +
                " on line " + std::to_string(mark_line_) + ", column " + std::to_string(mark_column_) + " has " +
                mark_words(square_.layout.decimal) +
                ": the numbers would be read differently with the other decimal mark; --decimal point or "
                "--decimal comma says which one the file uses");
  }

  [[noreturn]] void not_a_number(const Cell& cell) const {
    const std::string_view text = trimmed(cell.text);
    // A blank cell is named as empty, not as text that is no number.
    if (text.empty()) fail_at(cell.line, cell.column, "an empty cell where a number belongs");
    if (const std::string problem = name_character_problem(text); problem.starts_with("bytes that are not UTF-8")) {
      fail_at(cell.line, cell.column, problem + " of the cell: the file is not UTF-8 text");
    }
    std::string problem = quoted_text(text) + " is not a number";
    if (square_.layout.decimal_given) {
      problem += " with " + mark_words(square_.layout.decimal) + " (--decimal " +
                 (square_.layout.decimal == ',' ? "comma" : "point") + ")";
    } else if (text.find(',') != std::string_view::npos && square_.layout.separator == ',') {
      problem += " (a decimal comma needs a separator other than the comma, or --decimal comma)";
    }
    fail_at(cell.line, cell.column, problem);
  }

  ByteSource& source_;
  std::string_view file_;
  const CsvSettings& settings_;
  SquareValues& values_;
  CsvSquare square_;

  // The state of the fields.
  Cell cell_{{}, false, 1, 1};
  bool in_quotes_ = false;
  bool quote_seen_ = false;  // a double quote inside quotes: the end, or the first of two
  bool closed_ = false;      // the cell's closing quote has passed
  bool pending_cr_ = false;
  std::uint64_t line_ = 1;       // the physical line being read
  std::uint64_t cell_line_ = 1;  // the line the current row began on
  std::uint64_t column_ = 0;     // cells of the current row so far

  // The layout and the rows.
  bool decided_ = false;
  std::vector<std::vector<Cell>> first_rows_;
  std::size_t width_ = 0;
  std::int64_t order_ = 0;
  std::int64_t row_ = 0;  // rows of values taken
  std::unordered_map<std::string, std::uint64_t> first_place_;
  std::uint64_t mark_line_ = 0;
  std::uint64_t mark_column_ = 0;
  std::string mark_text_;
  std::string scratch_;
};

}  // namespace

// Builds one reader per call; read() drains the source and moves out its result.
CsvSquare read_square_csv(ByteSource& source, std::string_view file, const CsvSettings& settings,
                          SquareValues& values) {
  CsvReader reader(source, file, settings, values);
  return reader.read();
}

// For example, semicolons with a detected comma give "separated by semicolons, with a decimal
// comma"; when no number held a mark, decimal stays 0 and the words say whole numbers.
std::string layout_words(const CsvLayout& layout) {
  std::string text = layout.separator == ';'    ? "separated by semicolons"
                     : layout.separator == '\t' ? "separated by tabs"
                                                : "separated by commas";
  if (layout.decimal != 0) {
    text += ", with " + mark_words(layout.decimal);
    if (layout.decimal_given) text += std::string(" (--decimal ") + (layout.decimal == ',' ? "comma" : "point") + ")";
  } else {
    text += ", with whole numbers only";
  }
  return text;
}

}  // namespace textio
