#!/usr/bin/env python3
"""`tavo convert`.

    test_convert.py TAVO DEMO_DIR TestClass
"""
import os
import shutil
import sys
import tempfile
import unittest

import cli_support
from cli_support import run, run_json, rec
from record_files import read_frames


class Convert(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp()

    def tearDown(self):
        shutil.rmtree(self.dir)

    def test_aha_text_samples_come_through(self):
        result = run("convert", "aha", rec("ahatext.txt"), self.dir)
        self.assertIn("2 signals at 250 Hz, 15000 frames", result.stdout)
        with open(rec("ahatext.txt")) as f:
            lines = [tuple(map(int, line.split(",")[:2])) for line in f]
        self.assertEqual([tuple(v) for v in read_frames(os.path.join(self.dir, "ahatext.dat"), 212, 2, 0, 15000)], lines)
        j = run_json("header", os.path.join(self.dir, "ahatext"))
        self.assertEqual([s["gain"] for s in j["signals"]], [400, 400])

    def test_edf_data_records_come_through_unchanged(self):
        run("convert", "edf", rec("edfdemo.edf"), self.dir)
        with open(rec("edfdemo.edf"), "rb") as f:
            edf = f.read()
        # Each data record holds 360 samples of one signal, then 360 of the
        # other; the signal file interleaves them frame by frame.
        frames = bytearray()
        for r in range(768, len(edf), 4 * 360):
            for k in range(360):
                frames += edf[r + 2 * k:r + 2 * k + 2] + edf[r + 720 + 2 * k:r + 722 + 2 * k]
        with open(os.path.join(self.dir, "edfdemo.dat"), "rb") as f:
            self.assertEqual(f.read(), bytes(frames))
        j = run_json("header", os.path.join(self.dir, "edfdemo"))
        self.assertEqual((j["frequency"], j["frames"], j["signals"][0]["description"]), (360, 21600, "ECG I"))

    def test_errors_write_nothing(self):
        def fails(args, *fragments):
            result = run(*args, check=False)
            self.assertNotEqual(result.returncode, 0, args)
            for fragment in fragments:
                self.assertIn(fragment, result.stderr, args)
        upper = os.path.join(self.dir, "x.TXT")
        shutil.copy(rec("ahatext.txt"), upper)
        fails(["convert", "aha", upper, self.dir], "x.TXT", "must end in .txt")
        garbage = os.path.join(self.dir, "g.txt")
        with open(garbage, "wb") as f:
            f.write(b"1,2,\"N\"\n\x00\xff garbage\n")
        fails(["convert", "aha", garbage, self.dir], "g.txt", "not a valid AHA text file")
        bad = os.path.join(self.dir, "b.edf")
        with open(bad, "wb") as f:
            f.write(b"1       " + b" " * 300)
        fails(["convert", "edf", bad, self.dir], "b.edf", "not a valid EDF file")
        fails(["convert", "edf", os.path.join(self.dir, "none.edf"), self.dir], "none.edf", "no such EDF file")
        fails(["convert", "aha", rec("ahatext.txt"), os.path.join(self.dir, "missing")], "missing", "no such directory")
        fails(["convert", "zip", rec("ahatext.txt"), self.dir])
        self.assertEqual(sorted(os.listdir(self.dir)), ["b.edf", "g.txt", "x.TXT"])


if __name__ == "__main__":
    cli_support.main(sys.modules[__name__])
