// Plots of a stretch of a record as SVG: one panel per signal in physical
// units, annotations marked with their codes, stress-test noise shaded.
#ifndef TAVO_CLI_PLOT_H
#define TAVO_CLI_PLOT_H

#include <cstdint>
#include <string>
#include <vector>

namespace tavo::cli {

struct PlotSignal {
    std::string label;            // "ECG I (mV)"
    std::vector<double> values;   // one per frame of the stretch
};

struct PlotMarker {
    double time;   // seconds from the start of the record
    int code;
};

struct PlotSpan {
    double start, end;  // seconds
};

struct PlotData {
    std::string title;
    std::string note;         // a line under the title; may be empty
    double from = 0;          // seconds: time of the first value
    double seconds = 0;       // span shown
    int frequency = 1;
    std::vector<PlotSignal> signals;
    std::vector<PlotMarker> markers;
    std::vector<PlotSpan> shaded;   // noise-on segments, clipped to the span
};

std::string renderSvg(const PlotData& data);

// The segments where the stress test's noise is on, within [from, to):
// off for the first 300 s, then on and off by turns every 120 s.
std::vector<PlotSpan> noiseOnSegments(double from, double to);

}  // namespace tavo::cli

#endif
