/* The boundary header compiles as C, and every export links and answers from C. */
#include <stdio.h>
#include <string.h>

#include "tavo.h"

int main(void) {
    AnnotationRecord record;
    double values[4];
    int failures = 0;
    /* The library loaded is the one this header describes. */
    failures += strcmp(TAVOVersion(), TAVO_VERSION_STRING) != 0;
    failures += TAVOReadHeader(NULL) != NULL;
    failures += TAVOLoadSignal(NULL, NULL) != 0;
    failures += TAVONextSample(NULL, values, 1) != 0;
    failures += TAVOSeek(NULL, 0) != 0;
    failures += TAVOLoadAnnotation(NULL, NULL) != 0;
    failures += TAVONextAnnotation(NULL, &record) != 0;
    TAVOAnnotationSeekBegin(NULL);
    TAVOFreeHeader(NULL);
    {
        int32_t count = 7;
        failures += TAVOSignalAmplitude(NULL, &count) != NULL || count != 0;
        count = 7;
        failures += TAVOSignalAmplitudeEx(NULL, &count) != NULL || count != 0;
        TAVOMemFree(NULL);
    }
    /* An empty noise list runs nothing: 1 from the step-by-step export. */
    TAVONoiseTestExResetNoise();
    TAVONoiseTestExSetSignal("");
    failures += TAVONoiseTestExOutput("") != 1;
    failures += TAVOConvertAHA("input.TXT", ".") != 0;
    failures += TAVOConvertEDF("input.EDF", ".") != 0;
    if (failures != 0) {
        fprintf(stderr, "%d boundary checks failed\n", failures);
        return 1;
    }
    return 0;
}
