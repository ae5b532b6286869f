// File names from labels: trimming, joining, the 70-character cut.
#include "driver/names.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

// Blank-fills a 70-character field and copies in at most 70 characters of s, so a longer s is cut.
driver::Text70 text70(std::string_view s) {
  driver::Text70 t = driver::blank_text70();
  std::copy_n(s.begin(), std::min(s.size(), t.size()), t.begin());
  return t;
}

std::string str(const driver::Text70& t) { return std::string(t.data(), t.size()); }

// makename's result is the whole blank-padded field, so each expected name is padded to 70 before
// comparing.
std::string padded(std::string s) {
  s.resize(70, ' ');
  return s;
}

struct Row {
  const char* reason;
  std::string first, middle, last;
  std::string expected;  // before padding to 70
};

TEST(MakeName, Table) {
  const Row rows[] = {
      {"typical labels", "QSM_", "Z", "_A", "QSM_Z_A.txt"},
      {"inner blank kept, trailing blanks trimmed", "my set   ", "Z", "_A", "my setZ_A.txt"},
      {"leading blanks kept", "  QSM_", "R", "_A", "  QSM_R_A.txt"},
      {"blank labels contribute nothing", "", "Z", "", "Z.txt"},
      {"tabs are not trimmed", "QSM\t", "C", "_A", "QSM\tC_A.txt"},
      {"68 label characters leave room for \".t\" only", std::string(30, 'a'), std::string(30, 'b'),
       std::string(8, 'c'), std::string(30, 'a') + std::string(30, 'b') + std::string(8, 'c') + ".t"},
      {"exactly 66 characters keep the whole suffix", std::string(66, 'x'), "", "", std::string(66, 'x') + ".txt"},
      {"70 label characters lose the suffix", std::string(70, 'x'), "y", "", std::string(70, 'x')},
      {"directory part in a label", "data/", "Z", "_A", "data/Z_A.txt"},
  };
  // The field has 70 characters in all: 66 label characters leave room for exactly ".txt", 68
  // leave ".t", and 70 leave none.
  for (const Row& r : rows) {
    EXPECT_EQ(str(driver::makename(text70(r.first), text70(r.middle), text70(r.last))), padded(r.expected)) << r.reason;
  }
}

}  // namespace
