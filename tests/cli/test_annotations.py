#!/usr/bin/env python3
"""`tavo annotations`.

    test_annotations.py TAVO DEMO_DIR TestClass
"""
import sys
import unittest

import cli_support
from cli_support import run, run_json, rec
from record_files import read_annotations


class Annotations(unittest.TestCase):
    def test_every_annotation_as_in_the_file(self):
        j = run_json("annotations", rec("clean"))
        got = j["annotations"]
        self.assertEqual([(a["frame"], a["code"]) for a in got], read_annotations(rec("clean.atr")))
        self.assertEqual((got[0]["code"], got[0]["aux"]), (22, "synthetic ECG, seed 1"))
        beats = got[1:]
        self.assertEqual({a["code"] for a in beats}, {1, 5})
        self.assertTrue(all(abs(a["time"] - a["frame"] / 360) < 1e-9 for a in got))
        text = run("annotations", rec("clean")).stdout
        counts = {c: sum(a["code"] == c for a in got) for c in (1, 5, 22)}
        self.assertIn(f"{len(got)} annotations in ", text)
        self.assertIn(f"code 1 x{counts[1]} code 5 x{counts[5]} code 22 x1", text)
        self.assertEqual(j["counts"], {str(code): count for code, count in counts.items()})
        self.assertRegex(text, r"0:00\.000\s+0\.000\s+0\s+22\s+0\s+0\s+0\s+synthetic ECG, seed 1")


if __name__ == "__main__":
    cli_support.main(sys.modules[__name__])
