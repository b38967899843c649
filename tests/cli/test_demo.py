#!/usr/bin/env python3
"""`tavo demo`.

    test_demo.py TAVO DEMO_DIR TestClass
"""
import os
import subprocess
import sys
import tempfile
import unittest

import cli_support
from cli_support import run, rec

TAVO = DEMO = None  # set by cli_support.main


class Demo(unittest.TestCase):
    def test_deterministic_and_default_directory_said(self):
        with tempfile.TemporaryDirectory() as cwd:
            result = subprocess.run([TAVO, "demo"], cwd=cwd, capture_output=True, text=True, timeout=300)
            self.assertEqual(result.returncode, 0, result.stderr)
            self.assertIn("writing into tavo-demo (the default, in the current directory", result.stdout)
            again = os.path.join(cwd, "tavo-demo")
            self.assertEqual(sorted(os.listdir(again)), sorted(os.listdir(DEMO)))
            for name in os.listdir(DEMO):
                with open(rec(name), "rb") as a, open(os.path.join(again, name), "rb") as b:
                    self.assertEqual(a.read(), b.read(), name)

    def test_failed_demo_leaves_nothing(self):
        with tempfile.TemporaryDirectory() as parent:
            blocked = os.path.join(parent, "file")
            open(blocked, "w").close()
            result = run("demo", os.path.join(blocked, "sub"), check=False)
            self.assertNotEqual(result.returncode, 0)
            self.assertIn("sub", result.stderr)
            self.assertEqual(os.listdir(parent), ["file"])


if __name__ == "__main__":
    cli_support.main(sys.modules[__name__])
