#!/usr/bin/env python3
"""`tavo plot`: SVG plots parsed as XML.

    test_plot.py TAVO DEMO_DIR TestClass
"""
import math
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ET

import cli_support
from cli_support import run, run_json, rec, write_record, EMULATED

TAVO = DEMO = None  # set by cli_support.main


SVG = "{http://www.w3.org/2000/svg}"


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


if __name__ == "__main__":
    cli_support.main(sys.modules[__name__])
