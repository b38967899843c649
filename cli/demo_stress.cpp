// The demo's stress tests and their part of the report.
#include <algorithm>
#include <cmath>

#include "demo.h"
#include "output.h"
#include "record.h"
#include "stress.h"

namespace tavo::cli {

namespace {

// Per clean signal, the ratio that the stress output really has: the clean
// amplitude against the noise added in the noise-on segments (the output
// minus the clean record), measured as the library measures noise: the RMS
// about the mean of 360-frame windows, here averaged over every window that
// lies in a noise-on segment.
std::vector<double> measuredSnr(const std::string& cleanRec, const std::string& noisyRec,
                                const std::vector<double>& cleanAmplitudes,
                                const std::vector<ScheduleSegment>& schedule) {
    constexpr int64_t kWindow = 360;
    // The two records are read side by side, and the clean one's signal count indexes both
    // buffers.
    Record clean(cleanRec, kWithoutAnnotations), noisy(noisyRec, kWithoutAnnotations);
    int n = clean.signalCount();
    // sum and squares belong to the current window; rmsSum gathers one RMS per finished window.
    std::vector<double> sum(n), squares(n), rmsSum(n, 0);
    std::vector<double> a, b;
    int64_t frame = 0, inWindow = 0, windows = 0;
    std::size_t segment = 0;
    // Equal requests advance both records together. The smaller count limits the indexing to
    // frames that both buffers hold, and a count of zero or less ends the loop.
    for (int32_t got; (got = std::min(clean.read(a, 4096), noisy.read(b, 4096))) > 0;) {
        for (int32_t f = 0; f < got; ++f, ++frame) {
            // Time is derived from the frame count instead of being added up, so no rounding error
            // builds up over a long record.
            double t = static_cast<double>(frame) / clean.frequency();
            // A segment's end is exclusive: with an end of 300 s, the frame at exactly 300 s
            // belongs to the next segment. The last segment covers whatever remains of the record.
            while (segment + 1 < schedule.size() && t >= schedule[segment].end) {
                ++segment;
                inWindow = 0;  // a window never spans a switch
            }
            if (!schedule[segment].on) continue;
            // Clearing at a window's first frame serves both cases, after a full window and after
            // one dropped at a switch.
            if (inWindow == 0) {
                std::fill(sum.begin(), sum.end(), 0.0);
                std::fill(squares.begin(), squares.end(), 0.0);
            }
            for (int s = 0; s < n; ++s) {
                // Samples are interleaved by frame: with 2 signals, signal 1 of frame 3 is at
                // index 7.
                std::size_t i = static_cast<std::size_t>(f) * n + s;
                // The difference leaves only what the stress run added, and the gain turns it into
                // ADC units, the unit of cleanAmplitudes.
                double added = (b[i] - a[i]) * clean.header()->signals[s].gain;
                sum[s] += added;
                squares[s] += added * added;
            }
            if (++inWindow == kWindow) {
                for (int s = 0; s < n; ++s) {
                    double mean = sum[s] / kWindow;
                    // Variance as the mean square minus the squared mean. Rounding can push it
                    // just below zero for a nearly constant difference, and the square root would
                    // then be NaN.
                    rmsSum[s] += std::sqrt(std::max(0.0, squares[s] / kWindow - mean * mean));
                }
                ++windows;
                inWindow = 0;
            }
        }
    }
    std::vector<double> snr;
    for (int s = 0; s < n; ++s) {
        double rms = rmsSum[s] / static_cast<double>(windows);
        // A sine of peak-to-peak amplitude A has the RMS A * sqrt(2) / 4, which is how the clean
        // signal is rated here. An amplitude of 200 adu gives 70.7, and against a noise RMS of
        // 35.36 that is a ratio of 2, or 6.0 dB.
        snr.push_back(20 * std::log10(cleanAmplitudes[s] * std::sqrt(2.0) / 4 / rms));
    }
    return snr;
}

}  // namespace

void addStressTests(const std::string& dir, DemoReport& report) {
    // One stress run: the name of its output record, and the noises to mix in, each with its ratio
    // in dB.
    struct Plan {
        std::string name;
        std::vector<NoiseInput> noises;
    };
    std::string clean = joinPath(dir, "clean");
    auto noise = [&](const char* name) { return joinPath(dir, name); };
    // Three runs lower the ratio of the same noise step by step; the last one mixes three noises
    // at ratios of their own.
    std::vector<Plan> plans = {
        {"stress12", {{noise("motion"), 12}}},
        {"stress06", {{noise("motion"), 6}}},
        {"stress00", {{noise("motion"), 0}}},
        {"stressmix", {{noise("wander"), 12}, {noise("muscle"), 12}, {noise("motion"), 6}}},
    };
    for (const Plan& plan : plans) {
        std::printf("  stress test %-9s", plan.name.c_str());
        StressReport run = runStress(clean, plan.noises, joinPath(dir, plan.name), false);
        StressRun line;
        line.name = plan.name;
        double power = 0;
        for (const NoiseReport& n : run.noises) {
            line.noises += format("%s%s @ %g dB", line.noises.empty() ? "" : " + ", n.name.c_str(), n.snr);
            // Each ratio becomes a noise power relative to the signal. For 12, 12 and 6 dB the
            // powers 0.063, 0.063 and 0.251 add up to 0.377, a combined ratio of 4.2 dB.
            power += std::pow(10.0, -n.snr / 10);
        }
        // Independent noises add their powers.
        line.requestedSnr = -10 * std::log10(power) + 0.0;  // no -0
        line.scales = run.noises[0].scales;
        line.clipped = run.clipped;
        // This reads the output record back from disk, so it has to come after runStress. The
        // schedule and amplitudes come from that same run.
        line.measuredSnr = measuredSnr(clean, joinPath(dir, plan.name), run.clean.values, run.schedule);
        std::printf(" %s\n", line.noises.c_str());
        // Each plan overwrites this with the amplitudes of the same clean record, so the report
        // prints them once.
        report.cleanAmplitudes = run.clean.values;
        report.stress.push_back(line);
    }
}

void printStressReport(const DemoReport& report) {
    std::printf("\nStress tests (noise into clean: off for 300 s, then 120 s on, 120 s off; clean amplitudes");
    for (double a : report.cleanAmplitudes) std::printf(" %.1f", a);
    std::printf(" adu, peak-to-peak at the annotated beats):\n");
    Table table({"record", "noise", "requested", "scale ECG I", "scale ECG II", "measured ECG I", "measured ECG II",
                 "clipped"});
    for (const StressRun& r : report.stress) {
        // The columns are laid out for two signals; at() throws std::out_of_range if a run holds
        // fewer.
        table.row({r.name, r.noises, format("%.1f dB", r.requestedSnr), format("%.4g", r.scales.at(0)),
                   format("%.4g", r.scales.at(1)), format("%.1f dB", r.measuredSnr.at(0)),
                   format("%.1f dB", r.measuredSnr.at(1)), std::to_string(r.clipped)});
    }
    table.print(stdout, "  ");
    std::printf("  clipped: output samples clipped at the 12-bit limit of the output (-2047 to 2047 ADC units).\n");
    std::printf("  scale: of the first noise. measured: the clean amplitude against the noise added in the noise-on\n"
                "  segments, by the mean RMS of all their 360-frame windows; the library scales by a trimmed mean\n"
                "  over the noise record's first 300 windows, so bursty noise measures a little louder here.\n");
}

}  // namespace tavo::cli
