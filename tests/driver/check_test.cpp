// The check in plain words: what it says of values that are not finite, of matrices no similarities can form, and
// of what the refinement makes of them.
#include "driver/check.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "driver/options.hpp"
#include "platform/file_fixture.hpp"
#include "support/capture.hpp"

namespace {

// One row of the table: the input given to the check, and the lines its console output must hold,
// must not begin with, and must end on.
struct CheckCase {
  const char* reason;
  std::string matrix;              // the input matrix file after its title line
  std::string names;               // the names file; none when empty
  std::vector<std::string> says;   // whole lines; one ending in "..." is a line's start
  std::vector<std::string> never;  // starts of lines that must not appear
  std::string closing;             // the last line
};

// Returns whether any line matches expected, by prefix when expected ends in "..." (the dots
// dropped) and by whole-line equality otherwise; "Pairs more similar..." matches every line that
// begins "Pairs more similar".
bool said(const std::vector<std::string>& lines, const std::string& expected) {
  const bool start = expected.ends_with("...");
  const std::string text = start ? expected.substr(0, expected.size() - 3) : expected;
  for (const std::string& line : lines) {
    if (start ? line.starts_with(text) : line == text) return true;
  }
  return false;
}

// The lines of the check of one input, run in-process in a scratch folder.
std::vector<std::string> check_lines(const CheckCase& c, int& status) {
  // The label file's lines join into the file names: labels 1, 3 and 2 give QSM_Z_A.txt, the input
  // written next, and labels 1, 4 and 2 give QSM_R_A.txt, the report the check must leave
  // unwritten.
  testsupport::write_bytes("Labelstaff_6.txt", "QSM_\n_A\nZ\nR\nC\n");
  // "Check case" is the title line, so each matrix string starts at the line of N and M, then
  // holds position and value pairs.
  testsupport::write_bytes("QSM_Z_A.txt", "Check case\n" + c.matrix);
  driver::RunOptions options;
  options.check = true;
  // Without a names file, options.names_file keeps its default and the output names molecules by
  // number, as in "(1,3)".
  if (!c.names.empty()) {
    testsupport::write_bytes("names.txt", c.names);
    options.names_file = "names.txt";
  }
  // The capture is made before the check runs, so everything the check prints collects in
  // console.out.
  testsupport::Capture console;
  // A check that ends through the end path gives that end's status; one that returns gives -1,
  // which the status test below rejects.
  const auto end = testsupport::run_until_end([&] { driver::check(options); });
  status = end ? end->status : -1;
  std::vector<std::string> lines;
  std::size_t at = 0;
  // Splits the output on '\n' and drops a trailing '\r', so CR LF output compares like LF. A last
  // piece with no line end still becomes a line, and output ending in '\n' adds no empty line,
  // because the loop stops once at reaches the size.
  while (at < console.out.size()) {
    std::size_t stop = console.out.find('\n', at);
    if (stop == std::string::npos) stop = console.out.size();
    std::string line = console.out.substr(at, stop - at);
    if (line.ends_with('\r')) line.pop_back();
    lines.push_back(line);
    at = stop + 1;
  }
  return lines;
}

// Each line on its own indented row after "  | ", so a failure message shows the whole output.
std::string joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += "\n  | " + line;
  return text;
}

TEST(Check, SaysWhatFollowsFromTheInput) {
  // Positions number the packed upper triangle column by column: for N = 3, positions 1 to 6 are
  // (1,1), (1,2), (2,2), (1,3), (2,3), (3,3), so position 4 is (1,3). In the fourth row Z(1,1) =
  // 1, Z(1,2) = 2.5 and Z(2,2) = 4, and sqrt(1 × 4) = 2 < 2.5 makes the one pair out of bounds.
  const std::vector<CheckCase> table{
      {"a NaN off the diagonal: named by its molecules, the iteration's stop in words, the index rows",
       " 3 6\n 1 30.1 2 NaN 3 40 4 3 5 1 6 50\n",
       "benzene\ntoluene\nphenol\n",
       {"Values that are not finite: entry 2 (benzene, toluene) = NaN.",
        "  The index matrix would hold Inf or NaN in 2 rows: benzene, toluene.",
        "Eigenvalues of the input matrix: none. Its off-diagonal sum is NaN, which ends the iteration in its first "
        "sweep before any pair is rotated.",
        "Eigenvalues of the refined matrix: none. Its off-diagonal sum is NaN, which ends the iteration in its first "
        "sweep before any pair is rotated; the report would list its 3 diagonal entries in their place, not "
        "eigenvalues."},
       {"Eigenvalues of the refined matrix: 0", "Eigenvalues of the input matrix: 0"},
       "A run would succeed; 3 findings above."},
      {"an infinity off the diagonal: the iteration ends later on a NaN sum",
       " 3 6\n 1 30.1 2 2 3 40 4 Inf 5 1 6 50\n",
       "",
       {"Values that are not finite: entry 4 (1,3) = Inf.", "  The index matrix would hold Inf or NaN in 2 rows: 1, 3.",
        "Eigenvalues of the refined matrix: none. Its off-diagonal sum became NaN, which ended the iteration in "
        "sweep 5; the report would list the 3 values its diagonal held then, not eigenvalues."},
       {"Eigenvalues of the refined matrix: 0", "Pairs more similar"},
       "A run would succeed; 3 findings above."},
      // The Gram matrix of (1,0,0,0), (1,1,0,0), (1,1,1,0), (1,1,1,1) (entry (i,j) = min(i,j)) with its upper
      // triangle's rows taken for its columns: 1 1 1 1 2 2 2 3 3 4 at positions 1 to 10.
      {"positions written row by row: negative eigenvalues and pairs above their self-similarities",
       " 4 10\n 1 1 2 1 3 1 4 1 5 2 6 2 7 2 8 3 9 3 10 4\n",
       "a\nb\nc\nd\n",
       {"Pairs more similar than their self-similarities allow: 3 of 6 pairs have |Z(i,j)| > sqrt(Z(i,i) Z(j,j)), "
        "which a matrix of similarities cannot have; the worst, by the ratio of the two sides:",
        "  (b, d): |Z(i,j)| = 3 > 2 = sqrt(Z(i,i) Z(j,j)).",
        "  (b, c): |Z(i,j)| = 2 > 1.4142135623730951 = sqrt(Z(i,i) Z(j,j)).",
        "  (c, d): |Z(i,j)| = 3 > 2.8284271247461903 = sqrt(Z(i,i) Z(j,j)).",
        "Eigenvalues of the input matrix: 2 negative, 0 zero of 4; smallest -0.89765251574939...",
        "  The input matrix is not positive semidefinite, which a matrix of similarities cannot be; a common cause is "
        "positions written row by row."},
       {"  (a, d)"},
       "A run would succeed; ..."},
      {"one pair above its self-similarities: both sides of the inequality",
       " 3 6\n 1 1 2 2.5 3 4 4 0 5 0 6 9\n",
       "",
       {"Pairs more similar than their self-similarities allow: 1 of 3 pairs has |Z(i,j)| > sqrt(Z(i,i) Z(j,j)), "
        "which a matrix of similarities cannot have:",
        "  (1,2): |Z(i,j)| = 2.5 > 2 = sqrt(Z(i,i) Z(j,j)).",
        "Eigenvalues of the input matrix: 1 negative, 0 zero of 3; smallest -0.415475947422..."},
       {},
       "A run would succeed; ..."},
      {"six pairs above their self-similarities (one of them negative): the five of the largest ratio, largest first",
       " 4 10\n 1 1 2 -1.1 3 1 4 1.5 5 1.2 6 1 7 1.3 8 1.4 9 1.25 10 1\n",
       "w\nx\ny\nz\n",
       {"Pairs more similar than their self-similarities allow: 6 of 6 pairs have ...",
        "  (w, y): |Z(i,j)| = 1.5 > 1 = sqrt(Z(i,i) Z(j,j)).", "  (x, z): |Z(i,j)| = 1.4 > 1 = sqrt(Z(i,i) Z(j,j)).",
        "  (w, z): |Z(i,j)| = 1.3 > 1 = sqrt(Z(i,i) Z(j,j)).", "  (y, z): |Z(i,j)| = 1.25 > 1 = sqrt(Z(i,i) Z(j,j)).",
        "  (x, y): |Z(i,j)| = 1.2 > 1 = sqrt(Z(i,i) Z(j,j)).",
        "Index values above 1: 5 of 6 pairs; the largest 1.5 (w, y)."},
       {"  (w, x)"},
       "A run would succeed; ..."},
      {"a positive definite input that the refinement spoils: its negative eigenvalue and its index above 1",
       " 2 3\n 1 3 2 1 3 1\n",
       "",
       {"Eigenvalues of the input matrix: 0 negative, 0 zero of 2; smallest 0.5857864376269049, largest "
        "3.414213562373095.",
        "Eigenvalues of the refined matrix: 1 negative...",
        "  The refinement has left the matrix not positive semidefinite, which a matrix of similarities cannot be.",
        "Index values above 1: 1 of 1 pair; the largest 1.1547005383792517 (1,2)."},
       {"Pairs more similar"},
       "A run would succeed; 2 findings above."},
      {"a Gram matrix with equal self-similarities: nothing to say",
       " 3 6\n 1 2 2 0.5 3 2 4 0.3 5 0.2 6 2\n",
       "",
       {"The refinement would rotate 0 of the 3 pairs of molecules."},
       {"Pairs more similar", "Index values above 1", "  The"},
       "A run would succeed, and nothing in the input looks wrong."},
  };
  // The scratch folder is made before check_lines writes its files, so every case starts from an
  // empty folder.
  for (const CheckCase& c : table) {
    testsupport::ScratchDir dir;
    int status = -1;
    const std::vector<std::string> lines = check_lines(c, status);
    // Every case must give status 0, since even an input with findings would let a run succeed.
    EXPECT_EQ(status, 0) << c.reason << joined(lines);
    for (const std::string& line : c.says)
      EXPECT_TRUE(said(lines, line)) << c.reason << ": no line " << line << joined(lines);
    for (const std::string& start : c.never) {
      // The dots turn each entry of never into a prefix, so no line may even begin with it.
      EXPECT_FALSE(said(lines, start + "...")) << c.reason << ": a line starts " << start << joined(lines);
    }
    // Stops this case before lines.back() is read on empty output.
    ASSERT_FALSE(lines.empty()) << c.reason;
    // The last line alone is tested, and a closing that ends in "..." needs only to start it.
    EXPECT_TRUE(said({lines.back()}, c.closing)) << c.reason << joined(lines);
    EXPECT_FALSE(std::filesystem::exists("QSM_R_A.txt")) << c.reason << ": the check wrote the report";
  }
}

}  // namespace
