// The summary page: the run in words, the pictures, the extreme pairs.
#include "summary/page.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "driver/best_few.hpp"
#include "numerics/packed.hpp"
#include "summary/markup.hpp"
#include "summary/sections.hpp"

namespace summary {
namespace {

// Pairs in each of the two tables.
constexpr std::size_t table_pairs = 10;

constexpr const char* style =
    "body{font-family:system-ui,-apple-system,\"Segoe UI\",Roboto,Helvetica,Arial,sans-serif;margin:24px;"
    "color:#222;background:#fff}\n"
    "h1{font-size:1.5em;margin-bottom:0.2em}h2{font-size:1.2em;margin-top:2em;border-bottom:1px solid #ccc}\n"
    "p{max-width:60em;line-height:1.4}\n"
    "table{border-collapse:collapse;margin:0.5em 0}td,th{padding:2px 12px 2px 0;text-align:left;"
    "border-bottom:1px solid #eee;vertical-align:top}\n"
    ".number{text-align:right;font-variant-numeric:tabular-nums}\n"
    ".tables{display:flex;flex-wrap:wrap;gap:3em}\n"
    "svg{display:block;margin:0.5em 0}svg text{font-size:11px;fill:#222}\n"
    "svg .ylabel{text-anchor:end;dominant-baseline:middle}svg .xtitle{text-anchor:middle}\n"
    "svg .grid{stroke:#e6e6e6}svg .zero{stroke:#222;stroke-dasharray:5 3}svg .frame,svg .axis{stroke:#999}\n"
    ".heatmap image{image-rendering:pixelated}\n"
    ".map circle{fill:#1b7e9e;fill-opacity:0.8}\n"
    ".findings li{margin:0.2em 0}.findings li.detail{list-style:none}\n";

struct Pair {
  double c = 0.0;
  std::int64_t i = 0;  // 0-based, i < j
  std::int64_t j = 0;
};

void words(Page& page, const driver::RunSummary& run) {
  const std::int64_t pairs = std::int64_t{run.n} * (run.n - 1) / 2;
  const auto row = [&](std::string_view what, const std::string& value) {
    page << "<tr><th>" << what << "</th><td>" << value << "</td></tr>\n";
  };
  page << "<section id=\"run\">\n<h2>The run</h2>\n<table class=\"facts\">\n";
  row("Input matrix file", escaped(run.input_name));
  row("Molecules N", std::to_string(run.n));
  row("Pairs listed M", std::to_string(run.m) + " (the complete triangle has " +
                            std::to_string(numerics::triangle_size(run.n)) + " entries)");
  row("Original triangle sum", exact(run.sums.input));
  row("Refined (EJR) triangle sum", exact(run.sums.ejr));
  row("Pairs rotated by the refinement", std::to_string(run.sums.rotated) + " of " + std::to_string(pairs));
  const auto sweeps = [](const numerics::JadiagResult& result) {
    std::string text = std::to_string(result.sweeps) + (result.sweeps == 1 ? " sweep" : " sweeps");
    if (result.diagonal_only()) {
      text +=
          ", stopped at once by an off-diagonal sum that is NaN: no eigenvalues, the values are the diagonal "
          "entries";
    } else if (result.ended_on_nan_sum) {
      text += ", stopped by an off-diagonal sum that became NaN: no eigenvalues";
    } else if (result.sweep_limit_reached) {
      text += ", stopped at the limit before convergence";
    }
    return text;
  };
  row("Eigenvalues of the input matrix", sweeps(run.input_jadiag));
  row("Eigenvalues of the refined matrix", sweeps(run.jadiag));
  row("Refinement report", escaped(run.report_name));
  row("Index matrix file", escaped(run.index_name));
  page << "</table>\n";
  if (run.findings.empty()) {
    page << "<p>Nothing looks wrong in the input or in what the run made of it.</p>\n";
  } else {
    page << "<h3>What looks wrong</h3>\n<ul class=\"findings\">\n";
    for (const std::string& finding : run.findings) {
      const bool detail = finding.starts_with("  ");
      page << (detail ? "<li class=\"detail\">" : "<li>") << escaped(finding) << "</li>\n";
    }
    page << "</ul>\n";
  }
  page << "</section>\n";
}

void pair_table(Page& page, const driver::RunSummary& run, const std::vector<Pair>& kept, std::string_view caption) {
  page << "<table class=\"pairs\">\n<caption>" << caption
       << "</caption>\n<tr><th></th><th>Molecule</th><th>Molecule</th><th class=\"number\">Index C</th>"
          "<th class=\"number\">Refined R</th></tr>\n";
  for (std::size_t k = 0; k < kept.size(); ++k) {
    const Pair& pair = kept[k];
    const double r = numerics::packed_element(run.r, pair.i, pair.j);
    page << "<tr><td class=\"number\">" << std::to_string(k + 1) << "</td><td>"
         << escaped(run.names[static_cast<std::size_t>(pair.i)], shown_name_length) << "</td><td>"
         << escaped(run.names[static_cast<std::size_t>(pair.j)], shown_name_length) << "</td><td class=\"number\">"
         << exact(pair.c) << "</td><td class=\"number\">" << exact(r) << "</td></tr>\n";
  }
  page << "</table>\n";
}

void pairs_section(Page& page, const driver::RunSummary& run) {
  page << "<section id=\"pairs\">\n<h2>Most and least similar pairs</h2>\n";
  if (run.n < 2) {
    page << "<p>One molecule: there are no pairs.</p>\n</section>\n";
    return;
  }
  std::vector<Pair> most;
  std::vector<Pair> least;
  std::int64_t not_finite = 0;
  for (std::int64_t j = 1; j < run.n; ++j) {
    for (std::int64_t i = 0; i < j; ++i) {
      const Pair pair{numerics::packed_element(run.c, i, j), i, j};
      if (!std::isfinite(pair.c)) {
        ++not_finite;
        continue;
      }
      driver::keep_best(most, pair, table_pairs, [](const Pair& a, const Pair& b) { return a.c > b.c; });
      driver::keep_best(least, pair, table_pairs, [](const Pair& a, const Pair& b) { return a.c < b.c; });
    }
  }
  page << "<p>Pairs of different molecules by their similarity index C(i,j), with the refined similarity R(i,j) "
          "they come from.";
  if (not_finite > 0) {
    page << " " << std::to_string(not_finite) << (not_finite == 1 ? " pair whose index is" : " pairs whose index is")
         << " not finite (Inf or NaN) " << (not_finite == 1 ? "is" : "are") << " left out.";
  }
  page << "</p>\n<div class=\"tables\">\n";
  pair_table(page, run, most, "The most similar");
  pair_table(page, run, least, "The least similar");
  page << "</div>\n</section>\n";
}

}  // namespace

void write_page(textio::RecordSink& sink, const driver::RunSummary& run) {
  Page page(sink);
  const std::string title = run.title.empty() ? std::string("(no title)") : escaped(run.title);
  page << "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
          "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; img-src data:; "
          "style-src 'unsafe-inline'\">\n"
          "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>"
       << title << " - qsmrefine summary</title>\n<style>\n"
       << style << "</style>\n</head>\n<body>\n<h1>" << title
       << "</h1>\n<p>Summary of a qsmrefine run: " << std::to_string(run.n) << (run.n == 1 ? " molecule" : " molecules")
       << ".</p>\n";
  words(page, run);
  spectrum_section(page, run);
  heatmap_section(page, run);
  map_section(page, run);
  pairs_section(page, run);
  page << "</body>\n</html>\n";
  page.flush();
}

}  // namespace summary
