// Plots of a stretch of a record as SVG, drawn as ECG paper is: one panel
// per signal, voltages on one mV scale over a millimetre grid (small
// squares 1 mm, large 5 mm) at 10 mm/mV, and time at 25 mm/s while the
// stretch fits; longer stretches are compressed in time and reduced to the
// lowest and highest value of each pixel column while they are read, so a
// plot of a day takes no more memory than a plot of a minute. Annotations
// are marked with their codes (thinned where they crowd), stress-test
// noise is shaded.
#ifndef TAVO_CLI_PLOT_H
#define TAVO_CLI_PLOT_H

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace tavo::cli {

// The horizontal scale of a plot.
struct PlotLayout {
    double pxPerSecond = 0;
    int columns = 0;     // pixel columns of the plot area
    bool paper = false;  // at 25 mm/s, on the millimetre grid
};
PlotLayout plotLayout(double seconds);

// The values of one signal over the stretch, gathered as they are read:
// every value while there are few, else per pixel column the lowest and
// the highest, in the order they came.
class PlotSignal {
public:
    // name: the description, or "signal N"; count: the values to come.
    PlotSignal(std::string name, std::string units, int64_t count, int columns);
    void add(double value);  // the next value, in the signal's units

    const std::string& name() const { return name_; }
    const std::string& units() const { return units_; }
    // The factor from the signal's units to mV, 0 when they are no voltage.
    double toMillivolts() const { return toMillivolts_; }
    int64_t count() const { return added_; }
    bool reduced() const { return !low_.empty(); }
    double min() const { return min_; }
    double max() const { return max_; }
    // (index of the value in the stretch, value) of each point to draw.
    std::vector<std::pair<double, double>> points() const;

private:
    std::string name_, units_;
    double toMillivolts_;
    int64_t count_, added_ = 0;
    int columns_;
    std::vector<double> values_;
    std::vector<double> low_, high_;
    std::vector<int64_t> lowAt_, highAt_;
    double min_ = 0, max_ = 0;
};

struct PlotMarker {
    double time;  // seconds from the start of the record
    int code;
};

struct PlotSpan {
    double start, end;  // seconds
};

// Annotation markers gathered as they are read: each one while they are
// sparse; where they would crowd, one for every few pixel columns (an
// abnormal beat before a normal one), drawn as ticks.
class PlotMarkers {
public:
    PlotMarkers(double from, double seconds, int columns);
    void add(double time, int code);
    bool thinned() const { return thinned_; }
    const std::vector<PlotMarker>& shown() const { return shown_; }
    const std::map<int, int>& counts() const { return counts_; }

private:
    int binOf(double time) const;
    void place(const PlotMarker& marker);
    double from_, seconds_;
    int columns_;
    bool thinned_ = false;
    std::vector<PlotMarker> shown_;  // every marker, or one per bin of columns once thinned
    std::vector<int> binMarker_;     // once thinned: index into shown_ per bin, -1 for none
    std::map<int, int> counts_;
};

struct PlotData {
    std::string title;
    std::vector<std::string> notes;  // lines under the title
    double from = 0;                 // seconds: time of the first value
    double seconds = 0;              // span shown
    int frequency = 1;
    PlotLayout layout;
    std::vector<PlotSignal> signals;
    PlotMarkers markers{0, 1, 1};
    std::vector<PlotSpan> shaded;    // noise-on segments, clipped to the span
};

std::string renderSvg(const PlotData& data);

// The segments where the stress test's noise is on, within [from, to).
std::vector<PlotSpan> noiseOnSegments(double from, double to);

// A time in seconds as h:mm:ss, for the time axis of long stretches.
std::string hoursMinutesSeconds(double seconds);

}  // namespace tavo::cli

#endif
