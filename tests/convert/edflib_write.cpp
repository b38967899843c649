// tavo_edflib_write OUT.edf: a plain EDF file written by EDFlib, for the
// Python package's comparison of the converted record with another EDF
// reader. Three signals at 256 Hz in ten records of one second, each with
// its own digital and physical ranges and units.
#include <cstdio>
#include <string>

#include "convert/edflib_writer.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUT.edf\n", argv[0]);
        return 2;
    }
    const std::string out = argv[1];
    const std::string plus = out + ".plus";
    const std::vector<tavo::EdflibSignal> signals = {
        {"ECG I", "mV", 256, -32768, 32767, -5, 5},
        {"ECG II", "uV", 256, -2048, 2047, -2000, 2000},
        {"Pleth", "V", 256, 0, 4095, 0, 3.3},
    };
    if (!tavo::writeWithEdflib(plus, signals, 10, 100000)) {
        std::fprintf(stderr, "%s: EDFlib refused to write it\n", plus.c_str());
        return 1;
    }
    tavo::test::writeFile(out, tavo::withoutLastSignal(tavo::test::readFile(plus)));
    std::remove(plus.c_str());
    return 0;
}
