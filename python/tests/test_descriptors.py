"""No operation leaves a file open: descriptors are counted around each,
failing ones included."""
import gc

import numpy as np
import pytest

import records
import tavo

FREQUENCY = 250


@pytest.fixture(scope="module")
def files(tmp_path_factory):
    d = tmp_path_factory.mktemp("fds")
    records.write_record(d, "clean", records.ecg_like(400 * FREQUENCY, 2, FREQUENCY), FREQUENCY, fmt=212)
    records.write_annotations(d / "clean.atr", [(t, 1) for t in range(100, 400 * FREQUENCY, FREQUENCY)])
    records.write_record(d, "noise", records.noise_like(60 * FREQUENCY, 2), FREQUENCY)
    records.write_record(d, "flat", np.zeros((100, 2), int), FREQUENCY)
    records.write_record(d, "cut", records.ecg_like(100, 1))
    records.write_annotations(d / "cut.atr", [(5, 1), (9, 1)], end=False)
    (d / "bad.hea").write_text("bad 2 360\n")
    (d / "nodat.hea").write_text("nodat 1 360 10\nnodat.dat 16\n")
    (d / "f80.hea").write_text("f80 1 360 10\nf80.dat 80\n")
    (d / "f80.dat").write_bytes(b"\0" * 10)
    (d / "aha.txt").write_text('1,2,"N"\n3,4,"V"\n')
    (d / "bad.txt").write_text("1,2\n")
    (d / "bad.edf").write_text("x" * 400)
    (d / "out").mkdir()
    return d


def whole_use(path):
    with tavo.Record(path) as record:
        record.read(1000)
        record.seek(seconds=3)
        list(record.blocks(500, overlap=10, frames=2000))
        record.annotations()
        record.amplitudes()
        next(record.iter_annotations())  # abandoned mid-way


OPERATIONS = {
    "whole use": lambda d: whole_use(d / "clean"),
    "read": lambda d: tavo.read(d / "clean", 100),
    "amplitudes": lambda d: tavo.amplitudes(d / "noise"),
    "missing header": lambda d: tavo.Record(d / "missing"),
    "bad header": lambda d: tavo.Record(d / "bad"),
    "missing signal file": lambda d: tavo.Record(d / "nodat"),
    "unreadable format": lambda d: tavo.Record(d / "f80"),
    "cut annotations": lambda d: tavo.Record(d / "cut").annotations(),
    "closed record": lambda d: (lambda r: (r.close(), r.read()))(tavo.Record(d / "clean")),
    "bad argument": lambda d: tavo.read(d / "clean", "all"),
    "aha": lambda d: tavo.convert_aha(d / "aha.txt", d / "out"),
    "bad aha": lambda d: tavo.convert_aha(d / "bad.txt", d / "out"),
    "bad edf": lambda d: tavo.convert_edf(d / "bad.edf", d / "out"),
    "stress test": lambda d: tavo.noise_stress_test(d / "clean", [(d / "noise", 6)], d / "out" / "st"),
    "stress test, flat noise": lambda d: tavo.noise_stress_test(d / "clean", [(d / "flat", 6)], d / "out" / "st"),
    "stress test, missing noise": lambda d: tavo.noise_stress_test(d / "clean", [(d / "gone", 6)], d / "out" / "x"),
    "stress test over an input": lambda d: tavo.noise_stress_test(d / "clean", [(d / "noise", 6)], d / "noise"),
}


@pytest.mark.parametrize("name", OPERATIONS)
def test_no_descriptor_left_open(files, name):
    before = records.open_descriptors()
    try:
        OPERATIONS[name](files)
    except (tavo.TavoError, ValueError, TypeError):
        pass
    gc.collect()  # records dropped without close() are freed by their finalizers
    assert records.open_descriptors() == before
