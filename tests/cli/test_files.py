#!/usr/bin/env python3
"""Files that hold less than they promise, and outputs that replace nothing.

    test_files.py TAVO DEMO_DIR TestClass
"""
import hashlib
import json
import os
import shutil
import sys
import tempfile
import unittest

import cli_support
from cli_support import run, run_json, rec, write_record, write_edf
from record_files import read_frames, write_annotations

TAVO = DEMO = None  # set by cli_support.main


class ShortData(unittest.TestCase):
    """Where the files hold less than they promise: a warning that names the
    file and both numbers, and exit status 1 when data asked for is missing."""

    def setUp(self):
        self.dir = tempfile.mkdtemp()

    def tearDown(self):
        shutil.rmtree(self.dir)

    def path(self, name):
        return os.path.join(self.dir, name)

    def check(self, args, status, *fragments):
        result = run(*args, check=False)
        self.assertEqual(result.returncode, status, (args, result.stderr))
        for fragment in fragments:
            self.assertIn(fragment, result.stderr, args)
        return result

    def test_records_shorter_than_their_headers(self):
        short = write_record(self.dir, "short", [(k, -k) for k in range(40)], declared=100)
        write_annotations(short + ".atr", [(10, 1), (50, 1), (90, 5)])
        missing = write_record(self.dir, "nodata", [(1, 2)])
        write_annotations(missing + ".atr", [(0, 1)])
        os.remove(missing + ".dat")
        few = write_record(self.dir, "few", [(1, 2)], header_signals=3)
        full = write_record(self.dir, "full", [(k, -k) for k in range(40)])
        at_end = "s is past the end of the data at 0:00.400 (frame 40)"
        fewer_frames = "short.dat: holds 40 frames (0:00.400), fewer than the 100 (0:01.000) that the header declares"
        cases = [
            (["header", short], 0, [fewer_frames]),
            (["samples", short], 1, [fewer_frames, "the data ends at frame 40, so 40 of the 100 frames asked for"]),
            (["samples", short, "--from", "0.2", "--frames", "10"], 0, [fewer_frames]),
            (["samples", short, "--from", "0.3", "--frames", "20"], 1, ["10 of the 20 frames asked for"]),
            (["samples", short, "--from", "0.5"], 1, ["--from 0.5 s is past the end of the data at 0:00.400 (frame 40)"]),
            (["samples", full, "--from", "0.38", "--frames", "5"], 1,
             ["full.dat: the data ends at frame 40, so 2 of the 5 frames asked for were printed"]),
            (["samples", full, "--from", "0.38", "--frames", "2"], 0, []),
            (["samples", full, "--from", "0.4", "--frames", "2"], 1, [at_end]),
            (["samples", full, "--from", "0.399"], 1, [at_end]),
            (["samples", full, "--from", "0.4", "--frames", "0"], 0, []),
            (["annotations", short], 0, ["short.atr: 2 of its 3 annotations lie past the end of the data at frame 40",
                                         "signal file ends before the length the header declares"]),
            (["header", missing], 0, ["nodata.dat: no such signal file"]),
            (["annotations", missing], 0, ["nodata.dat: no such signal file"]),
            (["samples", missing], 1, ["nodata.dat: no such signal file"]),
            (["header", few], 0, ["few.hea: declares 3 signals but has 2 signal lines; reading 2"]),
        ]
        for args, status, fragments in cases:
            self.check(args, status, *fragments)
        rows = run("samples", short, check=False).stdout.splitlines()
        self.assertEqual(len(rows), 41, "every frame there is, before the error")
        self.assertEqual(rows[-1], "39,0.3900,0.195,-0.195")
        self.assertEqual(run_json("header", missing)["signalFileFrames"], None)
        self.assertEqual(len(run_json("annotations", missing)["annotations"]), 1)

    def test_conversions_of_short_and_empty_files(self):
        out = self.path("out")
        os.mkdir(out)
        write_edf(self.path("cut.edf"), declared=60, held=2)
        write_edf(self.path("unknown.edf"), declared=-1, held=2)
        write_edf(self.path("bare.edf"), declared=0, held=0)
        write_edf(self.path("long.edf"), declared=2, held=3)
        for name, content in (("empty.txt", b""), ("lastline.txt", b'12,-7,"N"\n3,4,"V"'),
                              ("onlyline.txt", b'3,4,"V"')):
            with open(self.path(name), "wb") as f:
                f.write(content)
        cases = [
            ("edf", "cut.edf", 1, "holds 2 data records, fewer than the 60 its header declares; no record is written"),
            ("edf", "unknown.edf", 1, "gives the number of data records as -1 (not known)"),
            ("edf", "bare.edf", 1, "holds no data records, so there is no record to write"),
            ("edf", "long.edf", 0, "holds 3 data records, more than the 2 its header declares; the record takes the 3 whole"),
            ("aha", "empty.txt", 1, "empty.txt: the file is empty, so there is no record to write"),
            ("aha", "onlyline.txt", 1, "holds no sample that the format keeps"),
            ("aha", "lastline.txt", 0, "lastline.txt: the last line has no line end; the AHA text format drops such a line"),
        ]
        for kind, name, status, fragment in cases:
            self.check(["convert", kind, self.path(name), out], status, fragment)
        self.assertEqual(sorted(os.listdir(out)), ["lastline.dat", "lastline.hea", "long.dat", "long.hea"])
        self.assertEqual(run_json("header", os.path.join(out, "lastline"))["frames"], 1)
        self.assertEqual(run_json("header", os.path.join(out, "long"))["frames"], 3 * 10)
        write_edf(self.path("whole.edf"), declared=2, held=2)
        result = self.check(["convert", "edf", self.path("whole.edf"), out], 0)
        self.assertEqual(result.stderr, "")

    def test_measurements_from_short_records(self):
        # A minute of the demo's noise: 60 windows of 360 frames, not 300.
        with open(rec("motion.dat"), "rb") as f:
            minute = f.read(60 * 360 * 3)
        with open(self.path("minute.dat"), "wb") as f:
            f.write(minute)
        with open(rec("motion.hea")) as f:
            lines = f.read().replace("motion", "minute").splitlines()
        lines[0] = " ".join(lines[0].split()[:3] + [str(60 * 360)])
        with open(self.path("minute.hea"), "w") as f:
            f.write("\n".join(lines) + "\n")
        fewer = "the amplitude comes from 60 whole windows of 360 frames, fewer than 300; the library's trimmed mean " \
                "counts the other 240 as zeros, so the amplitudes come out about 6.0 times too small"
        result = self.check(["amplitude", self.path("minute"), "--json"], 0, "minute.hea: " + fewer)
        self.assertEqual(json.loads(result.stdout)["measurements"], 60)
        full = run_json("amplitude", rec("motion"))
        self.assertEqual(full["measurements"], 300)
        nst = self.check(["nst", "--clean", rec("clean"), "--noise", self.path("minute") + "@6", "--out", self.path("o"),
                          "--json"], 0, "noise record minute: " + fewer + ", and the noise scale that many times larger",
                         "minute.dat: noise record minute holds 21600 frames, fewer than the clean record's 324000; "
                         "the stress test starts it again from its first frame")
        self.assertEqual(json.loads(nst.stdout)["noises"][0]["measurements"], 60)

    def test_clipped_stress_output_counted(self):
        at_limit = {}
        for snr in (12, 0):
            out = self.path(f"s{snr}")
            result = run("nst", "--clean", rec("clean"), "--noise", f"{rec('motion')}@{snr}", "--out", out, "--json")
            clipped = json.loads(result.stdout)["clipped"]
            samples = [v for frame in read_frames(out + ".dat", 212, 2, 0, 324000) for v in frame]
            at_limit[snr] = sum(abs(v) == 2047 for v in samples)
            self.assertLessEqual(clipped, at_limit[snr])
            self.assertLessEqual(at_limit[snr] - clipped, at_limit[snr] // 10 + 2)
            if clipped:
                self.assertIn(f"{clipped} output samples were clipped at the 12-bit limit", result.stderr)
            else:
                self.assertEqual(result.stderr, "")
        self.assertGreater(at_limit[0], 0, "0 dB of electrode motion clips some samples")

    def test_noise_at_another_frequency_is_a_warning(self):
        for name in ("motion.hea", "motion.dat"):
            shutil.copy(rec(name), self.path(name))
        with open(self.path("motion.hea")) as f:
            lines = f.read().splitlines()
        lines[0] = " ".join(lines[0].split()[:2] + ["250"] + lines[0].split()[3:])
        with open(self.path("motion.hea"), "w") as f:
            f.write("\n".join(lines) + "\n")
        result = run("nst", "--clean", rec("clean"), "--noise", self.path("motion") + "@12", "--out", self.path("o"))
        self.assertIn("motion.hea: noise record motion is at 250 Hz, the clean record at 360 Hz; the stress test "
                      "mixes it frame by frame", result.stderr)
        plain = run("nst", "--clean", rec("clean"), "--noise", rec("motion") + "@12", "--out", self.path("p"))
        self.assertNotIn("Hz, the clean record at", plain.stderr)


class NoClobber(unittest.TestCase):
    """No subcommand writes over one of its inputs, however the output is spelled."""

    def setUp(self):
        self.dir = tempfile.mkdtemp()
        for name in ("clean.hea", "clean.dat", "clean.atr", "motion.hea", "motion.dat", "ahatext.txt", "edfdemo.edf"):
            shutil.copy(rec(name), self.dir)
        self.before = self.snapshot()

    def tearDown(self):
        shutil.rmtree(self.dir)

    def path(self, name):
        return os.path.join(self.dir, name)

    def snapshot(self):
        return {name: hashlib.sha256(open(self.path(name), "rb").read()).hexdigest() for name in os.listdir(self.dir)}

    def test_outputs_that_are_inputs_are_refused(self):
        clean = self.path("clean")
        os.symlink(self.path("clean.dat"), self.path("link.svg"))
        # Outputs whose names are links to an input: the conversion's signal
        # file, the stress test's header.
        os.symlink(self.path("ahatext.txt"), self.path("ahatext.dat"))
        os.symlink(self.path("motion.hea"), self.path("noisy.hea"))
        other_spelling = os.path.join(self.dir, "..", os.path.basename(self.dir), "clean.atr")
        self.before = self.snapshot()
        cases = [
            ["plot", clean, "--out", self.path("clean.dat")],
            ["plot", clean, "--out", self.path("clean.hea")],
            ["plot", clean, "--out", other_spelling],
            ["plot", clean, "--out", self.path("link.svg")],
            ["plot", self.path("motion"), "--annotations", self.path("clean.atr"), "--out", self.path("clean.atr")],
            ["convert", "aha", self.path("ahatext.txt"), self.dir],
            ["nst", "--clean", clean, "--noise", self.path("motion") + "@6", "--out", self.path("noisy")],
            ["nst", "--clean", clean, "--noise", self.path("motion") + "@6", "--out", other_spelling[:-4]],
        ]
        for args in cases:
            result = run(*args, check=False)
            self.assertEqual(result.returncode, 1, args)
            self.assertIn("is the input", result.stderr, args)
            self.assertEqual(self.snapshot(), self.before, args)


    def test_demo_writes_only_where_it_wrote_before(self):
        foreign = os.path.join(self.dir, "notes.txt")
        with open(foreign, "w") as f:
            f.write("mine")
        # Records of the demo's names that it did not write: refused, untouched.
        result = run("demo", self.dir, check=False)
        self.assertEqual(result.returncode, 1)
        self.assertIn("holds files that tavo demo did not write (ahatext.txt, clean.atr, clean.dat, clean.hea, "
                      "edfdemo.edf and 3 more)", result.stderr)
        self.before["notes.txt"] = self.snapshot()["notes.txt"]
        self.assertEqual(self.snapshot(), self.before)
        with tempfile.TemporaryDirectory() as parent:
            again = os.path.join(parent, "again")
            shutil.copytree(DEMO, again)
            self.assertEqual(run("demo", again).returncode, 0, "its own directory")
            with open(os.path.join(again, "mine.txt"), "w") as f:
                f.write("mine")
            result = run("demo", again, check=False)
            self.assertEqual(result.returncode, 1)
            self.assertIn("did not write (mine.txt)", result.stderr)


if __name__ == "__main__":
    cli_support.main(sys.modules[__name__])
