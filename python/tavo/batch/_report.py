"""The library's stress test as one call, with its report (TAVORunStressTest),
for the batch's runs: no process-wide state, so that a worker may run
several at once in threads, and every run's measurements, clipped samples
and noise restarts on record; and what a run warns of, in the package's
words.
"""
from tavo._reports import (LAYOUT, AmplitudeReport, NoiseInput, NoiseReport, SignalMeasure,  # noqa: F401
                           StressReport, StressRequest, StressSegment)


def layout_errors():
    from tavo import _library as package

    return package.layout_errors(LAYOUT)


def run(clean, noises, output):
    """The stress test in one call (see tavo._stress.run_stress_test)."""
    from tavo._stress import run_stress_test

    return run_stress_test(clean, noises, output)


def warnings_of(report, clean, noises, output):
    """What a user must know of a run that succeeded: the package's warnings
    (tavo._stress.stress_warnings, whose arguments these are), then one that
    the package does not give: noise that is never on, as the clean record
    ends before the noise is first switched on."""
    from tavo._stress import stress_warnings

    said = stress_warnings(report, clean, noises, output)
    if report["frames"] and not any(on for _, _, on in report["segments"]):
        said.append(f"{output}: the noise is never on: the clean record {clean.name} ends within the first 300 s, "
                    "while the noise is off")
    return said
