#!/usr/bin/env python3
"""`tavo nst`, the noise stress test.

    test_nst.py TAVO DEMO_DIR TestClass
"""
import os
import shutil
import sys
import tempfile
import unittest

import cli_support
from cli_support import run, run_json, rec
from record_files import read_frames


class Nst(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp()

    def tearDown(self):
        shutil.rmtree(self.dir)

    def test_scales_schedule_and_output_from_what_the_library_measured(self):
        out = os.path.join(self.dir, "mix")
        j = run_json("nst", "--clean", rec("clean"), "--noise", rec("motion") + "@6", "--noise", rec("muscle"),
                     "--snr", "10", "--out", out)
        clean = [s["adu"] for s in run_json("amplitude", rec("clean"))["signals"]]
        self.assertEqual(j["clean"]["amplitudes"], clean)
        self.assertEqual([n["snr"] for n in j["noises"]], [6, 10])
        for n in j["noises"]:
            noise = [s["adu"] for s in run_json("amplitude", rec(n["record"]))["signals"]]
            self.assertEqual(n["amplitudes"], noise)
            k = 10 ** (n["snr"] / -20) * 2 ** 0.5 * 0.25
            self.assertAlmostEqual(n["k"], k)
            for i, scale in enumerate(n["scales"]):
                self.assertAlmostEqual(scale, k * clean[i] / noise[i])
        self.assertEqual([(s["start"], s["end"], s["noise"]) for s in j["schedule"]],
                         [(0, 300, False), (300, 420, True), (420, 540, False), (540, 660, True),
                          (660, 780, False), (780, 900, True)])
        self.assertEqual(run_json("header", out)["frames"], 324000)
        self.assertEqual(sorted(os.listdir(self.dir)), ["mix.dat", "mix.hea"])
        # No noise before the first switch, noise right after it: before it the
        # output is the clean value itself.
        def largest_difference(first):
            out_frames = read_frames(out + ".dat", 212, 2, first, 400)
            clean_frames = read_frames(rec("clean.dat"), 212, 2, first, 400)
            return max(abs(a - b) for fa, fb in zip(out_frames, clean_frames) for a, b in zip(fa, fb))
        self.assertEqual(largest_difference(300 * 360 - 400), 0)
        self.assertGreater(largest_difference(300 * 360), 10)
        text = run("nst", "--clean", rec("clean"), "--noise", rec("motion"), "--snr", "6", "--out", out).stdout
        self.assertIn("k = 10^(6 / -20) x sqrt(2) / 4 = 0.177", text)
        self.assertRegex(text, r"300\s+420\s+on")

    def test_errors_write_nothing(self):
        out = os.path.join(self.dir, "o")
        # An output over an input, on a copy: a refused run still stages in
        # the output's directory, and the demo's is shared by other tests.
        inputs = os.path.join(self.dir, "inputs")
        os.mkdir(inputs)
        for name in ("motion.hea", "motion.dat"):
            shutil.copy(rec(name), inputs)
        motion = os.path.join(inputs, "motion")
        cases = [
            (["--noise", os.path.join(self.dir, "none") + "@6"], "none.hea"),
            (["--noise", rec("motion")], "--snr"),
            (["--noise", rec("motion") + "@6", "--out", os.path.join(self.dir, "a.b")], "no dot"),
            (["--noise", rec("motion") + "@6", "--out", os.path.join(self.dir, "nodir", "o")], "nodir"),
            (["--noise", motion + "@6", "--out", motion], "is the input"),
        ]
        for extra, fragment in cases:
            args = ["nst", "--clean", rec("clean")] + extra
            if "--out" not in extra:
                args += ["--out", out]
            result = run(*args, check=False)
            self.assertNotEqual(result.returncode, 0, extra)
            self.assertIn(fragment, result.stderr, extra)
        self.assertEqual(os.listdir(self.dir), ["inputs"])
        self.assertEqual(sorted(os.listdir(inputs)), ["motion.dat", "motion.hea"])
        for name in ("motion.hea", "motion.dat"):
            with open(rec(name), "rb") as a, open(os.path.join(inputs, name), "rb") as b:
                self.assertEqual(a.read(), b.read(), f"the input {name} is untouched")


if __name__ == "__main__":
    cli_support.main(sys.modules[__name__])
