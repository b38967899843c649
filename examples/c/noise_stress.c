/*
 * Runs a noise stress test through the tavo library: the noise record is
 * scaled to the given signal-to-noise ratio and added to the clean record,
 * off for the first 300 seconds and then on and off every 120 seconds, and
 * the result is written as the record OUTPUT (OUTPUT.hea, OUTPUT.dat).
 *
 *   noise_stress CLEAN NOISE SNR OUTPUT      records named by their header
 *                                            files, without .hea; SNR in dB
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "tavo.h"

/* The library's reason for the call that just failed, as ": REASON", or
 * nothing when it gave none. */
static void printReason(void) {
    const char* reason = TAVOLastError();
    fprintf(stderr, "%s%s\n", reason[0] != '\0' ? ": " : "", reason);
}

/* The record's header, read and released, so that a missing record gets a
 * message of its own; the run itself only says whether it failed. */
static int readable(const char* record) {
    char path[4096];
    snprintf(path, sizeof path, "%s.hea", record);
    RecordHeader* header = TAVOReadHeader(path);
    if (header == NULL) {
        fprintf(stderr, "noise_stress: cannot read the header file %s", path);
        printReason();
        return 0;
    }
    TAVOFreeHeader(header);
    return 1;
}

/* What a user of the output should know: amplitudes from fewer than the
 * 300 measurements they are meant to have, output samples held at the
 * format's limits, and a noise record that ran out and started again. */
static void warnAboutQuality(const TAVOStressReport* report) {
    int i;
    for (i = 0; i < report->clean.signalCount; i++) {
        const TAVOSignalMeasure* measure = &report->clean.signals[i];
        if (measure->measured < measure->slots)
            fprintf(stderr, "noise_stress: warning: signal %d's amplitude comes from %d of %d measurements\n", i,
                    measure->measured, measure->slots);
        if (report->clipped[i] > 0)
            fprintf(stderr, "noise_stress: warning: signal %d: %d output samples clipped\n", i, report->clipped[i]);
    }
    if (report->noiseCount > 0 && report->noises[0].restarts > 0)
        fprintf(stderr, "noise_stress: warning: the noise record started again %d times\n",
                report->noises[0].restarts);
}

int main(int argc, char** argv) {
    char path[4096],* end;
    if (argc != 5) {
        fprintf(stderr, "usage: noise_stress CLEAN NOISE SNR OUTPUT\n");
        return 2;
    }
    double snr = strtod(argv[3], &end);
    if (end == argv[3] || *end != '\0') {
        fprintf(stderr, "noise_stress: not a ratio in dB: %s\n", argv[3]);
        return 2;
    }
    if (!readable(argv[1]) || !readable(argv[2])) return 1;
    /* The library writes no output over an input file and only reports that
     * it failed; an output named as an input is told apart here. */
    if (strcmp(argv[4], argv[1]) == 0 || strcmp(argv[4], argv[2]) == 0) {
        fprintf(stderr, "noise_stress: the output %s is one of the inputs; name another record\n", argv[4]);
        return 1;
    }

    /* One call on values: no process-wide configuration, and a report of
     * what the run did. */
    TAVONoiseInput noise = {argv[2], snr};
    TAVOStressRequest request = {argv[1], argv[4], &noise, 1};
    TAVOStressReport* report = TAVORunStressTest(&request);
    if (report == NULL) {
        fprintf(stderr, "noise_stress: the stress test could not run");
        printReason();
        return 1;
    }
    if (report->result != 0) {
        fprintf(stderr, "noise_stress: the stress test failed: %s\n", report->error);
        TAVOFreeStressReport(report);
        return 1;
    }
    warnAboutQuality(report);
    TAVOFreeStressReport(report);

    snprintf(path, sizeof path, "%s.hea", argv[4]);
    RecordHeader* output = TAVOReadHeader(path);
    if (output == NULL) {
        fprintf(stderr, "noise_stress: cannot read the output header %s", path);
        printReason();
        return 1;
    }
    printf("wrote %s: %d signals at %d Hz, %d frames, noise %s at %g dB\n", output->recordName,
           output->signalCount, output->frequency, output->sampleCount, argv[2], snr);
    TAVOFreeHeader(output);
    return 0;
}
