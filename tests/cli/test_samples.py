#!/usr/bin/env python3
"""`tavo samples`.

    test_samples.py TAVO DEMO_DIR TestClass
"""
import os
import struct
import sys
import tempfile
import unittest

import cli_support
from cli_support import run, run_json, rec
from record_files import read_frames


class Samples(unittest.TestCase):
    def test_values_match_the_signal_file(self):
        raw = run("samples", rec("clean"), "--from", 300, "--frames", 5, "--raw").stdout.splitlines()
        self.assertEqual(raw[0], "frame,time,ECG I (adu),ECG II (adu)")
        self.assertEqual(len(raw), 6)
        expected = read_frames(rec("clean.dat"), 212, 2, 108000, 5)
        for k, line in enumerate(raw[1:]):
            frame, time, a, b = line.split(",")
            self.assertEqual(int(frame), 108000 + k)
            self.assertAlmostEqual(float(time), (108000 + k) / 360, places=4)
            self.assertEqual([int(a), int(b)], expected[k])
        physical = run("samples", rec("clean"), "--from", 300, "--frames", 5).stdout.splitlines()
        self.assertEqual(physical[0], "frame,time,ECG I (mV),ECG II (mV)")
        for k, line in enumerate(physical[1:]):
            values = [float(v) for v in line.split(",")[2:]]
            self.assertEqual(values, [v / 200 for v in expected[k]])

    def test_json_fractional_start_and_the_end_of_the_record(self):
        j = run_json("samples", rec("clean"), "--from", 300.5, "--frames", 3)
        self.assertEqual([f[0] for f in j["frames"]], [108180, 108181, 108182])
        self.assertEqual(j["units"], ["mV", "mV"])
        expected = read_frames(rec("clean.dat"), 212, 2, 108180, 3)
        self.assertEqual([f[2:] for f in j["frames"]], [[v / 200 for v in e] for e in expected])
        tail = run("samples", rec("clean"), "--from", 899.99, "--frames", 100, check=False)
        rows = tail.stdout.splitlines()
        self.assertEqual(rows[-1].split(",")[0], "323999", "stops at the last frame")
        self.assertEqual(len(rows) - 1, 324000 - round(899.99 * 360))
        self.assertEqual(tail.returncode, 1, "the frames asked for are not all there")
        self.assertIn("the data ends at frame 324000, so 4 of the 100 frames asked for were printed", tail.stderr)

    def test_raw_gives_every_sample_of_a_frame(self):
        # Signal A has two samples a frame: --raw prints both, as the file
        # holds them; the physical values are one per signal, A's the mean.
        with tempfile.TemporaryDirectory() as directory:
            with open(os.path.join(directory, "two.hea"), "w") as f:
                f.write("two 2 100 3\ntwo.dat 16x2 200/mV 16 0 0 0 0 A\ntwo.dat 16 100/uV 16 0 0 0 0 B\n")
            samples = [(-3, 0, 10), (5, 6, -1), (-7, 8, 2)]
            with open(os.path.join(directory, "two.dat"), "wb") as f:
                f.write(struct.pack("<9h", *[v for frame in samples for v in frame]))
            path = os.path.join(directory, "two")
            raw = run("samples", path, "--raw").stdout.splitlines()
            self.assertEqual(raw[0], "frame,time,A #1 (adu),A #2 (adu),B (adu)")
            self.assertEqual([[int(v) for v in line.split(",")[2:]] for line in raw[1:]], [list(f) for f in samples])
            j = run_json("samples", path, "--raw", "--from", 0.01)
            self.assertEqual((j["signals"], j["units"]), (["A #1", "A #2", "B"], ["adu"] * 3))
            self.assertEqual(j["frames"], [[1, 0.01, 5, 6, -1], [2, 0.02, -7, 8, 2]])
            physical = run_json("samples", path)["frames"]
            for got, expected in zip(physical, [[-1.5 / 200, 0.1], [5.5 / 200, -0.01], [0.5 / 200, 0.02]]):
                for a, b in zip(got[2:], expected):
                    self.assertAlmostEqual(a, b, places=12)


if __name__ == "__main__":
    cli_support.main(sys.modules[__name__])
