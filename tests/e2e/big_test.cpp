// Whole runs on inputs of record and token sizes far beyond any buffer: the outcome, and the memory the run takes.
//
// The inputs are generated in the run's folder at test time. Each run's peak
// resident set is compared with a small run of the same order: whatever the
// length of a record or a token, the reader holds only a window of it, so a
// run that kept a whole line or a whole token in memory shows up as hundreds
// of megabytes more. The test process itself stays small while it starts a
// run, since a child starts out with the resident set of its parent.
#include <gtest/gtest.h>

#include <charconv>
#include <cstdint>
#include <iostream>
#include <string>
#include <vector>

#include "runner.hpp"

namespace {

using namespace e2e;

constexpr const char* labels = "QSM_\r\n_A\r\nZ\r\nR\r\nC\r\n";
constexpr std::int64_t gigabyte = std::int64_t{1} << 30;

// Writes a file piece by piece, holding at most one megabyte of it.
class Writer {
 public:
  explicit Writer(const fs::path& path) : out_(path, std::ios::binary | std::ios::trunc) {}
  ~Writer() { flush(); }
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  void put(std::string_view bytes) {
    held_.append(bytes);
    if (held_.size() >= (1u << 20)) flush();
  }
  void repeat(char c, std::int64_t count) {
    const std::string piece(1u << 20, c);
    for (; count >= static_cast<std::int64_t>(piece.size()); count -= static_cast<std::int64_t>(piece.size())) {
      put(piece);
    }
    put(piece.substr(0, static_cast<std::size_t>(count)));
  }

 private:
  void flush() {
    out_.write(held_.data(), static_cast<std::streamsize>(held_.size()));
    held_.clear();
  }
  std::ofstream out_;
  std::string held_;
};

struct Folder {
  Folder() : base(fresh_dir()), work(base / "work") {}
  ~Folder() { fs::remove_all(base); }
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;
  fs::path base;
  fs::path work;
};

Outcome run_in(const Folder& folder) { return run_program(folder.work, Spawn{}); }

// The first line of a text, without its line end.
std::string first_line(const std::string& text) { return text.substr(0, text.find("\r\n")); }

// The n-th line (1-based) of a file, without its line end, read without
// holding the whole file.
std::string line_of(const fs::path& path, int n) {
  std::ifstream in(path, std::ios::binary);
  std::string line;
  for (int i = 0; i < n; ++i) std::getline(in, line);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

#ifdef QSM_SANITIZED
constexpr bool sanitized = true;
#else
constexpr bool sanitized = false;
#endif

// The identity matrix of order 4096 as a complete matrix list, each
// off-diagonal entry written as 0.0: all on one line of about 100 MB, or one
// column per line. Returns the bytes of the list.
std::int64_t write_identity(const fs::path& path, bool one_line) {
  const std::int64_t m = std::int64_t{4096} * 4097 / 2;
  Writer file(path);
  file.put("Identity of order 4096\r\n 4096 " + std::to_string(m) + "\r\n");
  std::int64_t bytes = 0;
  std::int64_t next_diagonal = 1;
  std::int64_t column = 1;
  char number[24];
  for (std::int64_t k = 1; k <= m; ++k) {
    std::string pair = " ";
    pair.append(number, std::to_chars(number, number + sizeof number, k).ptr);
    if (k == next_diagonal) {
      pair += " 1.0";
      if (!one_line) pair += "\r\n";
      ++column;
      next_diagonal += column;
    } else {
      pair += " 0.0";
    }
    bytes += static_cast<std::int64_t>(pair.size());
    file.put(pair);
  }
  if (one_line) file.put("\r\n");
  return bytes;
}

// Whether two files hold the same bytes, compared a piece at a time.
bool same_bytes(const fs::path& a, const fs::path& b) {
  if (fs::file_size(a) != fs::file_size(b)) return false;
  std::ifstream fa(a, std::ios::binary);
  std::ifstream fb(b, std::ios::binary);
  std::string pa(1u << 20, '\0');
  std::string pb(1u << 20, '\0');
  while (fa && fb) {
    fa.read(pa.data(), static_cast<std::streamsize>(pa.size()));
    fb.read(pb.data(), static_cast<std::streamsize>(pb.size()));
    if (fa.gcount() != fb.gcount() ||
        pa.compare(0, static_cast<std::size_t>(fa.gcount()), pb, 0, static_cast<std::size_t>(fb.gcount())) != 0) {
      return false;
    }
  }
  return true;
}

// Order 4096 with every pair of its triangle on one line of about 100
// MB runs as the same list with one column per line does, and reading it
// takes the same memory.
TEST(BigInputs, MatrixListOf100MegabytesOnOneLineAtOrder4096) {
  if (sanitized) GTEST_SKIP() << "the sanitizers' allocator makes resident sizes meaningless";
  Folder columns;
  write_file(columns.work / "Labelstaff_6.txt", labels);
  write_identity(columns.work / "QSM_Z_A.txt", false);
  const Outcome base = run_in(columns);
  ASSERT_EQ(base.status, 0) << base.err;

  Folder big;
  write_file(big.work / "Labelstaff_6.txt", labels);
  const std::int64_t list_bytes = write_identity(big.work / "QSM_Z_A.txt", true);
  ASSERT_GT(list_bytes, 95'000'000) << "the list line is not of about 100 MB";
  const Outcome got = run_in(big);

  EXPECT_EQ(got.status, 0) << first_line(got.err);
  EXPECT_EQ(got.err, base.err);
  EXPECT_EQ(got.out,
            " Identity of order 4096                                                          \r\n"
            " 4096 8390656\r\n"
            "  QSM Z succesfully read!\r\n"
            "  Original Tri sum :  0.000000000000000E+00\r\n"
            "  EJR Tri sum      :  0.000000000000000E+00\r\n"
            "  Succesful EJR treatment!\r\n"
            "  EJR Quantum Similarity Matrix Refinement ----> Success!\r\n");
  const std::string eigenvalues = line_of(big.work / "QSM_R_A.txt", 7);
  EXPECT_TRUE(eigenvalues.starts_with(" 1 1.000000000000000 2 1.000000000000000 ") &&
              eigenvalues.ends_with(" 4096 1.000000000000000"))
      << eigenvalues.substr(0, 200);
  EXPECT_TRUE(same_bytes(big.work / "QSM_R_A.txt", columns.work / "QSM_R_A.txt")) << "the reports differ";
  EXPECT_TRUE(same_bytes(big.work / "QSM_C_A.txt", columns.work / "QSM_C_A.txt")) << "the index files differ";

  // Memory while the list is read: the run ends right after it when the
  // report's name is a folder, so the eigenvalue step's storage, which is
  // larger than the list line, cannot hide a copy of the line.
  for (const Folder* folder : {&columns, &big}) {
    fs::remove(folder->work / "QSM_R_A.txt");
    fs::remove(folder->work / "QSM_C_A.txt");
    fs::create_directory(folder->work / "QSM_R_A.txt");
  }
  const Outcome base_read = run_in(columns);
  const Outcome got_read = run_in(big);
  for (const Outcome* read : {&base_read, &got_read}) {
    EXPECT_EQ(read->status, 12);
    EXPECT_EQ(first_line(read->err), "Is a directory (open, errno=21, unit=777).");
  }
  // A copy of the whole line would add 100 MB and more.
  const long slack_kb = 16 * 1024;
  EXPECT_LE(got_read.peak_rss_kb, base_read.peak_rss_kb + slack_kb)
      << "peak resident set " << got_read.peak_rss_kb / 1024 << " MB against " << base_read.peak_rss_kb / 1024
      << " MB for the list one column per line";
  std::cout << "[ memory   ] order 4096, list of " << list_bytes / 1'000'000 << " MB: whole run "
            << base.peak_rss_kb / 1024 << " MB one column per line, " << got.peak_rss_kb / 1024
            << " MB on one line; reading alone " << base_read.peak_rss_kb / 1024 << " MB and "
            << got_read.peak_rss_kb / 1024 << " MB\n";
}

// One file of the run holds head, a gigabyte of one character, then tail; the
// other file is that of the typical case.
struct TokenRow {
  const char* reason;
  const char* file;  // the label file or the input matrix file
  std::string head;
  char fill;
  std::string tail;
  int status;
  std::string err_begin;  // standard error's first line begins with this ...
  std::string err_end;    // ... and ends with this
  bool typical_outputs;   // the run's outputs are those of the typical case
};

// Tokens of a gigabyte: a pair index and a value whose extra digits change
// nothing, an order whose digits overflow, a label cut to 70 characters.
TEST(BigInputs, GigabyteTokens) {
  if (sanitized) GTEST_SKIP() << "the sanitizers' allocator makes resident sizes meaningless";
  const fs::path typical = fs::path(QSM_E2E_CASES) / "typical" / "expected";
  const std::string title = "Typical 2 x 2 quantum similarity matrix\r\n";
  const std::string input = "QSM_Z_A.txt";
  const std::string label_file = "Labelstaff_6.txt";
  const std::vector<TokenRow> rows{
      {"pair index: a gigabyte of zeros before its digit", "QSM_Z_A.txt", title + " 2 3\r\n 1 1.0 ", '0',
       "2 0.1 3 0.5\r\n", 0, "", "", true},
      {"value: a gigabyte of zeros after its digits", "QSM_Z_A.txt", title + " 2 3\r\n 1 1.0 2 0.1", '0', " 3 0.5\r\n",
       0, "", "", true},
      {"order: a gigabyte of nines", "QSM_Z_A.txt", title + " ", '9', " 3\r\n 1 1.0 2 0.1 3 0.5\r\n", 8,
       "Integer*1, integer*2 or integer*4 number (999", ")is out of range (unit=111).", false},
      {"label: a gigabyte of letters, cut to 70, names a file that is created empty", "Labelstaff_6.txt", "", 'Q',
       "\r\n_A\r\nZ\r\nR\r\nC\r\n", 12, "An endfile record was detected in a READ statement (unit=111).", "", false},
  };

  Folder small;
  write_file(small.work / label_file, labels);
  write_file(small.work / input, title + " 2 3\r\n 1 1.0 2 0.1 3 0.5\r\n");
  const Outcome base = run_in(small);
  ASSERT_EQ(base.status, 0) << base.err;

  for (const TokenRow& row : rows) {
    Folder folder;
    write_file(folder.work / label_file, labels);
    write_file(folder.work / input, title + " 2 3\r\n 1 1.0 2 0.1 3 0.5\r\n");
    {
      Writer file(folder.work / row.file);
      file.put(row.head);
      file.repeat(row.fill, gigabyte);
      file.put(row.tail);
    }
    const Outcome got = run_in(folder);
    EXPECT_EQ(got.status, row.status) << row.reason;
    // A diagnostic never repeats a whole token of a gigabyte.
    EXPECT_LT(got.err.size(), 16u << 20) << row.reason;
    const std::string diagnostic = first_line(got.err);
    EXPECT_TRUE(diagnostic.starts_with(row.err_begin) && diagnostic.ends_with(row.err_end))
        << row.reason << ": " << diagnostic.substr(0, 120) << " ... "
        << diagnostic.substr(diagnostic.size() - std::min<std::size_t>(diagnostic.size(), 60));
    if (row.typical_outputs) {
      EXPECT_EQ(got.out, read_file(typical / "stdout")) << row.reason;
      EXPECT_EQ(read_file(folder.work / "QSM_R_A.txt"), read_file(typical / "files" / "QSM_R_A.txt")) << row.reason;
      EXPECT_EQ(read_file(folder.work / "QSM_C_A.txt"), read_file(typical / "files" / "QSM_C_A.txt")) << row.reason;
    }
    if (row.status == 12) {
      const fs::path cut_name = folder.work / std::string(70, 'Q');
      EXPECT_TRUE(fs::exists(cut_name) && fs::file_size(cut_name) == 0) << row.reason;
    }
    // A copy of the token would add a gigabyte.
    const long slack_kb = 64 * 1024;
    EXPECT_LE(got.peak_rss_kb, base.peak_rss_kb + slack_kb)
        << row.reason << ": peak resident set " << got.peak_rss_kb / 1024 << " MB against " << base.peak_rss_kb / 1024
        << " MB for the typical run";
    std::cout << "[ memory   ] " << row.reason << ": " << got.peak_rss_kb / 1024 << " MB (typical run "
              << base.peak_rss_kb / 1024 << " MB)\n";
  }
}

// The options at order 4096: the exports add no more than the names and a
// row of text to what a run holds, the check besides one more working copy of
// the eigenvalue routine (the spectra of the input and the refined matrix
// computed at the same time) and a count for each entry, and names of the
// longest length cost a few megabytes. Each file is complete.
TEST(BigInputs, ExportsAndCheckAtOrder4096) {
  if (sanitized) GTEST_SKIP() << "the sanitizers' allocator makes resident sizes meaningless";
  constexpr std::int64_t n = 4096;
  Folder folder;
  write_file(folder.work / "Labelstaff_6.txt", labels);
  write_identity(folder.work / "QSM_Z_A.txt", false);
  {
    Writer names(folder.work / "names.txt");
    for (std::int64_t i = 1; i <= n; ++i) {
      std::string name = std::to_string(i) + " ";
      name.resize(1024, 'x');
      names.put(name + "\r\n");
    }
  }
  const Outcome plain = run_in(folder);
  ASSERT_EQ(plain.status, 0) << plain.err;

  Spawn with_exports;
  with_exports.args = {"--names", "names.txt", "--csv", "--npy"};
  const Outcome exported = run_program(folder.work, with_exports);
  EXPECT_EQ(exported.status, 0) << first_line(exported.err);
  EXPECT_EQ(exported.out, plain.out);
  const std::int64_t header = 128;  // 64-byte aligned, and "(4096, 4096)" fits in two blocks
  for (const char* npy : {"QSM_R_A.npy", "QSM_C_A.npy"}) {
    EXPECT_EQ(static_cast<std::int64_t>(fs::file_size(folder.work / npy)), header + 8 * n * n) << npy;
  }
  EXPECT_EQ(static_cast<std::int64_t>(fs::file_size(folder.work / "QSM_R_A_eigenvalues.npy")), header + 8 * n);
  for (const char* csv : {"QSM_R_A.csv", "QSM_C_A.csv"}) {
    const std::string last_row = line_of(folder.work / csv, static_cast<int>(n) + 1);
    EXPECT_TRUE(last_row.starts_with("4096 x") && last_row.ends_with(",0,1")) << csv << ": " << last_row.substr(0, 40);
  }

  Spawn check;
  check.args = {"--check", "--names", "names.txt"};
  const Outcome checked = run_program(folder.work, check);
  EXPECT_EQ(checked.status, 0) << first_line(checked.err);
  EXPECT_NE(checked.out.find("Eigenvalues of the refined matrix: 0 negative, 0 zero of 4096; smallest 1, largest 1."),
            std::string::npos)
      << checked.out;

  // Names of 4096 x 1 KiB, held twice while they are checked for repeats.
  const long slack_kb = 16 * 1024;
  // The check's own: the working copy, n columns of at most n + 24 doubles
  // (n + 8, rounded up to an odd multiple of 8), and how often each entry of
  // the triangle was given, a byte an entry.
  const long copy_kb = static_cast<long>((n + 24) * n * 8 / 1024);
  const long times_kb = static_cast<long>(n * (n + 1) / 2 / 1024);
  EXPECT_LE(exported.peak_rss_kb, plain.peak_rss_kb + slack_kb);
  EXPECT_LE(checked.peak_rss_kb, plain.peak_rss_kb + copy_kb + times_kb + slack_kb);
  std::cout << "peak resident set at order 4096: " << plain.peak_rss_kb / 1024 << " MB a run, "
            << exported.peak_rss_kb / 1024 << " MB with --names --csv --npy, " << checked.peak_rss_kb / 1024
            << " MB with --check --names\n";
}

// The summary page at order 4096: the heatmap averaged down in bins of
// 2 x 2 cells to 2048 pixels a side, names of 1 KiB cut on the page, and no
// more than 250 MB beyond the run without it.
TEST(BigInputs, SummaryPageAtOrder4096) {
  if (sanitized) GTEST_SKIP() << "the sanitizers' allocator makes resident sizes meaningless";
  constexpr std::int64_t n = 4096;
  Folder folder;
  write_file(folder.work / "Labelstaff_6.txt", labels);
  write_identity(folder.work / "QSM_Z_A.txt", false);
  std::string last_name;
  {
    Writer names(folder.work / "names.txt");
    for (std::int64_t i = 1; i <= n; ++i) {
      std::string name = "<b>" + std::to_string(i) + "</b> ";
      name.resize(1024, 'x');
      names.put(name + "\r\n");
      last_name = name;
    }
  }
  const Outcome plain = run_in(folder);
  ASSERT_EQ(plain.status, 0) << plain.err;
  Spawn with_page;
  with_page.args = {"--names", "names.txt", "--html"};
  const Outcome paged = run_program(folder.work, with_page);
  EXPECT_EQ(paged.status, 0) << first_line(paged.err);
  EXPECT_EQ(paged.out, plain.out);
  const std::string page = read_file(folder.work / "QSM_R_A.html");
  EXPECT_TRUE(page.ends_with("</body>\n</html>\n"));
  EXPECT_NE(page.find("data-bin=\"2\" data-pixels=\"2048\""), std::string::npos);
  EXPECT_NE(page.find("each pixel shows the mean of a block of 2 x 2 cells"), std::string::npos);
  EXPECT_EQ(page.find("<b>"), std::string::npos) << "a name reached the page as markup";
  EXPECT_EQ(page.find(last_name.substr(10, 100)), std::string::npos) << "a name of 1 KiB shown whole";
  EXPECT_NE(page.find("&lt;b&gt;4096&lt;/b&gt; xxx"), std::string::npos);
  EXPECT_LE(paged.peak_rss_kb, plain.peak_rss_kb + 250 * 1024);
  std::cout << "order 4096: peak resident set " << plain.peak_rss_kb / 1024 << " MB a run, " << paged.peak_rss_kb / 1024
            << " MB with --html; page of " << page.size() / 1024 << " KiB\n";
}

// A names file whose first line holds megabytes is refused at its first line
// without reading it whole, and before any output file exists.
TEST(BigInputs, NamesOfMegabytes) {
  if (sanitized) GTEST_SKIP() << "the sanitizers' allocator makes resident sizes meaningless";
  Folder folder;
  write_file(folder.work / "Labelstaff_6.txt", labels);
  write_file(folder.work / "QSM_Z_A.txt", "Two molecules\r\n 2 3\r\n 1 1.0 2 0.5 3 1.0\r\n");
  write_file(folder.work / "short.txt", "a\r\nb\r\n");
  {
    Writer names(folder.work / "names.txt");
    names.repeat('x', 64 << 20);
    names.put("\r\nb\r\n");
  }
  Spawn short_names;
  short_names.args = {"--names", "short.txt", "--csv"};
  const Outcome base = run_program(folder.work, short_names);
  ASSERT_EQ(base.status, 0) << base.err;
  for (const char* output : {"QSM_R_A.txt", "QSM_C_A.txt", "QSM_R_A.csv", "QSM_C_A.csv", "QSM_R_A_eigenvalues.csv"}) {
    fs::remove(folder.work / output);
  }

  Spawn long_names;
  long_names.args = {"--names", "names.txt", "--csv"};
  const Outcome got = run_program(folder.work, long_names);
  EXPECT_EQ(got.status, 8);
  EXPECT_EQ(first_line(got.err), "The names file names.txt, line 1: a name longer than 1024 bytes.");
  EXPECT_FALSE(fs::exists(folder.work / "QSM_R_A.txt") || fs::exists(folder.work / "QSM_R_A.csv"));
  const long slack_kb = 4 * 1024;
  EXPECT_LE(got.peak_rss_kb, base.peak_rss_kb + slack_kb)
      << "peak resident set " << got.peak_rss_kb / 1024 << " MB against " << base.peak_rss_kb / 1024 << " MB";
}

}  // namespace
