// Test fixtures: EDF files written byte by byte, field by field.
#ifndef TAVO_TESTS_SUPPORT_EDF_FILES_H
#define TAVO_TESTS_SUPPORT_EDF_FILES_H

#include <cstdint>
#include <string>
#include <vector>

#include "support/files.h"

namespace tavo::test {

// One signal's header fields, as the texts that go into the file.
struct EdfSignalFields {
    std::string label = "ECG";
    std::string transducer = "electrode";
    std::string physicalDimension = "mV";
    std::string physicalMinimum = "-32.768";
    std::string physicalMaximum = "32.767";
    std::string digitalMinimum = "-32768";
    std::string digitalMaximum = "32767";
    std::string prefiltering = "HP:0.1Hz";
    std::string samplesPerRecord = "1";
    std::string reserved;
};

// The fixed part's fields; the signal count and header size follow from
// the signals unless given.
struct EdfFields {
    std::string version = "0";
    std::string patientId = "patient";
    std::string recordingId = "recording";
    std::string startDate = "01.02.03";
    std::string startTime = "04.05.06";
    std::string headerBytes;  // empty: 256 x (ns + 1)
    std::string reserved;
    std::string dataRecordCount = "1";
    std::string dataRecordDuration = "1";
    std::string signalCount;  // empty: the number of signals below
    std::vector<EdfSignalFields> signals{EdfSignalFields{}};
};

// A field's text, cut or padded with spaces to its width.
inline std::string edfPadded(const std::string& text, std::size_t width) {
    std::string field = text.substr(0, width);
    field.resize(width, ' ');
    return field;
}

// The header bytes: the fixed part, then each per-signal field for every
// signal before the next field.
inline Bytes edfHeaderBytes(const EdfFields& edf) {
    std::size_t ns = edf.signals.size();
    std::string text = edfPadded(edf.version, 8) + edfPadded(edf.patientId, 80) +
                       edfPadded(edf.recordingId, 80) + edfPadded(edf.startDate, 8) +
                       edfPadded(edf.startTime, 8) +
                       edfPadded(edf.headerBytes.empty() ? std::to_string(256 * (ns + 1)) : edf.headerBytes, 8) +
                       edfPadded(edf.reserved, 44) + edfPadded(edf.dataRecordCount, 8) +
                       edfPadded(edf.dataRecordDuration, 8) +
                       edfPadded(edf.signalCount.empty() ? std::to_string(ns) : edf.signalCount, 4);
    auto each = [&](std::string EdfSignalFields::*member, std::size_t width) {
        for (const EdfSignalFields& signal : edf.signals) text += edfPadded(signal.*member, width);
    };
    each(&EdfSignalFields::label, 16);
    each(&EdfSignalFields::transducer, 80);
    each(&EdfSignalFields::physicalDimension, 8);
    each(&EdfSignalFields::physicalMinimum, 8);
    each(&EdfSignalFields::physicalMaximum, 8);
    each(&EdfSignalFields::digitalMinimum, 8);
    each(&EdfSignalFields::digitalMaximum, 8);
    each(&EdfSignalFields::prefiltering, 80);
    each(&EdfSignalFields::samplesPerRecord, 8);
    each(&EdfSignalFields::reserved, 32);
    return Bytes(text.begin(), text.end());
}

// Appends one data record: each signal's block of samples in turn.
inline void appendEdfRecord(Bytes& file, const std::vector<std::vector<int32_t>>& blocks) {
    for (const auto& block : blocks) {
        for (int32_t sample : block) put16(file, sample);
    }
}

}  // namespace tavo::test

#endif
