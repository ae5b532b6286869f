// Figures inline and as files to save: the SVG as a data URI in a download link, and a heatmap's picture as a PNG.
#include "summary/figure.hpp"

#include <cstdint>
#include <span>

#include "summary/heatmap.hpp"

namespace summary {

void show_figure(Page& page, Figure& figure, std::string_view name, std::string_view png_uri) {
  const std::string& svg = figure.text();
  page << svg;
  // A saved heatmap refers to its picture saved beside it, so that the page
  // holds the picture's bytes twice at most, not three times.
  std::string saved;
  std::string_view file = svg;
  const std::size_t at = png_uri.empty() ? std::string::npos : svg.find(png_uri);
  if (at != std::string::npos) {
    saved.append(svg, 0, at).append(name).append(".png").append(svg, at + png_uri.size());
    file = saved;
  }
  page << "<p class=\"save\">Save this figure: <a download=\"" << name << ".svg\" href=\"data:image/svg+xml;base64,"
       << base64(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(file.data()), file.size()))
       << "\">" << name << ".svg</a>";
  if (at != std::string::npos) {
    page << " and, saved beside it, its picture at full resolution: <a download=\"" << name << ".png\" href=\""
         << png_uri << "\">" << name << ".png</a>";
  }
  page << "</p>\n";
}

}  // namespace summary
