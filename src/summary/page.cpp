// The summary page: the run in words, the pictures, the extreme pairs.
#include "summary/page.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "numerics/packed.hpp"
#include "summary/markup.hpp"
#include "summary/sections.hpp"

namespace summary {
namespace {

// Every rule sits inline in the page: the Content-Security-Policy written in write_page allows
// inline styles and data: images and nothing else.
constexpr const char* style =
    "body{font-family:system-ui,-apple-system,\"Segoe UI\",Roboto,Helvetica,Arial,sans-serif;margin:24px;"
    "color:#222;background:#fff}\n"
    "h1{font-size:1.5em;margin-bottom:0.2em}h2{font-size:1.2em;margin-top:2em;border-bottom:1px solid #ccc}\n"
    "p{max-width:60em;line-height:1.4}\n"
    "table{border-collapse:collapse;margin:0.5em 0}td,th{padding:2px 12px 2px 0;text-align:left;"
    "border-bottom:1px solid #eee;vertical-align:top}\n"
    ".number{text-align:right;font-variant-numeric:tabular-nums}\n"
    ".tables{display:flex;flex-wrap:wrap;gap:3em}\n"
    "svg{display:block;margin:0.5em 0;max-width:100%;height:auto}.save{margin-top:0;font-size:0.9em}\n"
    ".findings li{margin:0.2em 0}.findings li.detail{list-style:none}\n";

void words(Page& page, const driver::RunSummary& run) {
  // n is widened to 64 bits before the product, so a large molecule count does not overflow 32
  // bits. For example, n = 3 gives 3 pairs.
  const std::int64_t pairs = std::int64_t{run.n} * (run.n - 1) / 2;
  const auto row = [&](std::string_view what, const std::string& value) {
    page << "<tr><th>" << what << "</th><td>" << value << "</td></tr>\n";
  };
  // A run in memory has no files to name.
  const auto file_row = [&](std::string_view what, std::string_view name) {
    // An empty name leaves out the whole row. A file name is isolated so that bidirectional
    // characters in it cannot reorder the table.
    if (!name.empty()) row(what, isolated(name));
  };
  page << "<section id=\"run\">\n<h2>The run</h2>\n<table class=\"facts\">\n";
  file_row("Input matrix file", run.input_name);
  row("Molecules N", std::to_string(run.n));
  row("Pairs listed M", std::to_string(run.m) + " (the complete triangle has " +
                            std::to_string(numerics::triangle_size(run.n)) + " entries)");
  row("Original triangle sum", exact(run.sums.input));
  row("Refined (EJR) triangle sum", exact(run.sums.ejr));
  row("Pairs rotated by the refinement", std::to_string(run.sums.rotated) + " of " + std::to_string(pairs));
  // Only the first condition that holds is described, in this order: a NaN sum at the start, a NaN
  // sum later, then the sweep limit. For example, a count of 1 reads "1 sweep".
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
  file_row("Refinement report", run.report_name);
  file_row("Index matrix file", run.index_name);
  page << "</table>\n";
  if (run.findings.empty()) {
    page << "<p>Nothing looks wrong in the input or in what the run made of it.</p>\n";
  } else {
    page << "<h3>What looks wrong</h3>\n<ul class=\"findings\">\n";
    for (const std::string& finding : run.findings) {
      // A finding that starts with two spaces is a detail line. It is shown without a bullet
      // through the style's li.detail rule, and its spaces are kept in the text.
      const bool detail = finding.starts_with("  ");
      page << (detail ? "<li class=\"detail\">" : "<li>") << isolated(finding) << "</li>\n";
    }
    page << "</ul>\n";
  }
  page << "</section>\n";
}

}  // namespace

// The sections are written in a fixed order into one Page. The Page hands its text to the sink
// each time 64 KiB has gathered.
void write_page(textio::RecordSink& sink, const driver::RunSummary& run) {
  Page page(sink);
  // The fixed "(no title)" needs no escaping. A given title is escaped and isolated, since it
  // appears in both <title> and <h1>.
  const std::string title = run.title.empty() ? std::string("(no title)") : isolated(run.title);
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
  heatmap_sections(page, run);
  map_section(page, run);
  pairs_section(page, run);
  page << "</body>\n</html>\n";
  // The last piece, shorter than the flush size, stays in the Page until this call writes it.
  page.flush();
}

}  // namespace summary
