// The check's words on how the input was read: the place and likely cause of a failed read, values after the list.
#include "driver/reading.hpp"

#include <algorithm>
#include <string_view>

#include "driver/names.hpp"
#include "driver/runfiles.hpp"
#include "numerics/packed.hpp"
#include "textio/datafile.hpp"
#include "textio/records.hpp"

namespace driver {
namespace {

using diagnostics::Diag;
using diagnostics::ReadPlace;

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_separator(char c) { return c == ' ' || c == '\t' || c == ','; }

// Backquotes mark the quoted input text in the notes and findings.
std::string quoted(std::string_view text) { return "`" + std::string(text) + "`"; }

// Only an ASCII lowercase first letter is raised; any other first byte, a UTF-8 one among them,
// stays as it is.
std::string with_capital(std::string text) {
  if (!text.empty() && text[0] >= 'a' && text[0] <= 'z') text[0] = static_cast<char>(text[0] - 'a' + 'A');
  return text;
}

// The values of a line: its words between blanks, tabs and commas.
std::vector<std::string_view> words_of(std::string_view text) {
  // A run of separators counts as one, so "1,,2" gives two words, and a line of separators only
  // gives none.
  std::vector<std::string_view> words;
  std::size_t at = 0;
  while (at < text.size()) {
    while (at < text.size() && is_separator(text[at])) ++at;
    const std::size_t start = at;
    while (at < text.size() && !is_separator(text[at])) ++at;
    if (at > start) words.push_back(text.substr(start, at - start));
  }
  return words;
}

// The count of consecutive ASCII digits from offset at; 0 when at is at the end or on a non-digit.
std::size_t digits_from(std::string_view text, std::size_t at) {
  const std::size_t start = at;
  while (at < text.size() && is_digit(text[at])) ++at;
  return at - start;
}

// A number as people write one: a sign, digits with at most one point, an
// exponent after E or D.
bool is_number(std::string_view word) {
  // Digits on either side of the point count together, so "-1.5D+3", ".5" and "5." pass, while
  // ".", "1e", "Inf" and "NaN" fail.
  std::size_t at = 0;
  if (at < word.size() && (word[at] == '+' || word[at] == '-')) ++at;
  std::size_t digits = digits_from(word, at);
  at += digits;
  if (at < word.size() && word[at] == '.') {
    ++at;
    const std::size_t fraction = digits_from(word, at);
    at += fraction;
    digits += fraction;
  }
  if (digits == 0) return false;
  if (at < word.size() && (word[at] == 'e' || word[at] == 'E' || word[at] == 'd' || word[at] == 'D')) {
    ++at;
    if (at < word.size() && (word[at] == '+' || word[at] == '-')) ++at;
    const std::size_t exponent = digits_from(word, at);
    if (exponent == 0) return false;
    at += exponent;
  }
  return at == word.size();
}

// Digits only, with no sign or point: "36" passes, while "+36" and "3.0" fail.
bool is_whole_number(std::string_view word) { return !word.empty() && digits_from(word, 0) == word.size(); }

std::string_view title_of(const RunData& run) { return without_trailing_blanks(run.title); }

// A title line of numbers only is most likely the line of N and M, with the
// title line itself left out.
bool title_of_numbers(std::string_view title) {
  // At least one word, and every word a number: "8 36" and "1.5" qualify, but an empty title does
  // not.
  const std::vector<std::string_view> words = words_of(title);
  return !words.empty() && std::all_of(words.begin(), words.end(), is_number);
}

bool title_like_sizes(std::string_view title) {
  const std::vector<std::string_view> words = words_of(title);
  // Exactly two unsigned whole numbers, the shape of a line of N and M.
  return words.size() == 2 && is_whole_number(words[0]) && is_whole_number(words[1]);
}

// "the M = 36 pairs", "the M = 1 pair"
std::string pairs_of(std::int32_t m) { return "the M = " + std::to_string(m) + (m == 1 ? " pair" : " pairs"); }

// M fits N when it is the n(n+1)/2 entries of the triangle; N = 8 needs M = 36.
bool m_fits_n(const RunData& run) { return run.m == numerics::triangle_size(run.n); }

// A comma between two digits, searched backwards from the end of text: a
// decimal comma, which the reader takes as a separator. Its offset, or npos.
std::size_t last_decimal_comma(std::string_view text) {
  // at-- > 0 visits offsets size - 1 down to 0 and stops on empty text without wrapping. A digit
  // must stand on both sides of the comma, so "1,5" matches while "1, 5" and "1,x" do not.
  for (std::size_t at = text.size(); at-- > 0;) {
    if (text[at] == ',' && at > 0 && at + 1 < text.size() && is_digit(text[at - 1]) && is_digit(text[at + 1])) {
      return at;
    }
  }
  return std::string_view::npos;
}

// The number that a comma at offset comma splits, with the comma.
std::string_view number_around(std::string_view text, std::size_t comma) {
  // The span grows over digits and points on both sides, so in "0.1,25 3" the comma at offset 3
  // gives "0.1,25".
  std::size_t first = comma;
  while (first > 0 && (is_digit(text[first - 1]) || text[first - 1] == '.')) --first;
  std::size_t last = comma + 1;
  while (last < text.size() && (is_digit(text[last]) || text[last] == '.')) ++last;
  return text.substr(first, last - first);
}

// Where in the matrix list a decimal comma stands before the failed place:
// earlier on its line, or on the line before (when that line belongs to the
// list: commas between N and M separate them rightly).
std::string decimal_comma_cause(const ReadPlace& place, std::uint64_t sizes_line) {
  struct Line {
    std::uint64_t number;
    std::string_view text;
  };
  std::vector<Line> lines;
  // Lines up to the line of N and M are never searched. On the failing line itself, only the
  // column - 1 characters before the failed column are kept, so a comma after the failed place is
  // not blamed.
  if (place.record_line > sizes_line) {
    std::string_view record = place.record;
    if (place.record_line == place.line && place.column > 0) {
      record = record.substr(0, std::min<std::uint64_t>(record.size(), place.column - 1));
    }
    lines.push_back({place.record_line, record});
  }
  // The line before is added only when it lies past the sizes line too, and the current line is
  // searched first, so a comma on it wins.
  if (place.record_line > sizes_line + 1) lines.push_back({place.record_line - 1, place.previous});
  for (const Line& line : lines) {
    const std::size_t comma = last_decimal_comma(line.text);
    if (comma == std::string_view::npos) continue;
    return "Likely cause: a decimal comma on line " + std::to_string(line.number) + ", column " +
           std::to_string(comma + 1) + ", in " + quoted(number_around(line.text, comma)) +
           ": a comma separates values, so it splits one number in two, and the values after it no longer line up "
           "with the pairs.";
  }
  return {};
}

// The labels whose composed name gives each channel's file; any other channel gets none, and
// unit_sentence then names the file alone.
std::string labels_naming(int channel) {
  switch (channel) {
    case input_channel: return "1, 3 and 2";
    case report_channel: return "1, 4 and 2";
    case index_channel: return "1, 5 and 2";
    default: return {};
  }
}

// "Unit 111 is the input matrix file QSM_Z_A.txt, named by labels 1, 3 and 2
// of Labelstaff_6.txt."
std::string unit_sentence(const RunData& run, int channel) {
  // Names from the command line are reported in place of labels whenever run.named_files is set.
  std::string text = "Unit " + std::to_string(channel) + " is " + channel_file(run, channel);
  if (run.named_files) {
    text += ", named on the command line";
  } else if (const std::string labels = labels_naming(channel); !labels.empty()) {
    text += ", named by labels " + labels + " of " + std::string(label_file_name);
  }
  return text + ".";
}

}  // namespace

std::vector<std::string> ReadingNotes::notes(Diag diag, const diagnostics::FileRef& file_ref,
                                             const diagnostics::FailInfo& info) const {
  std::vector<std::string> lines;
  // Files without a channel (the names file, the exports) are named by their
  // diagnostics already.
  if (!file_ref.has_channel()) return lines;
  const int channel = file_ref.channel();
  const std::string file = channel_file(run_, channel);
  if (file.empty()) return lines;
  const ReadPlace* place = info.place;
  if (place == nullptr || (place->line == 0 && diag != Diag::endfile)) {
    lines.push_back(unit_sentence(run_, channel));
    if (diag == Diag::same_file) lines.push_back(unit_sentence(run_, info.other_channel));
    return lines;
  }

  const std::string unit = " (unit " + std::to_string(channel) + ")";
  // What was being read: a limit names its own value.
  std::string item;
  // The list's values are counted from 1, index then value, so items 5 and 6 both give pair (5 +
  // 1) / 2 = (6 + 1) / 2 = 3, and an odd item is an index.
  const std::int64_t pair = (reading_.item + 1) / 2;
  // The tests run in order: a limit diagnostic names its own value first. Among the sizes, item 1
  // is N and any later item is M.
  if (diag == Diag::order_too_large || (reading_.stage == ReadStage::sizes && reading_.item == 1)) {
    item = "N, the order of the matrix";
  } else if (diag == Diag::count_too_large || reading_.stage == ReadStage::sizes) {
    item = "M, the number of pairs";
  } else if (reading_.stage == ReadStage::labels) {
    item = "label " + std::to_string(reading_.item);
  } else if (reading_.stage == ReadStage::title) {
    item = "the title line";
  } else if (run_.m < 1) {
    item = "the matrix list";
  } else {
    item = std::string(diag == Diag::index_out_of_range || reading_.item % 2 == 1 ? "the index" : "the value") +
           " of pair " + std::to_string(pair) + " of " + pairs_of(run_.m);
  }
  if (diag != Diag::endfile) {
    lines.push_back("In " + file + unit + ", line " + std::to_string(place->line) + ", column " +
                    std::to_string(place->column) + ": " + item + ".");
  } else if (place->line == 0) {
    lines.push_back(with_capital(file) + unit + " is empty, so " + item + " cannot be read.");
  } else {
    lines.push_back(with_capital(file) + unit + " ends after line " + std::to_string(place->line) + ", while " + item +
                    " was still to be read.");
  }

  // Likely causes are given only for the input matrix file, and not while its title line itself is
  // being read.
  if (channel != input_channel || reading_.stage == ReadStage::title) return lines;
  const std::string_view title = title_of(run_);
  // A limit diagnostic met while reading the sizes does not count as reading them, so the
  // missing-title cause then needs an M that does not fit N or a title shaped like N and M.
  const bool reading_sizes =
      reading_.stage == ReadStage::sizes && diag != Diag::order_too_large && diag != Diag::count_too_large;
  // A title "8 36" is all numbers and shaped like sizes, so this cause is given whatever part of
  // the file failed.
  if (title_of_numbers(title) && (reading_sizes || !m_fits_n(run_) || title_like_sizes(title))) {
    lines.push_back("Likely cause: the title line is missing. Line 1, " + quoted(title) +
                    ", holds only numbers and was taken as the title, so N and M were read from the line after it.");
  }
  // The decimal-comma cause is looked for only while the list is read, with the line of N and M as
  // its lower bound.
  if (reading_.stage == ReadStage::list) {
    if (std::string cause = decimal_comma_cause(*place, reading_.sizes_line); !cause.empty()) {
      lines.push_back(std::move(cause));
    }
  }
  return lines;
}

std::vector<ReadingLine> reading_findings(const RunData& run, const InputReading& reading, bool names_file_mark,
                                          const std::string& names_file) {
  std::vector<ReadingLine> lines;
  if (reading.label_file_mark) {
    lines.push_back({"The label file " + std::string(label_file_name) +
                         " begins with a byte-order mark (the bytes EF BB BF), which a run passes over.",
                     false});
  }
  const std::string_view title = title_of(run);
  const std::string input = std::string(without_trailing_blanks(run.input_name));
  // Unlike the label and names files, a mark before the title is kept, so it is reported as part
  // of the title.
  if (title.starts_with(textio::byte_order_mark)) {
    lines.push_back({"The title line of " + input +
                     " begins with a byte-order mark (the bytes EF BB BF), which a run keeps in the title: the "
                     "report, the index file and the console show it before the title's first character."});
  }
  if (names_file_mark) {
    lines.push_back({"The names file " + names_file +
                         " begins with a byte-order mark (the bytes EF BB BF), which a run passes over.",
                     false});
  }
  // Unlike the notes, this finding needs both a title of numbers only and an M that does not fit
  // N.
  if (title_of_numbers(title) && !m_fits_n(run)) {
    lines.push_back({"The title line, " + quoted(title) + ", holds only numbers, and M = " + std::to_string(run.m) +
                     " is not the " + std::to_string(numerics::triangle_size(run.n)) +
                     " entries of the triangle of N = " + std::to_string(run.n) +
                     ": the title line may be missing, so that the line of N and M was taken as the title."});
  }
  if (reading.leftover) {
    const Leftover& left = *reading.leftover;
    std::string text = "The input matrix file holds more values after ";
    // The wording follows M: above 1, "after the last of the M = 36 pairs"; for 1, "after the M =
    // 1 pair"; for 0 or below, "after the line of N and M, although M = 0".
    text += run.m > 1    ? "the last of " + pairs_of(run.m)
            : run.m == 1 ? pairs_of(run.m)
                         : "the line of N and M, although M = " + std::to_string(run.m);
    text += ", on line " + std::to_string(left.line) + ": " + quoted(left.text) + ".";
    const std::vector<std::string_view> words = words_of(left.text);
    // The explanations are tried in order: values after a comma, then values shaped like pairs, a
    // whole number followed by a number such as "37 0.5", and otherwise values a run never reads.
    if (left.after_comma) {
      text +=
          " A comma separates values here, so a decimal comma splits one number in two: a run takes the digits "
          "before the comma as the value and never reads those after it.";
    } else if (words.size() >= 2 && is_whole_number(words[0]) && is_number(words[1])) {
      text += " They look like further pairs: a run reads only M pairs and ignores the rest, so M may be too small.";
    } else {
      text += " A run never reads them.";
    }
    lines.push_back({text});
  }
  return lines;
}

}  // namespace driver
