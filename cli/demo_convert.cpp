// The demo's conversions of generated AHA text and EDF files, read back.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "convert.h"
#include "demo.h"
#include "output.h"
#include "record.h"
#include "synth/synth.h"

namespace tavo::cli {

// For each format a synthetic ECG is written as a foreign file, converted into a record in the
// same directory by the code behind tavo convert, and read back against a new generator with the
// same options. The expected values pass through the rounding of the foreign format first, so a
// difference means that the conversion changed a sample. Each result becomes one line of text in
// the report, which printConversionReport later puts into a table.
void addConversions(const std::string& dir, DemoReport& report) {
    // AHA text: two leads at 250 Hz, 400 ADC units per mV, one minute.
    synth::EcgOptions options;
    options.seed = 2;
    options.frequency = 250;
    const int64_t ahaFrames = 250 * 60;
    {
        synth::EcgGenerator ecg(options, ahaFrames);
        synth::writeAhaText(joinPath(dir, "ahatext.txt"), ecg, ahaFrames, ecg.beats());
    }
    std::printf("  converting ahatext.txt\n");
    ConvertedRecord aha = convertAha(joinPath(dir, "ahatext.txt"), dir);
    int64_t ahaDifferences = 0;
    {
        // Writing used up the first generator, so a second one with equal options replays the same
        // samples from the start.
        synth::EcgGenerator ecg(options, ahaFrames);
        Record record(joinPath(dir, "ahatext"), kWithoutAnnotations);
        // Repeats the steps of the text file: 400 units per mV, whole numbers, 12-bit range. So
        // 1.2345 mV becomes 494 and reads as 1.235, while 6 mV would be 2400, is held at 2047 and
        // reads as 5.1175.
        ReadBack back = readBack(record, ecg, [](int, double value) { return std::clamp(std::round(value * 400), -2048.0, 2047.0) / 400; });
        // Each frame missing or in excess counts as two differing samples, one per lead: a record
        // ten frames short adds 20.
        ahaDifferences = back.differences + std::llabs(ahaFrames - back.frames) * 2;
    }
    report.conversions.push_back({"ahatext.txt", "ahatext",
                                  format("%d signals at %d Hz, %s; %s", aha.signals, aha.frequency,
                                         clockTime(aha.seconds).c_str(),
                                         ahaDifferences == 0 ? "every sample as in the text"
                                                             : format("%lld samples differ", static_cast<long long>(ahaDifferences)).c_str())});

    // EDF: two leads at 360 Hz in data records of one second, one minute.
    options.seed = 3;
    // Only the seed and the frequency change; the other options carry over from the AHA part.
    options.frequency = 360;
    synth::EdfLayout layout;
    layout.recording = "Startdate 01-JAN-2000 synthetic tavo demo";
    layout.signals = {synth::EdfSignal{}, synth::EdfSignal{}};
    layout.signals[0].label = "ECG I";
    layout.signals[1].label = "ECG II";
    {
        synth::EcgGenerator ecg(options, 360 * 60);
        synth::writeEdf(joinPath(dir, "edfdemo.edf"), layout, ecg, 60);
    }
    std::printf("  converting edfdemo.edf\n");
    ConvertedRecord edf = convertEdf(joinPath(dir, "edfdemo.edf"), dir);
    double worst = 0;
    int64_t edfDifferences = 0;
    {
        synth::EcgGenerator ecg(options, 360 * 60);
        Record record(joinPath(dir, "edfdemo"), kWithoutAnnotations);
        // The pointer leads into the open record's header, so it must not outlive record.
        const SignalSpec* signalSpecs = record.header()->signals;
        ReadBack back = readBack(record, ecg, [&](int s, double value) {
            // The digital value comes from the layout that wrote the file, the gain and baseline
            // from the converted header, so a wrong scale in the header shows up as differences
            // too.
            return (synth::edfDigital(value, layout.signals[s]) - signalSpecs[s].baseline) / signalSpecs[s].gain;
        });
        edfDifferences = back.differences + std::llabs(360 * 60 - back.frames) * 2;
        worst = back.worst;
    }
    report.conversions.push_back(
        {"edfdemo.edf", "edfdemo",
         format("%d signals at %d Hz, %s; %s, within %.2g uV of the generated ECG", edf.signals, edf.frequency,
                clockTime(edf.seconds).c_str(),
                edfDifferences == 0 ? "every sample as in the file" : format("%lld samples differ", static_cast<long long>(edfDifferences)).c_str(),
                worst * 1000)});
}

void printConversionReport(const DemoReport& report) {
    std::printf("\nConversions by the library (input file -> record), read back:\n");
    Table table({"input", "record", "read back"});
    for (const Conversion& c : report.conversions) table.row({c.input, c.record, c.summary});
    table.print(stdout, "  ");
}

}  // namespace tavo::cli
