// The page's words on the run and its eigenvalues: values that are no eigenvalues are said so and never drawn.
#include "summary/page.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "driver/runsummary.hpp"
#include "numerics/ejrrefine.hpp"
#include "numerics/jadiag.hpp"
#include "numerics/simindex.hpp"
#include "textio/sink.hpp"

namespace {

struct Text : textio::RecordSink {
  void put(std::string_view bytes) override { text.append(bytes); }
  std::string text;
};

// The part of the page from the opening of a section to its end.
std::string section(const std::string& page, std::string_view id) {
  const std::size_t start = page.find("<section id=\"" + std::string(id) + "\">");
  if (start == std::string::npos) return "";
  return page.substr(start, page.find("</section>", start) - start);
}

// The page of a run of the input z, computed as a run computes it (order 3
// unless given; names 1 to n unless given).
std::string page_of(const std::vector<double>& z, std::int32_t n = 3, std::vector<std::string> names = {},
                    std::string_view title = "Page words") {
  std::vector<double> r(z.size());
  std::vector<double> c(z.size());
  std::vector<double> e(static_cast<std::size_t>(n));
  std::vector<double> input_e(static_cast<std::size_t>(n));
  driver::RunSummary run;
  run.title = title;
  run.n = n;
  run.m = static_cast<std::int32_t>(z.size());
  run.sums = numerics::ejrrefine(n, z, r);
  run.jadiag = numerics::jadiag(n, run.m, r, e);
  run.input_jadiag = numerics::jadiag(n, run.m, z, input_e);
  numerics::simindex(n, r, c);
  run.eigenvalues = e;
  run.input_eigenvalues = input_e;
  run.r = r;
  run.c = c;
  std::vector<double> input_c(z.size());
  numerics::simindex(n, z, input_c);
  run.input_c = input_c;
  for (std::int32_t i = static_cast<std::int32_t>(names.size()); i < n; ++i) names.push_back(std::to_string(i + 1));
  run.names = names;
  Text out;
  summary::write_page(out, run);
  return out.text;
}

TEST(PageWords, ANaNOffTheDiagonalLeavesNoSpectrumToDraw) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::string page = page_of({30.1, nan, 40.0, 3.0, 1.0, 50.0});
  const std::string words = section(page, "run");
  const std::string stopped =
      "1 sweep, stopped at once by an off-diagonal sum that is NaN: no eigenvalues, the values are the diagonal "
      "entries";
  EXPECT_NE(words.find("<tr><th>Eigenvalues of the input matrix</th><td>" + stopped + "</td></tr>"), std::string::npos)
      << words;
  EXPECT_NE(words.find("<tr><th>Eigenvalues of the refined matrix</th><td>" + stopped + "</td></tr>"),
            std::string::npos)
      << words;

  const std::string spectrum = section(page, "spectrum");
  EXPECT_NE(spectrum.find("<p>Nothing to draw. The input matrix has no eigenvalues here: its off-diagonal sum is "
                          "NaN, which ends the iteration in its first sweep before any pair is rotated, so the values "
                          "it gives back are the diagonal entries; they are not drawn. The refined matrix has no"),
            std::string::npos)
      << spectrum;
  EXPECT_EQ(spectrum.find("<svg"), std::string::npos) << "the diagonal drawn as a spectrum";
  EXPECT_EQ(spectrum.find("30.1"), std::string::npos) << "the diagonal entry 30.1 shown as an eigenvalue";
}

TEST(PageWords, AFiniteSpectrumIsDrawnWithItsNegativesCounted) {
  // Z = (3, 1, 1) alone would be of order 2; a third molecule apart keeps
  // the refined matrix's one negative eigenvalue.
  const std::string page = page_of({3.0, 1.0, 1.0, 0.0, 0.0, 2.0});
  const std::string words = section(page, "run");
  EXPECT_EQ(words.find("no eigenvalues"), std::string::npos) << words;
  const std::string spectrum = section(page, "spectrum");
  EXPECT_NE(spectrum.find("<g class=\"series input\">"), std::string::npos);
  EXPECT_NE(spectrum.find("<g class=\"series refined\">"), std::string::npos);
  EXPECT_NE(spectrum.find(">Refined matrix: 1 negative</text>"), std::string::npos) << spectrum;
  EXPECT_EQ(spectrum.find("not drawn"), std::string::npos) << spectrum;
}

// The smallest subnormals: a spectrum drawn, not one of NaN coordinates.
TEST(PageWords, SubnormalEigenvaluesAreDrawn) {
  for (const std::vector<double>& z : {std::vector<double>{5e-324}, std::vector<double>{5e-324, 0.0, 1e-323}}) {
    const auto n = static_cast<std::int32_t>(z.size() == 1 ? 1 : 2);
    // The figure, without its style sheet ("dominant-baseline") and the link
    // that saves it (whose base64 may spell anything).
    const std::string page = section(page_of(z, n), "spectrum");
    const std::size_t style_end = page.find("</style>");
    ASSERT_NE(style_end, std::string::npos);
    const std::string spectrum = page.substr(style_end, page.find("<p class=\"save\">") - style_end);
    EXPECT_NE(spectrum.find("<polyline"), std::string::npos) << spectrum;
    EXPECT_EQ(spectrum.find("nan"), std::string::npos) << spectrum;
    EXPECT_EQ(spectrum.find("inf"), std::string::npos) << spectrum;
    EXPECT_EQ(spectrum.find("data-linear-band=\"0\""), std::string::npos) << spectrum;
  }
}

// A right-to-left override in a name or the title reorders nothing outside
// it: every place the page shows either holds it between U+2068 and U+2069.
TEST(PageWords, BidirectionalControlsStayInsideTheirName) {
  const std::string name = "A\u202E0.1234";
  const std::string title = "T\u202Eitle";
  const std::string page = page_of({3.0, 1.0, 2.0, 0.5, 0.25, 1.5}, 3, {name}, title);
  std::size_t shown = 0;
  for (std::size_t at = page.find("\u202E"); at != std::string::npos; at = page.find("\u202E", at + 1)) {
    ++shown;
    const std::size_t opened = page.rfind("\u2068", at);
    const std::size_t closed = page.find("\u2069", at);
    ASSERT_NE(opened, std::string::npos);
    ASSERT_NE(closed, std::string::npos);
    const std::string isolated = page.substr(opened, closed + 3 - opened);
    EXPECT_TRUE(isolated == "\u2068" + name + "\u2069" || isolated == "\u2068" + title + "\u2069") << isolated;
  }
  // The tab's title, the heading, the tooltips of the cells and the map, the
  // axes' names and the tables: a name shown in all of them.
  EXPECT_GE(shown, 10u);
  EXPECT_NE(page.find("<title>\u2068" + title + "\u2069 - qsmrefine summary</title>"), std::string::npos);
}

}  // namespace
