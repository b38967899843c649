#!/usr/bin/env python3
"""End-to-end tests of the tavo program, run on the demo's records.

    cli_test.py TAVO DEMO_DIR setup        run the demo into DEMO_DIR (the fixture)
    cli_test.py TAVO DEMO_DIR TestClass    run one group of tests on it

Values are checked against an independent reading of the files (format 212
and annotation words decoded here), and SVG plots are parsed as XML.
"""
import csv
import hashlib
import io
import math
import json
import os
import re
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import unittest
import xml.etree.ElementTree as ET

TAVO = None
DEMO = None
SVG = "{http://www.w3.org/2000/svg}"


def run(*args, check=True):
    result = subprocess.run([TAVO, *map(str, args)], capture_output=True, text=True, timeout=300)
    if check and result.returncode != 0:
        raise AssertionError(f"tavo {' '.join(map(str, args))} failed ({result.returncode}):\n{result.stderr}")
    return result


def run_json(*args):
    return json.loads(run(*args, "--json").stdout)


def rec(name):
    return os.path.join(DEMO, name)


def read_212(path, signals, first, count):
    """Frames of a format-212 file, decoded here: samples two to three bytes."""
    with open(path, "rb") as f:
        data = f.read()
    samples = []
    start = first * signals  # every demo record has an even number of samples per frame
    for i in range(start // 2 * 3, min(len(data), (start + count * signals + 1) // 2 * 3), 3):
        b0, b1, b2 = data[i], data[i + 1], data[i + 2]
        for v in (b0 | ((b1 & 0x0F) << 8), b2 | ((b1 & 0xF0) << 4)):
            samples.append(v - 4096 if v & 0x800 else v)
    return [samples[k * signals:(k + 1) * signals] for k in range(min(count, len(samples) // signals))]


def read_annotation_words(path):
    """(time, code) of every annotation, decoded here from the 16-bit words."""
    with open(path, "rb") as f:
        data = f.read()
    out, time, i = [], 0, 0
    while i + 1 < len(data):
        word = data[i] | (data[i + 1] << 8)
        i += 2
        code, value = word >> 10, word & 0x3FF
        if word == 0:
            break
        if code == 59:
            b = data[i:i + 4]
            time += (b[1] << 24) | (b[0] << 16) | (b[3] << 8) | b[2]
            i += 4
        elif code == 63:
            i += value & 0xFF
            i += (value & 0xFF) % 2
        elif code < 59:
            time += value
            out.append((time, code))
    return out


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
        first = read_212(rec("clean.dat"), 2, 0, 1)[0]
        for s, signal_line in enumerate(h["signals"]):
            self.assertEqual((signal_line["format"], signal_line["gain"], signal_line["baseline"], signal_line["units"]), (212, 200, 0, "mV"))
            self.assertEqual(signal_line["initialValue"], first[s])
        self.assertIsNone(run_json("header", rec("motion"))["annotations"])


class Samples(unittest.TestCase):
    def test_values_match_the_signal_file(self):
        raw = run("samples", rec("clean"), "--from", 300, "--frames", 5, "--raw").stdout.splitlines()
        self.assertEqual(raw[0], "frame,time,ECG I (adu),ECG II (adu)")
        self.assertEqual(len(raw), 6)
        expected = read_212(rec("clean.dat"), 2, 108000, 5)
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
        expected = read_212(rec("clean.dat"), 2, 108180, 3)
        self.assertEqual([f[2:] for f in j["frames"]], [[v / 200 for v in e] for e in expected])
        tail = run("samples", rec("clean"), "--from", 899.99, "--frames", 100, check=False)
        rows = tail.stdout.splitlines()
        self.assertEqual(rows[-1].split(",")[0], "323999", "stops at the last frame")
        self.assertEqual(len(rows) - 1, 324000 - round(899.99 * 360))
        self.assertEqual(tail.returncode, 1, "the frames asked for are not all there")
        self.assertIn("the data ends at frame 324000, so 4 of the 100 frames asked for were printed", tail.stderr)


class Annotations(unittest.TestCase):
    def test_every_annotation_as_in_the_file(self):
        j = run_json("annotations", rec("clean"))
        got = j["annotations"]
        self.assertEqual([(a["frame"], a["code"]) for a in got], read_annotation_words(rec("clean.atr")))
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


def parse_svg(path):
    root = ET.parse(path).getroot()
    x0, x1 = float(root.get("data-x0")), float(root.get("data-x1"))
    start, span = float(root.get("data-from")), float(root.get("data-seconds"))
    return root, (lambda t: x0 + (t - start) / span * (x1 - x0)), x0, x1


def points(polyline):
    return [tuple(map(float, p.split(","))) for p in polyline.get("points").split()]


class Plot(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp()

    def tearDown(self):
        shutil.rmtree(self.dir)

    def check_curves(self, root, x0, x1, count):
        panels = root.findall(f".//{SVG}g[@class='panel']")
        self.assertEqual(len(panels), 2)
        labels = [t.text for t in root.iter(f"{SVG}text") if t.get("class") == "axis-label"]
        self.assertIn("ECG I (mV)", labels)
        self.assertIn("ECG II (mV)", labels)
        self.assertIn("time (s)" if count < 60 * 360 else "time (h:mm:ss)", labels)
        for panel in panels:
            top, bottom = float(panel.get("data-top")), float(panel.get("data-bottom"))
            curve = panel.find(f"{SVG}polyline[@class='curve']")
            self.assertEqual(int(curve.get("data-count")), count)
            pts = points(curve)
            self.assertGreater(len(pts), 100)
            for x, y in pts:
                self.assertTrue(x0 - 0.01 <= x <= x1 + 0.01 and top - 0.01 <= y <= bottom + 0.01, (x, y))
            # The curve spans the value range: its extremes touch the panel's scale.
            ys = [y for _, y in pts]
            self.assertLess(max(ys) - min(ys), bottom - top + 0.02)
            self.assertGreater(max(ys) - min(ys), 0.4 * (bottom - top))
        return panels

    def test_clean_plot_marks_every_annotation_at_its_time(self):
        out = os.path.join(self.dir, "c.svg")
        run("plot", rec("clean"), "--from", 295, "--seconds", 10, "--out", out)
        root, x_of, x0, x1 = parse_svg(out)
        self.check_curves(root, x0, x1, 3600)
        expected = [a for a in run_json("annotations", rec("clean"))["annotations"] if 295 <= a["time"] < 305]
        markers = root.findall(f".//{SVG}g[@class='annotation']")
        self.assertEqual(len(markers), len(expected))
        self.assertGreater(len(markers), 8)
        for marker, a in zip(markers, expected):
            self.assertEqual(int(marker.get("data-code")), a["code"])
            self.assertEqual(marker.find(f"{SVG}text").text, str(a["code"]))
            line = marker.find(f"{SVG}line")
            self.assertAlmostEqual(float(line.get("x1")), x_of(a["time"]), places=1)
        self.assertEqual(root.findall(f".//{SVG}rect[@class='noise-on']"), [])

    def test_stress_output_shades_the_noise_on_segments(self):
        out = os.path.join(self.dir, "s.svg")
        run("plot", rec("motion"), "--from", 250, "--seconds", 400, "--out", out, "--stress",
            "--annotations", rec("clean.atr"))
        root, x_of, x0, x1 = parse_svg(out)
        self.check_curves(root, x0, x1, 400 * 360)
        for panel in root.findall(f".//{SVG}g[@class='panel']"):
            self.assertLessEqual(len(points(panel.find(f"{SVG}polyline"))), 2 * (x1 - x0) + 2, "decimated")
            shaded = panel.findall(f"{SVG}rect[@class='noise-on']")
            self.assertEqual([(float(r.get("data-start")), float(r.get("data-end"))) for r in shaded],
                             [(300, 420), (540, 650)])
            for r in shaded:
                self.assertAlmostEqual(float(r.get("x")), x_of(float(r.get("data-start"))), places=1)
                self.assertAlmostEqual(float(r.get("x")) + float(r.get("width")), x_of(float(r.get("data-end"))),
                                       places=1)
        self.check_thinned_markers(root, 400)

    def check_thinned_markers(self, root, seconds):
        group = root.find(f".//{SVG}g[@class='annotations']")
        self.assertEqual(group.get("data-thinned"), "true")
        markers = group.findall(f"{SVG}g[@class='annotation']")
        xs = sorted(float(m.find(f"{SVG}line").get("x1")) for m in markers)
        self.assertGreater(len(xs), 50)
        self.assertTrue(all(b - a >= 1 for a, b in zip(xs, xs[1:])), "one tick per bin of columns")
        labels = sorted(float(t.get("x")) for m in markers for t in m.findall(f"{SVG}text"))
        self.assertTrue(all(b - a >= 14 for a, b in zip(labels, labels[1:])), "codes do not overlap")
        self.assertTrue(all(m.find(f"{SVG}text") is None for m in markers if m.get("data-code") == "1"))
        # The legend still counts every annotation of the stretch.
        counts = {}
        start = float(root.get("data-from"))
        for a in run_json("annotations", rec("clean"))["annotations"]:
            if start <= a["time"] < start + seconds:
                counts[a["code"]] = counts.get(a["code"], 0) + 1
        legend = next(t.text for t in root.iter(f"{SVG}text") if t.get("class") == "legend")
        for code, count in counts.items():
            self.assertIn(f" {code} (x{count})", legend)

    def grid_spacing(self, panel, kind, vertical):
        d = panel.find(f"{SVG}path[@class='{kind}']").get("d")
        pattern = r"M([\d.]+) [\d.]+V" if vertical else r"M[\d.]+ ([\d.]+)H"
        positions = sorted({float(v) for v in re.findall(pattern, d)})
        steps = {round(b - a, 1) for a, b in zip(positions, positions[1:])}
        self.assertEqual(len(steps), 1, (kind, vertical, steps))
        return steps.pop()

    def test_ecg_paper_grid_and_one_millivolt_scale(self):
        # A lead in uV beside one in mV: both drawn on the same mV scale.
        frames = [(round(400 * math.sin(k / 20)), round(30000 * math.cos(k / 30))) for k in range(1000)]
        path = write_record(self.dir, "mixed", frames, frequency=250, units=("mV", "uV"), gains=(200, 20))
        out = os.path.join(self.dir, "m.svg")
        run("plot", path, "--seconds", 4, "--out", out)
        root, _, x0, x1 = parse_svg(out)
        self.assertEqual(root.get("data-paper"), "true")
        px_per_second = float(root.get("data-px-per-second"))
        self.assertAlmostEqual(x1 - x0, 4 * px_per_second)
        panels = root.findall(f".//{SVG}g[@class='panel']")
        self.assertEqual([p.get("data-units") for p in panels], ["mV", "mV"])
        px_per_mv = {float(p.get("data-px-per-unit")) for p in panels}
        self.assertEqual(len(px_per_mv), 1, "one mV scale across the leads")
        px_per_mv = px_per_mv.pop()
        self.assertAlmostEqual(px_per_second / px_per_mv, 25 / 10, msg="25 mm/s against 10 mm/mV")
        for panel in panels:
            for kind, seconds, millivolts in (("grid-minor", 0.04, 0.1), ("grid-major", 0.2, 0.5)):
                self.assertAlmostEqual(self.grid_spacing(panel, kind, True), seconds * px_per_second, places=1)
                self.assertAlmostEqual(self.grid_spacing(panel, kind, False), millivolts * px_per_mv, places=1)
            # The curve reaches the values the file holds, in mV.
            top, high = float(panel.get("data-top")), float(panel.get("data-high"))
            ys = [y for _, y in points(panel.find(f"{SVG}polyline"))]
            signal = int(panel.get("data-signal"))
            factor = 1 / 200 if signal == 0 else 1e-3 / 20
            self.assertAlmostEqual(high - (min(ys) - top) / px_per_mv, max(f[signal] for f in frames) * factor, places=1)
            self.assertAlmostEqual(high - (max(ys) - top) / px_per_mv, min(f[signal] for f in frames) * factor, places=1)
        labels = [t.text for t in root.iter(f"{SVG}text") if t.get("class") == "axis-label"]
        self.assertEqual(labels, ["A (mV)", "B (mV)", "time (s)"])

    def test_long_window_clock_labels_and_thinned_markers(self):
        out = os.path.join(self.dir, "long.svg")
        run("plot", rec("clean"), "--seconds", 900, "--out", out)
        root, _, x0, x1 = parse_svg(out)
        self.assertEqual(root.get("data-paper"), "false")
        ticks = [t.text for t in root.find(f".//{SVG}g[@class='time-axis']")]
        self.assertGreater(len(ticks), 4)
        self.assertTrue(all(re.fullmatch(r"\d+:\d\d:\d\d", t) for t in ticks), ticks)
        self.assertEqual(ticks[:2], ["0:00:00", "0:02:00"])
        self.check_thinned_markers(root, 900)

    def test_window_past_the_end_and_standard_output(self):
        result = run("plot", rec("clean"), "--from", 895, "--seconds", 10, "--out", "-")
        self.assertIn("the stretch 14:55.000 to 15:05.000 runs past the end of the data at 15:00.000; drawn to the end",
                      result.stderr)
        root = ET.fromstring(result.stdout)
        self.assertEqual((float(root.get("data-from")), float(root.get("data-seconds"))), (895, 5))
        self.assertTrue(root.find(f"{SVG}text").text.endswith("14:55.000 to 15:00.000"))
        self.assertEqual(os.listdir(self.dir), [])

    def test_demo_plots_are_valid_svg(self):
        plots = [f for f in os.listdir(DEMO) if f.endswith(".svg")]
        self.assertIn("clean.svg", plots)
        for name in plots:
            root, _, _, _ = parse_svg(rec(name))
            self.assertEqual(float(root.get("data-from")), 295, name)


class PlotMemory(unittest.TestCase):
    def test_a_day_plotted_in_flat_memory_keeps_its_extremes(self):
        """24 hours at 360 Hz, two signals: 62 million values, read and
        reduced to pixel columns on the way; one spike survives the reduction."""
        def pair(a, b):
            a, b = a & 0xFFF, b & 0xFFF
            return bytes((a & 0xFF, (a >> 8) | ((b >> 8) << 4), b & 0xFF))
        second = b"".join(pair(round(300 * math.sin(2 * math.pi * k / 360)), round(-200 * math.sin(2 * math.pi * k / 90)))
                          for k in range(360))
        data = bytearray(second * 86400)
        spike = 20_000_000
        data[3 * spike:3 * spike + 3] = pair(1900, -1900)
        with tempfile.TemporaryDirectory() as directory:
            with open(os.path.join(directory, "day.dat"), "wb") as f:
                f.write(data)
            del data
            with open(os.path.join(directory, "day.hea"), "w") as f:
                f.write("day 2 360 31104000\nday.dat 212 200 12 0 0 0 0 I\nday.dat 212 200 12 0 0 0 0 II\n")
            out = os.path.join(directory, "day.svg")
            # A fresh interpreter whose one child is the plot: its peak memory is the plot's.
            measure = ("import resource, subprocess, sys; code = subprocess.run(sys.argv[1:]).returncode; "
                       "print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss); sys.exit(code)")
            result = subprocess.run([sys.executable, "-c", measure, TAVO, "plot", os.path.join(directory, "day"),
                                     "--seconds", "86400", "--out", out], capture_output=True, text=True, timeout=600)
            self.assertEqual(result.returncode, 0, result.stderr)
            peak_mb = int(result.stdout.split()[-1]) / 1024
            if not EMULATED:
                self.assertLess(peak_mb, 200, "the values of a day would take 500 MB")
            root, x_of, _, _ = parse_svg(out)
            self.assertEqual(root.get("data-seconds"), "86400")
            for panel, (low, high) in zip(root.findall(f".//{SVG}g[@class='panel']"), ((-1.5, 9.5), (-9.5, 1.0))):
                curve = panel.find(f"{SVG}polyline")
                self.assertEqual(curve.get("data-count"), "31104000")
                pts = points(curve)
                self.assertLessEqual(len(pts), 2 * 1600)
                top, scale = float(panel.get("data-top")), float(panel.get("data-px-per-unit"))
                value = lambda y: float(panel.get("data-high")) - (y - top) / scale
                self.assertAlmostEqual(value(max(y for _, y in pts)), low, places=2)
                self.assertAlmostEqual(value(min(y for _, y in pts)), high, places=2)
                extreme = min(pts, key=lambda p: p[1]) if high > 5 else max(pts, key=lambda p: p[1])
                self.assertAlmostEqual(extreme[0], x_of(spike / 360), delta=1)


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



def write_record(directory, name, frames, frequency=100, declared=None, units=("mV", "mV"), descriptions=("A", "B"),
                 header_signals=None, gains=(200, 200)):
    """A format-16 record of len(frames[0]) signals; the header may declare
    another length or number of signals than the file holds."""
    signals = len(frames[0]) if frames else len(units)
    lines = [f"{name} {header_signals or signals} {frequency} {len(frames) if declared is None else declared}"]
    for s in range(signals):
        lines.append(f"{name}.dat 16 {gains[s]}/{units[s]} 16 0 0 0 0 {descriptions[s]}")
    with open(os.path.join(directory, name + ".hea"), "w") as f:
        f.write("\n".join(lines) + "\n")
    with open(os.path.join(directory, name + ".dat"), "wb") as f:
        f.write(struct.pack(f"<{len(frames) * signals}h", *[v for frame in frames for v in frame]))
    return os.path.join(directory, name)


def write_annotations(path, beats):
    """Annotation words for (frame, code) pairs in time order, then the end word."""
    words, last = [], 0
    for frame, code in beats:
        words.append((code << 10) | (frame - last))
        last = frame
    with open(path, "wb") as f:
        f.write(struct.pack(f"<{len(words) + 1}H", *words, 0))


def write_edf(path, declared, held, samples_per_record=10):
    """A one-signal EDF file whose header declares `declared` data records
    of one second and which holds `held` of them."""
    def field(text, width):
        return text.ljust(width).encode()
    header = (field("0", 8) + field("patient", 80) + field("recording", 80) + field("01.01.00", 8) +
              field("00.00.00", 8) + field("512", 8) + field("", 44) + field(str(declared), 8) + field("1", 8) +
              field("1", 4))
    header += (field("ECG", 16) + field("", 80) + field("mV", 8) + field("-10", 8) + field("10", 8) +
               field("-2048", 8) + field("2047", 8) + field("", 80) + field(str(samples_per_record), 8) + field("", 32))
    with open(path, "wb") as f:
        f.write(header + struct.pack(f"<{held * samples_per_record}h", *range(held * samples_per_record)))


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
            samples = [v for frame in read_212(out + ".dat", 2, 0, 324000) for v in frame]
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
EMULATED = os.environ.get("TAVO_CLI_EMULATED") == "1"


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


def trimmed_mean(values):
    values = sorted(values) + [0.0] * (300 - len(values))
    values.sort()
    mean = sum(values[15:285]) / 270
    return int(mean * 100000) / 100000


class Amplitude(unittest.TestCase):
    def test_peak_to_peak_at_beats_as_computed_here(self):
        j = run_json("amplitude", rec("clean"))
        self.assertEqual(j["method"], "peak-to-peak")
        beats = [a["frame"] for a in run_json("annotations", rec("clean"))["annotations"] if a["code"] == 1][:300]
        windows = [read_212(rec("clean.dat"), 2, t - 18, 37) for t in beats]
        for s, signal in enumerate(j["signals"]):
            expected = trimmed_mean([max(f[s] for f in w) - min(f[s] for f in w) for w in windows])
            self.assertAlmostEqual(signal["adu"], expected, places=4)
            self.assertAlmostEqual(signal["physical"], signal["adu"] / 200)
        text = run("amplitude", rec("clean")).stdout
        self.assertIn("peak-to-peak at annotated beats", text)
        self.assertIn(f"{j['signals'][0]['adu']:.5f}", text)

    def test_rms_without_annotations(self):
        frames = read_212(rec("motion.dat"), 2, 0, 300 * 360)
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
            out_frames = read_212(out + ".dat", 2, first, 400)
            clean_frames = read_212(rec("clean.dat"), 2, first, 400)
            return max(abs(a - b) for fa, fb in zip(out_frames, clean_frames) for a, b in zip(fa, fb))
        self.assertEqual(largest_difference(300 * 360 - 400), 0)
        self.assertGreater(largest_difference(300 * 360), 10)
        text = run("nst", "--clean", rec("clean"), "--noise", rec("motion"), "--snr", "6", "--out", out).stdout
        self.assertIn("k = 10^(6 / -20) x sqrt(2) / 4 = 0.177", text)
        self.assertRegex(text, r"300\s+420\s+on")

    def test_errors_write_nothing(self):
        out = os.path.join(self.dir, "o")
        cases = [
            (["--noise", os.path.join(self.dir, "none") + "@6"], "none.hea"),
            (["--noise", rec("motion")], "--snr"),
            (["--noise", rec("motion") + "@6", "--out", os.path.join(self.dir, "a.b")], "no dot"),
            (["--noise", rec("motion") + "@6", "--out", os.path.join(self.dir, "nodir", "o")], "nodir"),
            (["--noise", rec("motion") + "@6", "--out", rec("motion")], "is the input"),
        ]
        for extra, fragment in cases:
            args = ["nst", "--clean", rec("clean")] + extra
            if "--out" not in extra:
                args += ["--out", out]
            result = run(*args, check=False)
            self.assertNotEqual(result.returncode, 0, extra)
            self.assertIn(fragment, result.stderr, extra)
        self.assertEqual(os.listdir(self.dir), [])
        self.assertEqual(run_json("header", rec("motion"))["frames"], 324000, "the input is untouched")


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
        self.assertEqual([tuple(v) for v in read_212(os.path.join(self.dir, "ahatext.dat"), 2, 0, 15000)], lines)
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


def setup():
    """The fixture: the demo, run once into DEMO; its report and files."""
    shutil.rmtree(DEMO, ignore_errors=True)
    result = run("demo", DEMO)
    report = result.stdout
    sys.stdout.write(report)
    assert f"writing into {DEMO}" in report, report
    assert report.count("every value as written") == 4, report
    assert "(all as written)" in report, report
    assert "every sample as in the text" in report and "every sample as in the file" in report, report
    for name in ("stress12", "stress06", "stress00", "stressmix"):
        assert os.path.isfile(rec(name + ".hea")) and os.path.isfile(rec(name + ".svg")), name
    # The measured ratio follows the requested one.
    for requested, line in zip((12, 6, 0), [l for l in report.splitlines() if re.match(r"\s+stress\d\d ", l)]):
        measured = [float(m) for m in re.findall(r"(-?\d+\.\d) dB", line)[1:]]
        assert all(abs(m - requested) < 4 for m in measured), line
    for name in ("clean.hea", "clean.dat", "clean.atr", "wander.hea", "muscle.hea", "motion.hea", "clean.svg"):
        assert os.path.isfile(rec(name)), name
    assert not [f for f in os.listdir(DEMO) if f.startswith(".")], "no staging left behind"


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
    TAVO, DEMO = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    if sys.argv[3] == "setup":
        setup()
        sys.exit(0)
    suite = unittest.defaultTestLoader.loadTestsFromName(sys.argv[3], sys.modules[__name__])
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    # A group whose every test skipped is reported to ctest as skipped.
    if result.wasSuccessful() and result.testsRun > 0 and len(result.skipped) == result.testsRun:
        sys.exit(77)
    sys.exit(0 if result.wasSuccessful() else 1)
