/*
 * A host built the way an MSVC project builds one: compiled for the
 * Microsoft C ABI and linked by an MSVC-compatible linker against tavo.lib
 * alone, without any C runtime. Linking shows that tavo.lib is an import
 * library in the form MSVC's tools read; running shows that its entries
 * reach the DLL's undecorated exports with the C calling convention. The
 * exit status is the number of failed checks.
 *
 * Run in a directory holding rec.hea, a header of two signals at 250 Hz.
 */
#include "tavo.h"

/* MSVC's compiler references this symbol from code that uses floating
 * point; its C runtime defines it. */
int _fltused = 0;

static int byteEquals(const char* a, const char* b) {
    while (*a != '\0' && *a == *b) ++a, ++b;
    return *a == *b;
}

int __cdecl start(void) {
    int failures = 0;
    int32_t count = 7;
    RecordHeader* header = TAVOReadHeader("rec.hea");
    if (header == 0) return 100;
    failures += header->signalCount != 2 || header->frequency != 250 || header->sampleCount != 4;
    failures += !byteEquals(header->recordName, "rec") || !byteEquals(header->signals[1].description, "lead II");
    failures += header->signals[1].gain != 250.5;
    failures += TAVOSeek(header, 0) != 0; /* no signal file open */
    TAVOFreeHeader(header);
    failures += TAVOReadHeader(0) != 0;
    failures += TAVOSignalAmplitudeEx("no-such-record", &count) != 0 || count != 0;
    /* A double argument on the stack, then an empty run: nothing to run. */
    TAVONoiseTestExSetSignal("");
    TAVONoiseTestExAddNoise("no-such-noise", 6.0);
    TAVONoiseTestExResetNoise();
    failures += TAVONoiseTestExOutput("") != 1;
    return failures;
}
