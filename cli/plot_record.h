// The plot of a stretch of an open record, shared by the plot and demo
// subcommands.
#ifndef TAVO_CLI_PLOT_RECORD_H
#define TAVO_CLI_PLOT_RECORD_H

#include "plot.h"
#include "record.h"

namespace tavo::cli {

// Reads seconds of the record from `from` on (cut at its end) and the
// annotations open in its header within that stretch. stress shades the
// stress test's noise-on segments. Throws Error.
PlotData plotRecord(Record& record, double from, double seconds, bool stress);

}  // namespace tavo::cli

#endif
