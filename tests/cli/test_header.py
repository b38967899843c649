#!/usr/bin/env python3
"""`tavo header` and the header texts that every command shows.

    test_header.py TAVO DEMO_DIR TestClass
"""
import csv
import io
import subprocess
import sys
import tempfile
import unittest

import cli_support
from cli_support import run, run_json, rec, write_record
from record_files import read_frames

TAVO = DEMO = None  # set by cli_support.main


class Header(unittest.TestCase):
    def test_text_and_json_agree_with_the_file(self):
        text = run("header", rec("clean")).stdout
        self.assertIn("record clean: 2 signals at 360 Hz, 324000 frames (15:00.000)", text)
        self.assertRegex(text, r"0\s+clean\.dat\s+212\s+200\s+0\s+mV\s+12\s+0\s+-?\d+\s+-?\d+\s+ECG I\n")
        h = run_json("header", rec("clean.hea"))
        self.assertEqual((h["record"], h["signalCount"], h["frequency"], h["frames"]), ("clean", 2, 360, 324000))
        self.assertEqual(h["seconds"], 900)
        self.assertTrue(h["annotations"].endswith("clean.atr"))
        self.assertEqual([s["description"] for s in h["signals"]], ["ECG I", "ECG II"])
        first = read_frames(rec("clean.dat"), 212, 2, 0, 1)[0]
        for s, signal_line in enumerate(h["signals"]):
            self.assertEqual((signal_line["format"], signal_line["gain"], signal_line["baseline"], signal_line["units"]), (212, 200, 0, "mV"))
            self.assertEqual(signal_line["initialValue"], first[s])
        self.assertIsNone(run_json("header", rec("motion"))["annotations"])


class Labels(unittest.TestCase):
    """Units and descriptions as the header file's own lines give them."""

    def test_full_units_and_descriptions_in_header_and_csv(self):
        with tempfile.TemporaryDirectory() as directory:
            descriptions = ("Arterial blood pressure, radial", 'Lead "II" with a long description')
            path = write_record(directory, "bp", [(100, -3), (120, 5)], units=("mmHg", "uV"), descriptions=descriptions)
            h = run_json("header", path)
            self.assertEqual([s["units"] for s in h["signals"]], ["mmHg", "uV"])
            self.assertEqual([s["description"] for s in h["signals"]], list(descriptions))
            self.assertIn("mmHg", run("header", path).stdout)
            result = subprocess.run([TAVO, "samples", path], capture_output=True, timeout=60)
            self.assertEqual(result.returncode, 0)
            text = result.stdout.decode()
            self.assertTrue(text.endswith("\r\n") and "\n" not in text.replace("\r\n", ""), "CRLF line ends")
            self.assertEqual(text.split("\r\n")[0],
                             'frame,time,"Arterial blood pressure, radial (mmHg)",'
                             '"Lead ""II"" with a long description (uV)"')
            rows = list(csv.reader(io.StringIO(text, newline="")))
            self.assertEqual(rows[0][2:], [descriptions[0] + " (mmHg)", descriptions[1] + " (uV)"])
            self.assertEqual(rows[1:], [["0", "0.0000", "0.5", "-0.015"], ["1", "0.0100", "0.6", "0.025"]])
            self.assertEqual(run_json("samples", path)["units"], ["mmHg", "uV"])

    def test_json_numbers_are_the_librarys_doubles(self):
        # 1/3 and 1/7 need 16 and 17 significant digits to read back as themselves.
        with tempfile.TemporaryDirectory() as directory:
            path = write_record(directory, "third", [(1, 1), (2, -5)], gains=(3, 7))
            frames = run_json("samples", path)["frames"]
            self.assertEqual([f[2:] for f in frames], [[1 / 3, 1 / 7], [2 / 3, -5 / 7]])
            self.assertEqual(run_json("header", path)["seconds"], 0.02)


if __name__ == "__main__":
    cli_support.main(sys.modules[__name__])
