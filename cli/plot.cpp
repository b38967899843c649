/*
 * Draws signals, annotation markers and noise-on spans as one SVG document. plotLayout comes
 * first, because its column count decides how PlotSignal and PlotMarkers reduce what is added to
 * them, one value or marker at a time. renderSvg then builds an SvgFrame from the finished data,
 * which fixes scales, grid steps and vertical positions, and the svg functions write their parts
 * from that one frame. Voltage panels share a gain so that their heights can be compared; other
 * panels are scaled each on its own.
 */
#include "plot.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "output.h"
#include "stress.h"

namespace tavo::cli {

namespace {

constexpr double kPxPerMm = 5;
constexpr double kPaperSpeed = 25;        // mm/s
constexpr double kStandardGain = 10;      // mm/mV
constexpr double kMaxPaperWidth = 2500;   // px: 20 s at paper speed
constexpr int kCompressedColumns = 1600;
constexpr double kMaxPanelMm = 80;
constexpr double kPlainPanel = 200;       // px, for signals that are no voltage
constexpr int kMarkerSpacing = 6;         // px: closer markers are thinned
constexpr double kLeft = 90;
constexpr double kRight = 24;
constexpr double kGap = 36;
constexpr double kBottom = 56;
constexpr double kMinWidth = 640;
const char* const kCurveColors[] = {"#1f2a44", "#0b5a3b", "#5a2b7c", "#7c4a12"};

// Returns the factor to millivolts, or 0 for a unit that is no voltage; the 0 later selects a
// plain panel. Microvolts are matched with a plain u, the micro sign and the Greek letter mu, the
// last two as UTF-8 bytes.
double millivoltsPer(const std::string& units) {
    if (units == "mV") return 1;
    if (units == "uV" || units == "\xC2\xB5V" || units == "\xCE\xBCV") return 1e-3;
    if (units == "nV") return 1e-6;
    if (units == "V") return 1e3;
    return 0;
}

// A step of 1, 2 or 5 times a power of ten giving about `count` divisions.
double niceStep(double span, double count) {
    // The span must be above 0 for the logarithm. For a span of 7 and 5 divisions raw is 1.4 and
    // the step 2; for a span of 3 raw is 0.6, power 0.1 and the step 1.
    double raw = span / count;
    double power = std::pow(10.0, std::floor(std::log10(raw)));
    for (double m : {1.0, 2.0, 5.0, 10.0}) {
        // The tolerance keeps a raw step that rounding put just above 2 from jumping to 5.
        if (m * power >= raw * (1 - 1e-9)) return m * power;
    }
    return 10 * power;
}

// A time step for the axis of a long stretch: whole seconds, minutes, hours.
double clockStep(double span, double count) {
    // An hour in 12 divisions gives raw 300 and a step of five minutes.
    double raw = span / count;
    for (double step : {1.0, 2.0, 5.0, 10.0, 15.0, 30.0, 60.0, 120.0, 300.0, 600.0, 900.0, 1800.0, 3600.0, 7200.0,
                        10800.0, 21600.0, 43200.0}) {
        if (step >= raw) return step;
    }
    // Beyond twelve hours the step is a whole number of days.
    return 86400 * std::ceil(raw / 86400);
}

// Grid values are products of a step, so zero can come out as a tiny remainder or as -0; both are
// written as 0.
std::string number(double v) { return format("%.6g", std::fabs(v) < 1e-9 ? 0.0 : v); }

std::string escape(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            // Works byte by byte, so a two-byte UTF-8 character becomes two question marks.
            // Control characters go the same way, as XML 1.0 forbids most of them.
            default: out += (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x80) ? '?' : c;
        }
    }
    return out;
}

// Multiples of step from the first at or after `from` up to `to`.
std::vector<double> multiples(double from, double to, double step) {
    std::vector<double> values;
    // Each value is k times the step and not a running sum, so rounding errors do not build up.
    // The tolerances keep a line that falls exactly on either end: from 0.5 to 1 by 0.2 gives 0.6,
    // 0.8 and 1.
    for (double k = std::ceil(from / step - 1e-9); k * step <= to + 1e-9 * step; ++k) values.push_back(k * step);
    return values;
}

// One panel's vertical scale: value `high` at the top, `pxPerUnit` pixels a unit.
struct PanelScale {
    // high must stay above low, since the plain scale divides by their difference.
    double low = 0, high = 1, pxPerUnit = 1;
    double minor = 0.1, major = 0.5;  // grid steps, in units
    bool voltage = false;
    double height() const { return (high - low) * pxPerUnit; }
};

// The voltage panels share one scale: the standard 10 mm/mV, halved until
// the widest of them fits in kMaxPanelMm, each panel as high as the widest
// and starting at a large square.
double sharedGain(const std::vector<PlotSignal>& signals, double& heightMm) {
    // Signals from -2 to 8 mV need 20 large squares at 10 mm/mV, which is 100 mm and too high; at
    // 5 mm/mV they need 10 squares, or 50 mm, and the loop ends.
    for (double gain = kStandardGain;; gain /= 2) {
        double large = 5 / gain;  // mV per large square
        // Measured afresh at each gain, from a minimum of two large squares.
        heightMm = 10;
        for (const PlotSignal& signal : signals) {
            // Plain panels have no say in the gain. Without a voltage signal the first round
            // returns the standard gain.
            if (signal.toMillivolts() == 0) continue;
            double lo = signal.min() * signal.toMillivolts(), hi = signal.max() * signal.toMillivolts();
            // Counts the squares touched between the grid lines around the signal; the tolerances
            // keep an extreme that lies on a line from claiming one more square.
            double squares = std::ceil(hi / large - 1e-9) - std::floor(lo / large + 1e-9);
            heightMm = std::max(heightMm, std::max(squares, 1.0) * 5);
        }
        // The lower bound on the gain ends the halving even for a range that never fits.
        if (heightMm <= kMaxPanelMm || gain < 1e-6) return gain;
    }
}

std::vector<PanelScale> panelScales(const std::vector<PlotSignal>& signals, double& gain) {
    double heightMm = 0;
    // Must come before the loop, as it sets both the gain and the height that every voltage panel
    // uses.
    gain = sharedGain(signals, heightMm);
    std::vector<PanelScale> scales;
    for (const PlotSignal& signal : signals) {
        PanelScale scale;
        if (signal.toMillivolts() != 0) {
            double large = 5 / gain;
            scale.voltage = true;
            scale.pxPerUnit = gain * kPxPerMm;
            // Starting on a large square puts the panel's lower edge on a thick grid line,
            // matching how sharedGain counted the squares.
            scale.low = std::floor(signal.min() * signal.toMillivolts() / large + 1e-9) * large;
            // The common height, not the signal's own maximum, sets the top: 60 mm at 10 mm/mV
            // spans 6 mV.
            scale.high = scale.low + heightMm / gain;
            scale.minor = 1 / gain;
            scale.major = large;
        } else {
            // A flat signal has a span of 0, whose logarithm niceStep could not use.
            double step = niceStep(std::max(signal.max() - signal.min(), 1e-9), 5);
            scale.low = std::floor(signal.min() / step) * step;
            // A flat signal lying on a multiple of the step has the same floor and ceiling, so one
            // step is added to avoid dividing by 0 below. For values from 0 to 7 the step is 2 and
            // the panel runs from 0 to 8, at 25 px a unit.
            scale.high = std::max(std::ceil(signal.max() / step) * step, scale.low + step);
            scale.pxPerUnit = kPlainPanel / (scale.high - scale.low);
            scale.minor = step / 5;
            scale.major = step;
        }
        scales.push_back(scale);
    }
    return scales;
}

}  // namespace

// At 125 px a second, 10 s take 1250 columns on paper. A minute would take 7500, over the limit,
// so it is compressed to 1600 columns at about 26.7 px a second.
PlotLayout plotLayout(double seconds) {
    PlotLayout layout;
    double paperWidth = seconds * kPaperSpeed * kPxPerMm;
    layout.paper = paperWidth <= kMaxPaperWidth;
    // A rounding remainder must not add a column, and even an empty stretch keeps one.
    layout.columns = layout.paper ? std::max(1, static_cast<int>(std::ceil(paperWidth - 1e-9))) : kCompressedColumns;
    layout.pxPerSecond = layout.paper ? kPaperSpeed * kPxPerMm : kCompressedColumns / seconds;
    return layout;
}

// The factor is computed from the member units_, because the parameter has been moved from; units_
// must therefore be declared before toMillivolts_. count has to be the number of values that will
// be added, since add spreads them over the columns by it.
PlotSignal::PlotSignal(std::string name, std::string units, int64_t count, int columns)
    : name_(std::move(name)), units_(std::move(units)), toMillivolts_(millivoltsPer(units_)), count_(count),
      columns_(columns) {
    // A few values per pixel column are drawn one by one; more are reduced.
    if (count_ > 4 * int64_t{columns_}) {
        // The infinities let the first finite value of a column become both its extremes, and an
        // index of -1 marks a column without values. A filled low_ is also what tells add and
        // points that the signal is reduced.
        low_.assign(columns_, std::numeric_limits<double>::infinity());
        high_.assign(columns_, -std::numeric_limits<double>::infinity());
        lowAt_.assign(columns_, -1);
        highAt_.assign(columns_, -1);
    }
}

void PlotSignal::add(double value) {
    // The first value sets both extremes, whatever they held before.
    if (added_ == 0 || value < min_) min_ = value;
    if (added_ == 0 || value > max_) max_ = value;
    if (low_.empty()) {
        values_.push_back(value);
    } else {
        // Multiplying before dividing keeps the integer division exact enough: of 8000 values in
        // 1600 columns, number 4000 falls in column 800. Values beyond the announced count stay in
        // the last column.
        auto column = static_cast<std::size_t>(std::min<int64_t>(columns_ - 1, added_ * columns_ / count_));
        // A strict comparison, so of equal extremes the earliest position is kept.
        if (value < low_[column]) {
            low_[column] = value;
            lowAt_[column] = added_;
        }
        if (value > high_[column]) {
            high_[column] = value;
            highAt_[column] = added_;
        }
    }
    ++added_;
}

// Pairs each value with its index, not its time; svgPanel divides by the sampling frequency. A
// reduced signal yields at most two points a column, yet keeps every peak at its true position.
std::vector<std::pair<double, double>> PlotSignal::points() const {
    std::vector<std::pair<double, double>> points;
    if (low_.empty()) {
        for (std::size_t i = 0; i < values_.size(); ++i) points.emplace_back(static_cast<double>(i), values_[i]);
        return points;
    }
    for (std::size_t c = 0; c < low_.size(); ++c) {
        if (lowAt_[c] < 0) continue;
        std::pair<double, double> low{static_cast<double>(lowAt_[c]), low_[c]}, high{static_cast<double>(highAt_[c]), high_[c]};
        // The two extremes go out in the order they occurred, so the curve never runs back in
        // time.
        if (lowAt_[c] > highAt_[c]) std::swap(low, high);
        points.push_back(low);
        // When one value is both the lowest and the highest, it is drawn once.
        if (lowAt_[c] != highAt_[c]) points.push_back(high);
    }
    return points;
}

PlotMarkers::PlotMarkers(double from, double seconds, int columns) : from_(from), seconds_(seconds), columns_(columns) {}

int PlotMarkers::binOf(double time) const {
    auto column = static_cast<int>((time - from_) / seconds_ * columns_);
    // Times outside the stretch go to the first or last bin. With 1600 columns over 60 s, a marker
    // at 30 s is in column 800 and bin 133.
    return std::clamp(column, 0, columns_ - 1) / kMarkerSpacing;
}

void PlotMarkers::add(double time, int code) {
    // Counts markers that thinning later drops as well, so the legend gives full totals.
    ++counts_[code];
    if (!thinned_) {
        shown_.push_back({time, code});
        // Markers stay as they are while each could have 6 px to itself: 1600 columns hold 266,
        // and the 267th starts the thinning.
        if (static_cast<int64_t>(shown_.size()) * kMarkerSpacing <= columns_) return;
        thinned_ = true;
        // One more than the quotient, because the last, partly filled bin needs an entry too.
        binMarker_.assign(columns_ / kMarkerSpacing + 1, -1);
        std::vector<PlotMarker> all;
        // The markers must leave shown_ before they are placed again, as place appends to shown_
        // and stores positions in it.
        all.swap(shown_);
        for (const PlotMarker& marker : all) place(marker);
        // The new marker was already among those replayed, so it must not be placed a second time.
        return;
    }
    place({time, code});
}

void PlotMarkers::place(const PlotMarker& marker) {
    // Each bin stores the position of its marker in shown_, or -1 while it is empty.
    int& index = binMarker_[binOf(marker.time)];
    if (index < 0) {
        index = static_cast<int>(shown_.size());
        shown_.push_back(marker);
    } else if (shown_[index].code == 1 && marker.code != 1) {
        shown_[index] = marker;  // an abnormal beat or another label before a normal beat
    }
}

std::vector<PlotSpan> noiseOnSegments(double from, double to) {
    std::vector<PlotSpan> spans;
    // The schedule is asked for up to the end of the stretch; what ends before the stretch begins
    // is dropped, and a segment already running is cut to start at its edge.
    for (const ScheduleSegment& segment : stressSchedule(to)) {
        if (segment.on && segment.end > from) spans.push_back({std::max(segment.start, from), segment.end});
    }
    return spans;
}

std::string hoursMinutesSeconds(double seconds) {
    // Rounding comes before the split, so that 59.6 s becomes 0:01:00 and not a count of 60
    // seconds.
    auto whole = static_cast<long long>(std::llround(seconds));
    return format("%lld:%02lld:%02lld", whole / 3600, whole / 60 % 60, whole % 60);
}

namespace {

// Where a plot's parts go: the time axis across every panel, the panels'
// vertical extent, the grid's time steps and the notes above the panels.
struct SvgFrame {
    // A reference, so the plot data must outlive the frame.
    const PlotData& data;
    std::vector<PanelScale> scales;
    double gain = kStandardGain;
    double x0 = kLeft, x1 = kLeft;
    double to = 0;
    bool clock = false;  // a minute or more: times as h:mm:ss, grid in clock steps
    double timeMajor = 0, timeMinor = 0;
    std::vector<std::string> notes;
    double top = 0, bottom = 0;

    explicit SvgFrame(const PlotData& plot) : data(plot) {
        const PlotLayout& layout = data.layout;
        // Also sets gain, which the notes below quote.
        scales = panelScales(data.signals, gain);
        x1 = kLeft + layout.columns;
        to = data.from + data.seconds;
        // Time grid lines: the millimetre grid at paper speed, else steps of clock time.
        clock = data.seconds >= 60;
        // On paper 0.2 s is 25 px, a large square, and 0.04 s is 5 px, a small one. Compressed,
        // 600 s give lines every 60 s and every 10 s, while 30 s give 5 s and 1 s.
        timeMajor = layout.paper ? 0.2 : (clock ? clockStep(data.seconds, 12) : niceStep(data.seconds, 12));
        timeMinor = layout.paper ? 0.04 : (clock ? clockStep(data.seconds, 60) : timeMajor / 5);
        // Each thick line has to coincide with a thin one, so a thin step that does not divide the
        // thick one is replaced by a fifth of it. A mere rounding remainder does no harm: 0.2 / 5
        // is 0.04 again.
        if (std::fmod(timeMajor, timeMinor) != 0) timeMinor = timeMajor / 5;
        // The gain means nothing to plain panels, so this note needs at least one voltage panel.
        if (std::any_of(scales.begin(), scales.end(), [](const PanelScale& scale) { return scale.voltage; })) {
            notes.push_back(layout.paper ? format("25 mm/s, %g mm/mV: small squares 0.04 s x %g mV, large 0.2 s x %g mV",
                                                  gain, 1 / gain, 5 / gain)
                                         : format("%g mm/mV: small squares %g mV, large %g mV high; time compressed, lines "
                                                  "every %s s",
                                                  gain, 1 / gain, 5 / gain, number(timeMinor).c_str()));
        }
        notes.insert(notes.end(), data.notes.begin(), data.notes.end());
        // Room for the title, 16 px for each note and 22 px for the marker codes: one note with
        // markers puts the first panel at 72.
        top = 34 + 16 * static_cast<double>(notes.size()) + (markers() ? 22 : 0);
        bottom = top;
        // The gaps lie between panels only; renderSvg advances by the same heights and gaps.
        for (std::size_t s = 0; s < scales.size(); ++s) bottom += scales[s].height() + (s > 0 ? kGap : 0);
    }
    bool markers() const { return !data.markers.counts().empty(); }
    double x(double t) const { return x0 + (t - data.from) * data.layout.pxPerSecond; }
};

// The document's start, its background, the title and the notes.
std::string svgHeading(const SvgFrame& frame) {
    const PlotData& data = frame.data;
    // A very short stretch still gets a document of the minimum width.
    const double width = std::max(kMinWidth, frame.x1 + kRight), height = frame.bottom + kBottom;
    // The data attributes repeat the time axis in numbers, so that a reader of the SVG can turn
    // pixels back into seconds.
    std::string svg = format(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%g\" height=\"%g\" viewBox=\"0 0 %g %g\" "
        "font-family=\"DejaVu Sans, Verdana, sans-serif\" data-from=\"%s\" data-seconds=\"%s\" data-x0=\"%g\" "
        "data-x1=\"%g\" data-px-per-second=\"%s\" data-paper=\"%s\">\n",
        width, height, width, height, number(data.from).c_str(), number(data.seconds).c_str(), frame.x0, frame.x1,
        number(data.layout.pxPerSecond).c_str(), data.layout.paper ? "true" : "false");
    svg += format("<rect width=\"%g\" height=\"%g\" fill=\"#ffffff\"/>\n", width, height);
    svg += format("<text class=\"title\" x=\"%g\" y=\"22\" font-size=\"17\" font-weight=\"bold\" fill=\"#222\">%s</text>\n",
                  kLeft, escape(data.title).c_str());
    for (std::size_t i = 0; i < frame.notes.size(); ++i) {
        svg += format("<text class=\"note\" x=\"%g\" y=\"%g\" font-size=\"12\" fill=\"#555\">%s</text>\n", kLeft,
                      40 + 16 * static_cast<double>(i), escape(frame.notes[i]).c_str());
    }
    return svg;
}

// One signal's panel from panelTop down: its area, the noise-on shading, the
// grid, the value axis and label, and the curve.
std::string svgPanel(const SvgFrame& frame, std::size_t s, double panelTop) {
    const PlotData& data = frame.data;
    const PlotSignal& signal = data.signals[s];
    const PanelScale& scale = frame.scales[s];
    const double x0 = frame.x0, x1 = frame.x1;
    double panelBottom = panelTop + scale.height();
    auto x = [&](double t) { return frame.x(t); };
    // SVG's y grows downwards, so the highest value lies at the panel's top.
    auto y = [&](double v) { return panelTop + (scale.high - v) * scale.pxPerUnit; };
    std::string units = scale.voltage ? std::string("mV") : signal.units();
    std::string svg = format("<g class=\"panel\" data-signal=\"%zu\" data-top=\"%g\" data-bottom=\"%g\" data-low=\"%s\" "
                             "data-high=\"%s\" data-units=\"%s\" data-px-per-unit=\"%s\">\n",
                             s, panelTop, panelBottom, number(scale.low).c_str(), number(scale.high).c_str(),
                             escape(units).c_str(), number(scale.pxPerUnit).c_str());
    svg += format("<rect class=\"plot-area\" x=\"%g\" y=\"%g\" width=\"%d\" height=\"%g\" fill=\"#fff8f8\"/>\n", x0,
                  panelTop, data.layout.columns, scale.height());
    for (const PlotSpan& span : data.shaded) {
        svg += format("<rect class=\"noise-on\" data-start=\"%s\" data-end=\"%s\" x=\"%.2f\" y=\"%g\" width=\"%.2f\" "
                      "height=\"%g\" fill=\"#f6b26b\" fill-opacity=\"0.28\"/>\n",
                      number(span.start).c_str(), number(span.end).c_str(), x(span.start), panelTop,
                      x(span.end) - x(span.start), scale.height());
        // The words appear in the first panel only, and only where the span is wide enough to hold
        // them.
        if (s == 0 && x(span.end) - x(span.start) > 60) {
            svg += format("<text class=\"noise-label\" x=\"%.2f\" y=\"%g\" font-size=\"11\" fill=\"#b45f06\">noise on</text>\n",
                          x(span.start) + 4, panelTop + 13);
        }
    }
    // The grid: one path of thin lines, one of thick lines.
    for (int major = 0; major < 2; ++major) {
        std::string d;
        for (double t : multiples(data.from, frame.to, major ? frame.timeMajor : frame.timeMinor)) {
            d += format("M%.2f %gV%g", x(t), panelTop, panelBottom);
        }
        for (double v : multiples(scale.low, scale.high, major ? scale.major : scale.minor)) {
            d += format("M%g %.2fH%g", x0, y(v), x1);
        }
        svg += format("<path class=\"%s\" d=\"%s\" stroke=\"%s\" stroke-width=\"%s\" fill=\"none\"/>\n",
                      major ? "grid-major" : "grid-minor", d.c_str(), major ? "#e89a9a" : "#f6d2d2", major ? "1" : "0.6");
    }
    svg += "<g class=\"value-axis\" font-size=\"11\" fill=\"#333\" text-anchor=\"end\">\n";
    for (double v : multiples(scale.low, scale.high, scale.major)) {
        svg += format("<text x=\"%g\" y=\"%.2f\">%s</text>\n", x0 - 6, y(v) + 4, number(v).c_str());
    }
    svg += "</g>\n";
    double middle = (panelTop + panelBottom) / 2;
    svg += format("<text class=\"axis-label\" x=\"22\" y=\"%g\" font-size=\"13\" fill=\"#222\" text-anchor=\"middle\" "
                  "transform=\"rotate(-90 22 %g)\">%s</text>\n",
                  middle, middle, escape(signal.name() + " (" + units + ")").c_str());
    // Voltage scales are in millivolts but the points are in the signal's own units; plain panels
    // use those units throughout.
    double factor = scale.voltage ? signal.toMillivolts() : 1;
    std::string points;
    for (const auto& [index, value] : signal.points()) {
        points += format("%.2f,%.2f ", x(data.from + index / data.frequency), y(value * factor));
    }
    if (!points.empty()) points.pop_back();
    // data-count gives the number of samples, which for a reduced signal exceeds the points drawn.
    svg += format("<polyline class=\"curve\" data-signal=\"%zu\" data-count=\"%lld\" fill=\"none\" stroke=\"%s\" "
                  "stroke-width=\"1.2\" stroke-linejoin=\"round\" points=\"%s\"/>\n",
                  s, static_cast<long long>(signal.count()), kCurveColors[s % 4], points.c_str());
    svg += "</g>\n";
    return svg;
}

// Annotation markers: a line through every panel and the code above it,
// or, where they crowd, a tick per pixel column and the codes of the beats
// that are not normal, where there is room for them.
std::string svgMarkers(const SvgFrame& frame) {
    const PlotMarkers& markers = frame.data.markers;
    const double top = frame.top;
    std::string svg = format("<g class=\"annotations\" font-size=\"11\" text-anchor=\"middle\" data-thinned=\"%s\">\n",
                             markers.thinned() ? "true" : "false");
    // Far enough to the left that the first label always has room.
    double lastText = -1e9;
    for (const PlotMarker& m : markers.shown()) {
        const char* color = m.code == 1 ? "#555" : "#c0392b";
        double mx = frame.x(m.time);
        std::string label;
        // When thinned, a code needs 14 px from the last one written: after a label at 100, one at
        // 110 is left out and one at 114 is written. Its tick is drawn either way.
        if (!markers.thinned() || (m.code != 1 && mx - lastText >= 14)) {
            label = format("<text x=\"%.2f\" y=\"%g\" fill=\"%s\" font-weight=\"bold\">%d</text>", mx, top - 8, color, m.code);
            lastText = mx;
        }
        std::string line = markers.thinned()
                               ? format("<line x1=\"%.2f\" y1=\"%g\" x2=\"%.2f\" y2=\"%g\" stroke=\"%s\"/>", mx, top - 6, mx, top, color)
                               : format("<line x1=\"%.2f\" y1=\"%g\" x2=\"%.2f\" y2=\"%g\" stroke=\"%s\" stroke-opacity=\"0.45\" "
                                        "stroke-dasharray=\"3 3\"/>",
                                        mx, top, mx, frame.bottom, color);
        svg += format("<g class=\"annotation\" data-time=\"%s\" data-code=\"%d\">%s%s</g>\n", number(m.time).c_str(), m.code,
                      line.c_str(), label.c_str());
    }
    svg += "</g>\n";
    return svg;
}

// The time axis under the last panel, its label and the legend, and the
// document's end.
std::string svgTimeAxis(const SvgFrame& frame) {
    const PlotData& data = frame.data;
    const double bottom = frame.bottom;
    // On paper the thick lines are only 25 px apart, so labels start at whole seconds, 125 px
    // apart. Doubling keeps every label on a multiple of the first step.
    double labelStep = data.layout.paper ? 1 : frame.timeMajor;
    while (labelStep * data.layout.pxPerSecond < (frame.clock ? 64 : 36)) labelStep *= 2;
    std::string svg = "<g class=\"time-axis\" font-size=\"12\" fill=\"#333\" text-anchor=\"middle\">\n";
    for (double t : multiples(data.from, frame.to, labelStep)) {
        svg += format("<text x=\"%.2f\" y=\"%g\">%s</text>\n", frame.x(t), bottom + 17,
                      (frame.clock ? hoursMinutesSeconds(t) : number(t)).c_str());
    }
    svg += "</g>\n";
    svg += format("<text class=\"axis-label\" x=\"%g\" y=\"%g\" font-size=\"13\" fill=\"#222\" text-anchor=\"middle\">%s</text>\n",
                  (frame.x0 + frame.x1) / 2, bottom + 40, frame.clock ? "time (h:mm:ss)" : "time (s)");
    std::string legend;
    if (frame.markers()) {
        legend = "annotation codes:";
        for (const auto& [code, count] : data.markers.counts()) legend += format(" %d (x%d)", code, count);
    }
    if (!data.shaded.empty()) legend += std::string(legend.empty() ? "" : ";") + " shaded: noise on";
    if (!legend.empty()) {
        svg += format("<text class=\"legend\" x=\"%g\" y=\"%g\" font-size=\"12\" fill=\"#555\" text-anchor=\"end\">%s</text>\n",
                      frame.x1, bottom + 40, escape(legend).c_str());
    }
    svg += "</svg>\n";
    return svg;
}

}  // namespace

// The order of the parts is the drawing order, so the markers lie over the panels. svgTimeAxis
// comes last because it closes the document.
std::string renderSvg(const PlotData& data) {
    SvgFrame frame(data);
    std::string svg = svgHeading(frame);
    double panelTop = frame.top;
    for (std::size_t s = 0; s < data.signals.size(); ++s) {
        svg += svgPanel(frame, s, panelTop);
        panelTop = panelTop + frame.scales[s].height() + kGap;  // as svgPanel places its bottom
    }
    return svg + svgMarkers(frame) + svgTimeAxis(frame);
}

}  // namespace tavo::cli
