// Blank-padded text fields: only blanks pad a field, and a text is cut or padded to fill one.
#include "textio/fields.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace {

// Each row pairs a field with what remains once its trailing blanks are dropped. Only the blank
// counts as padding: a trailing tab or zero byte stays part of the text, and leading blanks are
// always kept.
TEST(Fields, WithoutTrailingBlanks) {
  struct Row {
    std::string field;
    std::string_view text;
    const char* reason;
  };
  const Row rows[] = {
      {"QSM_   ", "QSM_", "blanks pad the field"},
      {"my set  ", "my set", "an inner blank is kept"},
      {"Z\t ", "Z\t", "a tab is no padding"},
      {std::string("Z\0 ", 3), std::string_view("Z\0", 2), "nor is a zero byte"},
      {"    ", "", "a field of blanks holds nothing"},
      {"", "", "an empty field"},
      {"  lead", "  lead", "leading blanks are kept"},
  };
  for (const Row& row : rows) EXPECT_EQ(textio::without_trailing_blanks(row.field), row.text) << row.reason;
}

TEST(Fields, FillField) {
  struct Row {
    std::string_view value;
    std::string before;
    std::string after;
    const char* reason;
  };
  // fill_field keeps the field's length and overwrites every position, so the '#' marks must all
  // be gone. For a five-wide field, "ab" becomes "ab" plus three blanks, and "abcdefg" is cut to
  // "abcde".
  const Row rows[] = {
      {"ab", "#####", "ab   ", "padded with blanks"},
      {"abcdefg", "#####", "abcde", "cut to the field"},
      {"", "###", "   ", "an empty text gives blanks"},
      {"abc", "###", "abc", "exactly the field"},
  };
  for (const Row& row : rows) {
    std::string field = row.before;
    textio::fill_field(row.value, field);
    EXPECT_EQ(field, row.after) << row.reason;
  }
}

}  // namespace
