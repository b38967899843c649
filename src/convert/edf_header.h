// EDF file headers: the header image, its fields as text, and the frame
// frequency of the record that a converted EDF file becomes.
#ifndef TAVO_CONVERT_EDF_HEADER_H
#define TAVO_CONVERT_EDF_HEADER_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace tavo {

// A field of the header: byte offset and width.
struct EdfField {
    std::size_t offset;
    std::size_t width;
};

// The fixed part and each signal's slot are this many bytes.
constexpr std::size_t kEdfBlockSize = 256;

// The fixed part, at the start of the image.
struct EdfFixedPart {
    static constexpr EdfField version{0, 8};
    static constexpr EdfField patientId{8, 80};
    static constexpr EdfField recordingId{88, 80};
    static constexpr EdfField startDate{168, 8};
    static constexpr EdfField startTime{176, 8};
    static constexpr EdfField headerBytes{184, 8};
    static constexpr EdfField fixedReserved{192, 44};
    static constexpr EdfField dataRecordCount{236, 8};
    static constexpr EdfField dataRecordDuration{244, 8};
    static constexpr EdfField edfSignalCount{252, 4};
    static constexpr EdfField fields[] = {version, patientId, recordingId, startDate,
                                          startTime, headerBytes, fixedReserved,
                                          dataRecordCount, dataRecordDuration, edfSignalCount};
};

// One signal's 256-byte slot in the image, which gathers the signal's ten
// fields; the file stores each field for all signals in turn, in this order.
struct EdfSignalSlot {
    static constexpr EdfField label{0, 16};
    static constexpr EdfField transducer{16, 80};
    static constexpr EdfField physicalDimension{96, 8};
    static constexpr EdfField physicalMinimum{104, 8};
    static constexpr EdfField physicalMaximum{112, 8};
    static constexpr EdfField digitalMinimum{120, 8};
    static constexpr EdfField digitalMaximum{128, 8};
    static constexpr EdfField prefiltering{136, 80};
    static constexpr EdfField samplesPerRecord{216, 8};
    static constexpr EdfField slotReserved{224, 32};
    static constexpr EdfField fields[] = {label, transducer, physicalDimension, physicalMinimum,
                                          physicalMaximum, digitalMinimum, digitalMaximum,
                                          prefiltering, samplesPerRecord, slotReserved};

    // The field of signal s as a field of the whole image.
    static constexpr EdfField of(int32_t s, EdfField field) {
        return {kEdfBlockSize * (static_cast<std::size_t>(s) + 1) + field.offset, field.width};
    }
};

// The header of an EDF file, 256 x (ns + 1) bytes: the fixed part as the
// file holds it, then one EdfSignalSlot per signal. Trailing spaces of every
// field are zero bytes; a field that fills its width has no zero.
struct EdfHeaderImage {
    std::vector<char> bytes;
    int32_t signalCount = 0;  // ns, at least 1
};

// Reads the header from a byte stream at the start of an EDF file, leaving
// the stream at the first data record. None when the file is too short, is
// not of version "0" or declares no signals (or fewer than none); problem,
// when given, then says which.
std::optional<EdfHeaderImage> readEdfHeader(std::FILE* stream, std::string* problem = nullptr);

// A field's bytes up to its width or its first zero byte.
std::string edfFieldText(const EdfHeaderImage& image, std::size_t offset, std::size_t width);
inline std::string edfFieldText(const EdfHeaderImage& image, EdfField field) {
    return edfFieldText(image, field.offset, field.width);
}

// Number conversions of field texts: an integer as strtol reads it (0 with
// no digits, saturated at the 64-bit limits), a real as strtod reads it in
// the C locale.
int64_t edfFieldInteger(const EdfHeaderImage& image, EdfField field);
double edfFieldReal(const EdfHeaderImage& image, EdfField field);

// Signal s's sampling frequency: samples per record over the record duration.
double edfSignalFrequency(const EdfHeaderImage& image, int32_t s);

// The common divisor, within 0.1 %, of all signals' frequencies: the
// frequency at which every signal has a whole number of samples per frame.
// A signal whose frequency is not positive and finite is passed over; when
// that is signal 0's, its frequency is the result.
double edfFrameFrequency(const EdfHeaderImage& image);
// The same over the given signals only (at least one).
double edfFrameFrequency(const EdfHeaderImage& image, const std::vector<int32_t>& signals);

}  // namespace tavo

#endif
