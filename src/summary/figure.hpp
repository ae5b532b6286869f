// A figure of the page drawn apart, then shown inline with links that save it as a file of its own.
#pragma once

#include <string>
#include <string_view>

#include "summary/markup.hpp"
#include "textio/sink.hpp"

namespace summary {

// The rules every figure carries inside its own <style>, so that a figure
// saved alone looks as it does on the page.
inline constexpr std::string_view figure_style =
    "<style>svg{font-family:system-ui,-apple-system,\"Segoe UI\",Roboto,Helvetica,Arial,sans-serif}"
    "svg text{font-size:11px;fill:#222}"
    "svg .ylabel{text-anchor:end;dominant-baseline:middle}svg .xtitle{text-anchor:middle}"
    "svg .grid{stroke:#e6e6e6}svg .zero{stroke:#222;stroke-dasharray:5 3}svg .frame,svg .axis{stroke:#999}"
    ".heatmap image.enlarged{image-rendering:pixelated}"
    ".heatmap .values text{text-anchor:middle;dominant-baseline:central}.heatmap .values text.light{fill:#fff}"
    ".map circle{fill:#1b7e9e;fill-opacity:0.8}</style>\n";

// A figure's SVG as it is drawn: a Page of its own, its text kept.
class Figure : textio::RecordSink {
 public:
  Figure() : page_(*this) {}
  Page& page() { return page_; }
  // The whole SVG, once drawn.
  const std::string& text() {
    page_.flush();
    return text_;
  }

 private:
  void put(std::string_view bytes) override { text_.append(bytes); }
  std::string text_;
  Page page_;
};

// The figure inline, then a line of links that save it: as `name`.svg, and,
// when png_uri is not empty (a heatmap drawn as a picture), its picture as
// `name`.png. Links only, no script: the browser saves the data they hold.
void show_figure(Page& page, Figure& figure, std::string_view name, std::string_view png_uri = {});

}  // namespace summary
