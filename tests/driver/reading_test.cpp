// The check's words after a diagnostic: the file of a unit, the place of a failed read, and a likely cause only where
// it fits.
#include "driver/reading.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "driver/runfiles.hpp"

namespace {

using diagnostics::Diag;

// Builds the run state a failed read would leave. The names are blank-padded to label_length, with
// 11 being the length of "QSM_Z_A.txt". The title field is blank-filled before the title is copied
// in. n and m stand as if already read.
driver::RunData run_with(const std::string& title, std::int32_t n, std::int32_t m) {
  driver::RunData run;
  run.input_name = "QSM_Z_A.txt" + std::string(driver::label_length - 11, ' ');
  run.report_name = "QSM_R_A.txt" + std::string(driver::label_length - 11, ' ');
  run.title.fill(' ');
  std::copy(title.begin(), title.end(), run.title.begin());
  run.n = n;
  run.m = m;
  return run;
}

// One failure: the reading stage and item, the diagnostic and place, and the notes ReadingNotes
// must give for them.
struct NotesRow {
  std::string title;
  std::int32_t n;
  std::int32_t m;
  driver::ReadStage stage;
  std::int64_t item;
  Diag diag;
  diagnostics::ReadPlace place;
  std::vector<std::string> notes;
  const char* reason;
};

// Given for a title of numbers only when the sizes fail or the list runs out; a title "2024" with
// N and M that fit gets no such note.
constexpr std::string_view title_missing =
    "Likely cause: the title line is missing. Line 1, `3 6`, holds only numbers and was taken as the title, so N and "
    "M were read from the line after it.";

// In the list stage, odd items are indices and even items are values. Item 5 names the index of
// pair 3, and item 4 the value of pair 2. An index out of range at item 6 names the index of pair
// 3, the pair whose value was just read. A decimal comma is given as the cause only when it stands
// between digits before the failing place. A comma after the place, or one between N and M, gets
// no such note.
TEST(ReadingNotes, PlaceAndLikelyCause) {
  using driver::ReadStage;
  const std::vector<NotesRow> rows = {
      {"3 6",
       0,
       0,
       ReadStage::sizes,
       2,
       Diag::bad_character,
       {2, 4, 2, "1 1.0 2 0.5", "3 6"},
       {"In the input matrix file QSM_Z_A.txt (unit 111), line 2, column 4: M, the number of pairs.",
        std::string(title_missing)},
       "N and M taken from the first pair"},
      {"Benzenes",
       0,
       0,
       ReadStage::sizes,
       2,
       Diag::bad_character,
       {2, 4, 2, "1 1.0 2 0.5", "Benzenes"},
       {"In the input matrix file QSM_Z_A.txt (unit 111), line 2, column 4: M, the number of pairs."},
       "a title of words is no missing title"},
      {"2024",
       3,
       6,
       ReadStage::list,
       5,
       Diag::bad_character,
       {3, 9, 3, "1 1.0 2 0.5 3x", "3 6"},
       {"In the input matrix file QSM_Z_A.txt (unit 111), line 3, column 9: the index of pair 3 of the M = 6 pairs."},
       "a title of one number, and N and M fit"},
      {"3 6",
       1,
       1,
       ReadStage::list,
       1,
       Diag::endfile,
       {2, 0, 2, "1 1.0 2 0.5 3 1.0", ""},
       {"The input matrix file QSM_Z_A.txt (unit 111) ends after line 2, while the index of pair 1 of the M = 1 pair "
        "was still to be read.",
        std::string(title_missing)},
       "a title like N and M, and the list runs out"},
      {"t",
       2,
       3,
       ReadStage::list,
       5,
       Diag::bad_character,
       {4, 4, 4, "2 3.0", "1 1,5"},
       {"In the input matrix file QSM_Z_A.txt (unit 111), line 4, column 4: the index of pair 3 of the M = 3 pairs.",
        "Likely cause: a decimal comma on line 3, column 4, in `1,5`: a comma separates values, so it splits one "
        "number in two, and the values after it no longer line up with the pairs."},
       "a decimal comma on the line before"},
      {"t",
       2,
       3,
       ReadStage::list,
       4,
       Diag::bad_character,
       {3, 6, 3, "1 1.0x 2,5", "2,3"},
       {"In the input matrix file QSM_Z_A.txt (unit 111), line 3, column 6: the value of pair 2 of the M = 3 pairs."},
       "a comma after the place, and commas between N and M, are no cause"},
      {"t",
       2,
       3,
       ReadStage::list,
       6,
       Diag::index_out_of_range,
       {3, 9, 4, "5 0.5", "1 1.0 12,5"},
       {"In the input matrix file QSM_Z_A.txt (unit 111), line 3, column 9: the index of pair 3 of the M = 3 pairs.",
        "Likely cause: a decimal comma on line 3, column 9, in `12,5`: a comma separates values, so it splits one "
        "number in two, and the values after it no longer line up with the pairs."},
       "an index out of range on the line before the reader's"},
      {"t",
       9000,
       1,
       ReadStage::sizes,
       2,
       Diag::order_too_large,
       {2, 3, 2, "  9000 1", "t"},
       {"In the input matrix file QSM_Z_A.txt (unit 111), line 2, column 3: N, the order of the matrix."},
       "a limit names its value"},
      {"",
       0,
       0,
       ReadStage::title,
       0,
       Diag::endfile,
       {0, 0, 0, "", ""},
       {"The input matrix file QSM_Z_A.txt (unit 111) is empty, so the title line cannot be read."},
       "an empty file"},
  };
  // The sizes line is 2 in every row, one line after the title.
  for (const NotesRow& row : rows) {
    SCOPED_TRACE(row.reason);
    const driver::RunData run = run_with(row.title, row.n, row.m);
    driver::InputReading reading;
    reading.stage = row.stage;
    reading.item = row.item;
    reading.sizes_line = 2;
    diagnostics::FailInfo info;
    info.place = &row.place;
    EXPECT_EQ(driver::ReadingNotes(run, reading).notes(row.diag, driver::input_channel, info), row.notes);
  }
}

// A unit with no read place gets a note naming its file. When other_channel is set, a note for
// that unit follows the first, with each label-built name given by its label numbers in
// Labelstaff_6.txt.
TEST(ReadingNotes, UnitsNamedWithoutAPlace) {
  const driver::RunData run = run_with("t", 2, 3);
  const driver::InputReading reading;
  const driver::ReadingNotes notes(run, reading);
  diagnostics::FailInfo info;
  EXPECT_EQ(notes.notes(Diag::io_lowlevel, driver::label_channel, info),
            std::vector<std::string>{"Unit 304 is the label file Labelstaff_6.txt."});
  info.other_channel = driver::input_channel;
  EXPECT_EQ(notes.notes(Diag::same_file, driver::report_channel, info),
            (std::vector<std::string>{
                "Unit 777 is the refinement report QSM_R_A.txt, named by labels 1, 4 and 2 of Labelstaff_6.txt.",
                "Unit 111 is the input matrix file QSM_Z_A.txt, named by labels 1, 3 and 2 of Labelstaff_6.txt."}));
  // A file given by name and not by unit gets no note.
  EXPECT_TRUE(notes.notes(Diag::names_invalid, diagnostics::FileRef::named("names.txt"), info).empty())
      << "a file without a unit is named already";
}

}  // namespace
