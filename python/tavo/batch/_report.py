"""The library's stress test as one call, with its report (TAVORunStressTest),
for the batch's runs: no process-wide state, so that a worker may run
several at once in threads, and every run's measurements, clipped samples
and noise restarts on record.

Libraries before 1.1 lack the export: ``available()`` is then False and the
batch runs the package's stress test instead.
"""
from tavo._reports import (LAYOUT, MAX_SIGNALS, MEASUREMENT_SLOTS, METHODS, AmplitudeReport, NoiseInput,  # noqa: F401
                           NoiseReport, SignalMeasure, StressReport, StressRequest, StressSegment)


def layout_errors():
    from tavo import _library as package

    return package.layout_errors(LAYOUT)


def available():
    from tavo import _library as package

    return hasattr(package.lib, "TAVORunStressTest")


def run(clean, noises, output):
    """The stress test in one call (see tavo._stress.run_stress_test)."""
    from tavo._stress import run_stress_test

    return run_stress_test(clean, noises, output)


def warnings_of(report, clean_name, noise_name):
    """What a user must know of a run that succeeded, in words: samples
    clipped, a noise record that started again, amplitudes from fewer
    measurements than the slots, records of different frequencies, noise
    that is never on."""
    said = []
    limit = "±2047" if report["format"] == 212 else "±32767"
    for i, count in enumerate(report["clipped"]):
        if count:
            said.append(f"{count} output samples of signal {i} were clipped at the limits of format "
                        f"{report['format']} ({limit} ADC units); a higher ratio adds less noise")
    for role, name, amplitudes in [("clean", clean_name, report["clean"])] + [
        ("noise", noise_name, n["amplitudes"]) for n in report["noises"]
    ]:
        for i, signal in enumerate(amplitudes["signals"]):
            if signal["measured"] < MEASUREMENT_SLOTS:
                effect = "too little" if role == "clean" else "too much"
                said.append(f"the amplitude of signal {i} of the {role} record {name} is from {signal['measured']} "
                            f"measurements, fewer than {MEASUREMENT_SLOTS}: the trimmed mean counts the other slots "
                            f"as 0, so the noise is scaled {effect} for the ratio asked")
    for noise in report["noises"]:
        if noise["restarts"]:
            said.append(f"the noise record {noise_name} holds {noise['frames']} frames, fewer than the clean "
                        f"record's {report['frames']}: it started again from its first frame {noise['restarts']} "
                        f"time{'s' if noise['restarts'] != 1 else ''}")
        if noise["frequency"] != report["frequency"]:
            said.append(f"the noise record {noise_name} is at {noise['frequency']} Hz, the clean record {clean_name} "
                        f"at {report['frequency']} Hz: the noise is mixed frame by frame, at the clean record's pace")
    if report["frames"] and not any(on for _, _, on in report["segments"]):
        said.append(f"the noise is never on: the clean record {clean_name} ends within the first 300 s, while the "
                    "noise is off")
    return said
