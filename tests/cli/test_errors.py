#!/usr/bin/env python3
"""Failures, usage and interrupts, across the commands.

    test_errors.py TAVO DEMO_DIR TestClass
"""
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

import cli_support
from cli_support import run, rec, EMULATED

TAVO = DEMO = None  # set by cli_support.main


class Errors(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp()

    def tearDown(self):
        shutil.rmtree(self.dir)

    def file(self, name, content):
        path = os.path.join(self.dir, name)
        with open(path, "wb") as f:
            f.write(content)
        return path

    def fails(self, args, *fragments):
        result = run(*args, check=False)
        self.assertEqual(result.returncode, 1, args)
        for fragment in fragments:
            self.assertIn(fragment, result.stderr, args)
        return result

    def test_records_that_cannot_be_read(self):
        missing = os.path.join(self.dir, "nothing")
        for command in (["header"], ["samples"], ["annotations"]):
            # The directory is joined with the platform's separator: check the name.
            r = self.fails(command + [missing], "nothing.hea", "no such header file")
            self.assertEqual(r.stdout, "")
        self.fails(["header", self.file("junk.hea", b"just one line\n")], "junk.hea", "not a header file")
        self.file("f80.hea", b"f80 1 360 10\nf80.dat 80 200 8 0 0 0 0 x\n")
        self.fails(["samples", os.path.join(self.dir, "f80")], "f80.hea", "signal format 80")
        self.file("nodat.hea", b"nodat 1 360 10\nnodat.dat 16 200 16 0 0 0 0 x\n")
        self.fails(["samples", os.path.join(self.dir, "nodat")], "nodat.dat", "no such signal file")
        self.fails(["annotations", rec("motion")], "motion.atr", "no such annotation file")
        self.fails(["samples", rec("clean"), "--from", 901], "clean.hea", "past the end of the data")

    @unittest.skipUnless(os.path.exists("/dev/full"), "needs /dev/full")
    def test_standard_output_that_cannot_be_written(self):
        for args in (["header", rec("clean")], ["samples", rec("clean")], ["plot", rec("clean"), "--out", "-"]):
            with open("/dev/full", "w") as full:
                result = subprocess.run([TAVO, *args], stdout=full, stderr=subprocess.PIPE, text=True, timeout=300)
            self.assertEqual(result.returncode, 1, args)
            self.assertIn("standard output: cannot write", result.stderr, args)

    def test_messages_tell_a_directory_from_a_missing_file(self):
        os.mkdir(os.path.join(self.dir, "folder.hea"))
        a_file = self.file("plain", b"")
        cases = [
            (["header", os.path.join(self.dir, "folder.hea")], "folder.hea: is a directory, not a header file"),
            (["header", os.path.join(self.dir, "gone", "r")], "no such header file (the directory "),
            (["header", os.path.join(a_file, "r")], "no such header file (" + a_file + " is not a directory)"),
            (["plot", rec("clean"), "--out", self.dir], "is a directory; give the name of a file to write"),
            (["plot", rec("clean"), "--out", os.path.join(a_file, "p.svg")], a_file + " is a file, not a directory"),
            (["convert", "aha", rec("ahatext.txt"), a_file], "plain: is a file, not a directory"),
            (["convert", "aha", rec("ahatext.txt"), os.path.join(self.dir, "gone")], "gone: no such directory"),
        ]
        for args, fragment in cases:
            self.fails(args, fragment)
        self.assertEqual(sorted(os.listdir(self.dir)), ["folder.hea", "plain"])

    def test_plot_errors_write_nothing(self):
        out = os.path.join(self.dir, "missing", "p.svg")
        self.fails(["plot", rec("clean"), "--out", out], "does not exist")
        out = os.path.join(self.dir, "p.svg")
        self.fails(["plot", rec("clean"), "--from", 2000, "--out", out], "past the end")
        self.fails(["plot", rec("clean"), "--out", out, "--annotations", os.path.join(self.dir, "x.atr")],
                   "x.atr", "no such annotation file")
        self.assertEqual(os.listdir(self.dir), [])



class Usage(unittest.TestCase):
    def test_command_line_errors_exit_2_and_quote_what_is_wrong(self):
        out = os.path.join(tempfile.gettempdir(), "never-written.svg")
        nst = ["nst", "--clean", rec("clean"), "--out", out]
        cases = [
            ([], "tavo: a command is required (one of header, samples"),
            (["nosuchcommand"], "tavo: 'nosuchcommand' is not a command (the commands are header"),
            (["convert", "zip", "a", "b"], "tavo convert: 'zip' is not a command (the commands are aha, edf)"),
            (["samples"], "tavo samples: REC is required"),
            (["samples", rec("clean"), "--frames", "many"], "--frames: 'many' is not a whole number"),
            (["samples", rec("clean"), "--frames", "1.5"], "--frames: '1.5' is not a whole number"),
            (["samples", rec("clean"), "--frames", "3000000000"], "--frames: '3000000000' is more than 2147483647"),
            (["samples", rec("clean"), "--from", "-1"], "--from: '-1' is not 0 or more"),
            (["plot", rec("clean")], "--out is required"),
            (["plot", rec("clean"), "--seconds", "0", "--out", out], "--seconds: '0' is not more than 0"),
            (nst + ["--noise", rec("motion"), "--snr", "inf"], "--snr: 'inf' is not a finite number"),
            (nst + ["--noise", rec("motion") + "@nan"], "the ratio 'nan' is not a finite number"),
            (nst + ["--noise", rec("motion")], "give the ratio as REC@SNR or with --snr DB"),
        ]
        for args, fragment in cases:
            result = run(*args, check=False)
            self.assertEqual(result.returncode, 2, args)
            self.assertIn(fragment, result.stderr, args)
            self.assertIn("--help' for more information", result.stderr, args)
            self.assertEqual(result.stdout, "", args)
        self.assertFalse(os.path.exists(out))

    def test_version_and_help(self):
        self.assertRegex(run("--version").stdout, r"^tavo \d+\.\d+\.\d+\n$")
        top = run("--help").stdout
        self.assertIn("2 when the command line is wrong", top)
        for command in re.findall(r"^  (\w+)\s", top.split("Subcommands:")[1], re.M):
            text = run(command, "--help").stdout
            self.assertIn("Usage: ", text)
            self.assertIn(command, text)
            self.assertIn("Exit status: 0 done, 1 the job could not be done, 2 the command line is wrong", text)
        self.assertIn("demo", top)


# Set by the build when the program runs under an emulator (Wine), which
# does not pass POSIX signals on as the program would receive them.
@unittest.skipIf(EMULATED or os.name != "posix", "POSIX signals reach the program only when it runs natively")
class Interrupt(unittest.TestCase):
    def interrupt_demo(self, directory, signal_number):
        process = subprocess.Popen([TAVO, "demo", directory], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        try:
            for _ in range(20000):
                if os.path.isdir(directory) and any(f.startswith(".tavo-staging-") for f in os.listdir(directory)):
                    break
                time.sleep(0.0005)
            else:
                self.fail("the demo made no staging folder")
            process.send_signal(signal_number)
            _, stderr = process.communicate(timeout=60)
        finally:
            process.kill()
            process.wait()
        return process.returncode, stderr

    def test_staged_outputs_removed_and_status_128_plus_signal(self):
        cases = [(signal.SIGINT, 130, True), (signal.SIGTERM, 143, False), (signal.SIGHUP, 129, True)]
        for signal_number, status, existing in cases:
            with tempfile.TemporaryDirectory() as parent:
                directory = os.path.join(parent, "out")
                if existing:
                    os.mkdir(directory)
                returncode, stderr = self.interrupt_demo(directory, signal_number)
                self.assertEqual(returncode, status, (signal_number, stderr))
                # A directory the demo made goes with it; one that was there stays, empty.
                self.assertEqual(os.listdir(parent), ["out"] if existing else [], signal_number)
                if existing:
                    self.assertEqual(os.listdir(directory), [], signal_number)


if __name__ == "__main__":
    cli_support.main(sys.modules[__name__])
