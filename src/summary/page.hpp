// The summary page of a run (--html): one self-contained HTML file, pictures as inline SVG.
#pragma once

#include "driver/runsummary.hpp"
#include "textio/sink.hpp"

namespace summary {

// Writes the page of the run to the sink. The bytes depend on the run's
// inputs alone (no time, no host), and the page loads nothing: no script, no
// network, images as data URIs.
void write_page(textio::RecordSink& sink, const driver::RunSummary& run);

}  // namespace summary
