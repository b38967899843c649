#!/usr/bin/env python3
"""scripts/test-summary.py on JUnit files made here: counts, skip reasons, failed and missing legs."""
import os
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "test-summary.py")

JUNIT = """<?xml version="1.0" encoding="UTF-8"?>
<testsuite name="(empty)" tests="8" failures="1" disabled="0" skipped="5">
<testcase name="A.passes" status="run"><system-out>ok</system-out></testcase>
<testcase name="A.also" status="run"><system-out>ok</system-out></testcase>
<testcase name="A.fails" status="fail"><failure message="Failed"/><system-out>boom</system-out></testcase>
<testcase name="W.only" status="notrun"><skipped message="SKIP_REGULAR_EXPRESSION_MATCHED"/>
<system-out>[ RUN      ] W.only
w.cpp:5: Skipped
Windows builds only
[  SKIPPED ] W.only (0 ms)</system-out></testcase>
<testcase name="cli.Signals" status="notrun"><skipped message="SKIP_RETURN_CODE=77"/>
<system-out>test_x (__main__.S.test_x) ... skipped 'signals need a native run'</system-out></testcase>
<testcase name="view.browser" status="notrun"><skipped message="SKIP_RETURN_CODE=77"/>
<system-out>SKIPPED: no Chromium on PATH</system-out></testcase>
<testcase name="python.mne" status="notrun"><skipped message="SKIP_RETURN_CODE=77"/>
<system-out>1 skipped in 0.02s
SKIPPED: could not import 'mne'</system-out></testcase>
<testcase name="x.silent" status="notrun"><skipped message="SKIP_RETURN_CODE=77"/><system-out></system-out></testcase>
</testsuite>
"""


class Summary(unittest.TestCase):
    def test_one_line_per_leg(self):
        with tempfile.TemporaryDirectory() as directory:
            junit = os.path.join(directory, "junit.xml")
            with open(junit, "w") as f:
                f.write(JUNIT)
            with open(os.path.join(directory, "left-out.txt"), "w") as f:
                f.write("the EDFlib comparisons: EDFlib not found\n")
            result = subprocess.run([sys.executable, SCRIPT, f"native={junit}", "win32=skipped:wine not installed",
                                     f"sanitizer={os.path.join(directory, 'sub', 'none.xml')}"],
                                    capture_output=True, text=True)
        self.assertEqual(result.returncode, 1)
        lines = result.stdout.strip().splitlines()[1:]
        self.assertEqual([line.split()[0] for line in lines], ["native", "left", "win32", "sanitizer"])
        self.assertEqual(lines[0].split(None, 1)[1],
                         "2 passed, 1 failed, 5 skipped (1 x Windows builds only; 1 x could not import 'mne'; "
                         "1 x no Chromium on PATH; 1 x no reason given; 1 x signals need a native run); "
                         "failed: A.fails")
        self.assertEqual(lines[1].strip(), "left out: the EDFlib comparisons: EDFlib not found")
        self.assertEqual(lines[2].split(None, 1)[1], "skipped: wine not installed")
        self.assertIn("FAILED before any test ran", lines[3])
        passing = subprocess.run([sys.executable, SCRIPT, "win64=skipped:no tools"], capture_output=True, text=True)
        self.assertEqual(passing.returncode, 0)


if __name__ == "__main__":
    unittest.main()
