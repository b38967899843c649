#include "plot.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "output.h"

namespace tavo::cli {

namespace {

constexpr double kWidth = 1200;
constexpr double kLeft = 90;     // room for the value axis and its label
constexpr double kRight = 24;
constexpr double kTop = 64;      // title and annotation codes
constexpr double kPanel = 230;   // height of one signal's panel
constexpr double kGap = 36;
constexpr double kBottom = 56;   // time axis and its label
const char* const kCurveColors[] = {"#1f4e9c", "#0b7a4b", "#7a3b9c", "#9c5a1f"};

// A step of 1, 2 or 5 times a power of ten giving about `count` divisions.
double niceStep(double span, double count) {
    double raw = span / count;
    double power = std::pow(10.0, std::floor(std::log10(raw)));
    for (double m : {1.0, 2.0, 5.0, 10.0}) {
        if (m * power >= raw) return m * power;
    }
    return 10 * power;
}

std::string number(double v) {
    std::string text = format("%.6g", std::fabs(v) < 1e-9 ? 0.0 : v);
    return text;
}

std::string escape(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out += (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x80) ? '?' : c;
        }
    }
    return out;
}

struct Frame {
    double x0, x1, from, seconds;
    double x(double t) const { return x0 + (t - from) / seconds * (x1 - x0); }
};

// The curve of one panel; when there are more values than pixels, each
// pixel column keeps its lowest and highest value, so no peak is lost.
std::string curvePoints(const std::vector<double>& values, const Frame& frame, int frequency,
                        double top, double low, double high) {
    auto y = [&](double v) { return top + (high - v) / (high - low) * kPanel; };
    std::string points;
    auto add = [&](double t, double v) { points += format("%.2f,%.2f ", frame.x(t), y(v)); };
    double columns = frame.x1 - frame.x0;
    if (static_cast<double>(values.size()) <= 2 * columns) {
        for (std::size_t i = 0; i < values.size(); ++i) add(frame.from + static_cast<double>(i) / frequency, values[i]);
    } else {
        double perColumn = static_cast<double>(values.size()) / columns;
        for (int c = 0; c < static_cast<int>(columns); ++c) {
            auto begin = static_cast<std::size_t>(c * perColumn);
            auto end = std::min(values.size(), static_cast<std::size_t>((c + 1) * perColumn));
            if (begin >= end) continue;
            auto [lo, hi] = std::minmax_element(values.begin() + static_cast<long>(begin), values.begin() + static_cast<long>(end));
            double t = frame.from + static_cast<double>(begin) / frequency;
            bool lowFirst = lo < hi;
            add(t, lowFirst ? *lo : *hi);
            add(t, lowFirst ? *hi : *lo);
        }
    }
    if (!points.empty()) points.pop_back();
    return points;
}

}  // namespace

std::vector<PlotSpan> noiseOnSegments(double from, double to) {
    std::vector<PlotSpan> spans;
    for (double start = 300; start < to; start += 240) {
        double end = start + 120;
        if (end > from) spans.push_back({std::max(start, from), std::min(end, to)});
    }
    return spans;
}

std::string renderSvg(const PlotData& data) {
    std::size_t n = data.signals.size();
    double height = kTop + static_cast<double>(n) * kPanel + static_cast<double>(n > 0 ? n - 1 : 0) * kGap + kBottom;
    Frame frame{kLeft, kWidth - kRight, data.from, data.seconds};
    double to = data.from + data.seconds;
    std::string svg = format(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%g\" height=\"%g\" viewBox=\"0 0 %g %g\" "
        "font-family=\"DejaVu Sans, Verdana, sans-serif\" data-from=\"%s\" data-seconds=\"%s\" "
        "data-x0=\"%g\" data-x1=\"%g\">\n",
        kWidth, height, kWidth, height, number(data.from).c_str(), number(data.seconds).c_str(), frame.x0, frame.x1);
    svg += format("<rect width=\"%g\" height=\"%g\" fill=\"#ffffff\"/>\n", kWidth, height);
    svg += format("<text class=\"title\" x=\"%g\" y=\"24\" font-size=\"17\" font-weight=\"bold\" fill=\"#222\">%s</text>\n",
                  kLeft, escape(data.title).c_str());
    if (!data.note.empty()) {
        svg += format("<text class=\"note\" x=\"%g\" y=\"42\" font-size=\"12\" fill=\"#555\">%s</text>\n", kLeft,
                      escape(data.note).c_str());
    }

    double xStep = niceStep(data.seconds, 10);
    double firstTick = std::ceil(data.from / xStep - 1e-9) * xStep;
    for (std::size_t s = 0; s < n; ++s) {
        const PlotSignal& signal = data.signals[s];
        double top = kTop + static_cast<double>(s) * (kPanel + kGap);
        double low = 0, high = 0;
        if (!signal.values.empty()) {
            auto [lo, hi] = std::minmax_element(signal.values.begin(), signal.values.end());
            low = *lo;
            high = *hi;
        }
        double yStep = niceStep(std::max(high - low, 0.2), 5);
        low = std::floor(low / yStep) * yStep;
        high = std::ceil(high / yStep) * yStep;
        if (high - low < yStep) high = low + yStep;
        auto y = [&](double v) { return top + (high - v) / (high - low) * kPanel; };

        svg += format("<g class=\"panel\" data-signal=\"%zu\" data-top=\"%g\" data-bottom=\"%g\" data-low=\"%s\" "
                      "data-high=\"%s\">\n",
                      s, top, top + kPanel, number(low).c_str(), number(high).c_str());
        svg += format("<rect class=\"plot-area\" x=\"%g\" y=\"%g\" width=\"%g\" height=\"%g\" fill=\"#fffdf8\" "
                      "stroke=\"#999\"/>\n",
                      frame.x0, top, frame.x1 - frame.x0, kPanel);
        for (const PlotSpan& span : data.shaded) {
            svg += format("<rect class=\"noise-on\" data-start=\"%s\" data-end=\"%s\" x=\"%.2f\" y=\"%g\" "
                          "width=\"%.2f\" height=\"%g\" fill=\"#f6b26b\" fill-opacity=\"0.28\"/>\n",
                          number(span.start).c_str(), number(span.end).c_str(), frame.x(span.start), top,
                          frame.x(span.end) - frame.x(span.start), kPanel);
            if (s == 0 && frame.x(span.end) - frame.x(span.start) > 60) {
                svg += format("<text class=\"noise-label\" x=\"%.2f\" y=\"%g\" font-size=\"11\" "
                              "fill=\"#b45f06\">noise on</text>\n",
                              frame.x(span.start) + 4, top + 13);
            }
        }
        // Grid: minor lines at a fifth of each step, major lines labelled.
        svg += "<g class=\"grid\" stroke-width=\"1\">\n";
        for (double t = std::ceil(data.from / (xStep / 5) - 1e-9) * (xStep / 5); t <= to + 1e-9; t += xStep / 5) {
            svg += format("<line x1=\"%.2f\" y1=\"%g\" x2=\"%.2f\" y2=\"%g\" stroke=\"#f1dede\"/>\n", frame.x(t),
                          top, frame.x(t), top + kPanel);
        }
        for (double v = low; v <= high + 1e-9; v += yStep / 5) {
            svg += format("<line x1=\"%g\" y1=\"%.2f\" x2=\"%g\" y2=\"%.2f\" stroke=\"#f1dede\"/>\n", frame.x0, y(v),
                          frame.x1, y(v));
        }
        for (double t = firstTick; t <= to + 1e-9; t += xStep) {
            svg += format("<line x1=\"%.2f\" y1=\"%g\" x2=\"%.2f\" y2=\"%g\" stroke=\"#e0a8a8\"/>\n", frame.x(t),
                          top, frame.x(t), top + kPanel);
        }
        for (double v = low; v <= high + 1e-9; v += yStep) {
            svg += format("<line x1=\"%g\" y1=\"%.2f\" x2=\"%g\" y2=\"%.2f\" stroke=\"#e0a8a8\"/>\n", frame.x0, y(v),
                          frame.x1, y(v));
        }
        svg += "</g>\n";
        // Value axis: ticks, numbers and the label with the units.
        svg += "<g class=\"value-axis\" font-size=\"12\" fill=\"#333\" text-anchor=\"end\">\n";
        for (double v = low; v <= high + 1e-9; v += yStep) {
            svg += format("<text x=\"%g\" y=\"%.2f\">%s</text>\n", frame.x0 - 6, y(v) + 4, number(v).c_str());
        }
        svg += "</g>\n";
        double middle = top + kPanel / 2;
        svg += format("<text class=\"axis-label\" x=\"22\" y=\"%g\" font-size=\"13\" fill=\"#222\" "
                      "text-anchor=\"middle\" transform=\"rotate(-90 22 %g)\">%s</text>\n",
                      middle, middle, escape(signal.label).c_str());
        svg += format("<polyline class=\"curve\" data-signal=\"%zu\" data-count=\"%zu\" fill=\"none\" stroke=\"%s\" "
                      "stroke-width=\"1.3\" stroke-linejoin=\"round\" points=\"%s\"/>\n",
                      s, signal.values.size(), kCurveColors[s % 4],
                      curvePoints(signal.values, frame, data.frequency, top, low, high).c_str());
        svg += "</g>\n";
    }

    // Annotation markers: a line through every panel and the code above.
    double bottom = kTop + static_cast<double>(n) * kPanel + static_cast<double>(n > 0 ? n - 1 : 0) * kGap;
    std::map<int, int> counts;
    svg += "<g class=\"annotations\" font-size=\"12\" text-anchor=\"middle\">\n";
    for (const PlotMarker& m : data.markers) {
        const char* color = m.code == 1 ? "#555" : "#c0392b";
        svg += format("<g class=\"annotation\" data-time=\"%s\" data-code=\"%d\">"
                      "<line x1=\"%.2f\" y1=\"%g\" x2=\"%.2f\" y2=\"%g\" stroke=\"%s\" stroke-opacity=\"0.45\" "
                      "stroke-dasharray=\"3 3\"/>"
                      "<text x=\"%.2f\" y=\"%g\" fill=\"%s\" font-weight=\"bold\">%d</text></g>\n",
                      number(m.time).c_str(), m.code, frame.x(m.time), kTop, frame.x(m.time), bottom, color,
                      frame.x(m.time), kTop - 6, color, m.code);
        ++counts[m.code];
    }
    svg += "</g>\n";

    // Time axis under the last panel.
    svg += "<g class=\"time-axis\" font-size=\"12\" fill=\"#333\" text-anchor=\"middle\">\n";
    for (double t = firstTick; t <= to + 1e-9; t += xStep) {
        svg += format("<text x=\"%.2f\" y=\"%g\">%s</text>\n", frame.x(t), bottom + 17, number(t).c_str());
    }
    svg += "</g>\n";
    svg += format("<text class=\"axis-label\" x=\"%g\" y=\"%g\" font-size=\"13\" fill=\"#222\" "
                  "text-anchor=\"middle\">time (s)</text>\n",
                  (frame.x0 + frame.x1) / 2, bottom + 40);
    std::string legend;
    if (!counts.empty()) {
        legend = "annotation codes:";
        for (const auto& [code, count] : counts) legend += format(" %d (x%d)", code, count);
    }
    if (!data.shaded.empty()) legend += std::string(legend.empty() ? "" : ";") + " shaded: noise on";
    if (!legend.empty()) {
        svg += format("<text class=\"legend\" x=\"%g\" y=\"%g\" font-size=\"12\" fill=\"#555\" "
                      "text-anchor=\"end\">%s</text>\n",
                      frame.x1, bottom + 40, escape(legend).c_str());
    }
    svg += "</svg>\n";
    return svg;
}

}  // namespace tavo::cli
