#!/usr/bin/env python3
"""`tavo amplitude`, checked against the measurement made here.

    test_amplitude.py TAVO DEMO_DIR TestClass
"""
import sys
import unittest

import cli_support
from cli_support import run, run_json, rec, trimmed_mean
from record_files import read_frames


class Amplitude(unittest.TestCase):
    def test_peak_to_peak_at_beats_as_computed_here(self):
        j = run_json("amplitude", rec("clean"))
        self.assertEqual(j["method"], "peak-to-peak")
        beats = [a["frame"] for a in run_json("annotations", rec("clean"))["annotations"] if a["code"] == 1][:300]
        windows = [read_frames(rec("clean.dat"), 212, 2, t - 18, 37) for t in beats]
        for s, signal in enumerate(j["signals"]):
            expected = trimmed_mean([max(f[s] for f in w) - min(f[s] for f in w) for w in windows])
            self.assertAlmostEqual(signal["adu"], expected, places=4)
            self.assertAlmostEqual(signal["physical"], signal["adu"] / 200)
        text = run("amplitude", rec("clean")).stdout
        self.assertIn("peak-to-peak at annotated beats", text)
        self.assertIn(f"{j['signals'][0]['adu']:.5f}", text)

    def test_rms_without_annotations(self):
        frames = read_frames(rec("motion.dat"), 212, 2, 0, 300 * 360)
        j = run_json("amplitude", rec("motion"))
        self.assertEqual((j["method"], j["annotations"]), ("rms", None))
        for s, signal in enumerate(j["signals"]):
            rms = []
            for w in range(300):
                window = [f[s] for f in frames[w * 360:(w + 1) * 360]]
                mean = sum(window) / 360
                rms.append((sum(int(v - mean) ** 2 for v in window) / 360) ** 0.5)
            self.assertAlmostEqual(signal["adu"], trimmed_mean(rms), places=3)
        self.assertEqual(run_json("amplitude", rec("clean"), "--rms")["method"], "rms")


if __name__ == "__main__":
    cli_support.main(sys.modules[__name__])
