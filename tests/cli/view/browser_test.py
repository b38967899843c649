#!/usr/bin/env python3
"""The page of `tavo view` in headless Chromium, on the demo's records.

    browser_test.py TAVO DEMO_DIR ARTEFACT_DIR

Drives the page with real input events (mouse drags, wheel, keys, clicks)
and checks what it draws by the canvas's pixels at the places where the
page says its lanes, grid lines and markers are. Screenshots go to
ARTEFACT_DIR. Without Chromium it skips (exit status 77), except in CI
(CI set), where that is a failure.
"""
import json
import math
import os
import shutil
import sys
import tempfile
import unittest
import urllib.request

from cdp import Browser, find_chromium
from view_support import Server
from view_test import make_fixture
# view_support puts the record files on the path.
from record_files import annotation_bytes, write_header, write_signals

TAVO = DEMO = ARTEFACTS = None
SKIPPED = 77
SHIFT = 8  # the protocol's modifier bit

# The page's colours (cli/view/page/view.js), as the canvas holds them.
LARGE_GRID = (0xE9, 0xA3, 0x9B)
SMALL_GRID = (0xF7, 0xD9, 0xD5)
LABEL_H = 21  # a lane's label, at its top
OTHER_MARKER = (0xC0, 0x39, 0x2B)
DENSITY = (0x8A, 0x97, 0xA6)
CLIPPED = (0xD0, 0x02, 0x1B)
RATE = (0x1D, 0x3F, 0x8F)


COUNT_PIXELS = """
(() => {
  const canvas = document.getElementById("canvas");
  const context = canvas.getContext("2d");
  // Pixels of a colour in a box of the canvas (or of another, then the
  // columns that hold one).
  window.countPixels = (x, y, w, h, rgb, tolerance, id = "canvas") => {
    const of = id === "canvas" ? context : document.getElementById(id).getContext("2d");
    const data = of.getImageData(Math.round(x), Math.round(y), Math.round(w), Math.round(h)).data;
    let n = 0;
    const columns = new Set();
    for (let i = 0; i < data.length; i += 4) {
      if (Math.abs(data[i] - rgb[0]) <= tolerance && Math.abs(data[i + 1] - rgb[1]) <= tolerance &&
          Math.abs(data[i + 2] - rgb[2]) <= tolerance) { n++; columns.add((i / 4) % Math.round(w)); }
    }
    return id === "canvas" ? n : columns.size;
  };
  // Paper under the noise-on shade: no other colour of the page is this
  // light and this orange.
  window.countShaded = (x, y, w, h) => {
    const data = context.getImageData(Math.round(x), Math.round(y), Math.round(w), Math.round(h)).data;
    let n = 0;
    for (let i = 0; i < data.length; i += 4) {
      if (data[i] >= 250 && data[i + 1] >= 218 && data[i + 1] <= 238 && data[i + 2] >= 190 && data[i + 2] <= 215) n++;
    }
    return n;
  };
  // Columns that a curve passes through: those with a pixel darker than
  // any of the grid, the paper or the shade (curves are dark blue or green).
  window.traceColumns = (x, y, w, h) => {
    const data = context.getImageData(Math.round(x), Math.round(y), Math.round(w), Math.round(h)).data;
    const width = Math.round(w);
    const seen = new Uint8Array(width);
    for (let i = 0; i < data.length; i += 4) {
      if (data[i] + data[i + 1] + data[i + 2] < 480) seen[(i / 4) % width] = 1;
    }
    return [...seen.keys()].filter((k) => seen[k]);
  };
  return true;
})()
"""


class Page(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server = Server(TAVO, DEMO)
        cls.browser = Browser(find_chromium(), 1400, 1000)

    @classmethod
    def tearDownClass(cls):
        cls.browser.close()
        cls.server.stop()

    def api(self, path):
        with urllib.request.urlopen(self.server.url + path, timeout=30) as reply:
            return json.load(reply)

    def open_view(self, query):
        self.browser.open(f"{self.server.url}/view.html?{query}")
        self.wait_ready()
        self.browser.evaluate(COUNT_PIXELS)
        return self.state()

    def wait_ready(self):
        self.browser.wait_for("window.tavoViewer !== undefined && window.tavoViewer.ready")
        # One more frame, so that what is drawn is what the state says.
        self.browser.evaluate("new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)))")

    def state(self):
        return self.browser.evaluate("window.tavoViewer.state")

    def canvas_box(self):
        return self.browser.evaluate("(() => { const r = document.getElementById('canvas').getBoundingClientRect();"
                                     " return {x: r.left, y: r.top, w: r.width, h: r.height}; })()")

    def element_center(self, selector):
        return self.browser.evaluate(f"(() => {{ const e = document.querySelector({json.dumps(selector)});"
                                     " e.scrollIntoView({block: 'center'}); const r = e.getBoundingClientRect();"
                                     " return [r.left + r.width / 2, r.top + r.height / 2]; })()")

    def click(self, selector):
        self.browser.click(*self.element_center(selector))

    def count(self, x, y, w, h, rgb, tolerance=6):
        return self.browser.evaluate(f"countPixels({x}, {y}, {w}, {h}, {list(rgb)}, {tolerance})")

    def trace(self, lane, state):
        """The columns of a lane (below its label) that a curve passes through, marker lines left out."""
        top = lane["top"] + LABEL_H
        columns = self.browser.evaluate(f"traceColumns(0, {top}, {state['width']}, {lane['bottom'] - top})")
        markers = [m["x"] for m in state["markers"] if m["line"]]
        # Where the page marks the trace clipped at the lane's edge, the
        # columns of its mark count as the trace's.
        clipped = {x + d for c in state.get("clipped", []) if (c["record"], c["signal"]) == (lane["record"], lane["signal"])
                   for x in [c["x"]] for d in range(-2, 3)}
        return sorted({c for c in columns if all(abs(c + 0.5 - x) > 1.5 for x in markers)} | clipped)

    def assertRange(self, state, start, span, places=2):
        self.assertAlmostEqual(state["from"], start, places=places)
        self.assertAlmostEqual(state["span"], span, places=places)

    def test_record_list(self):
        self.browser.open(self.server.url + "/")
        self.browser.wait_for("document.querySelectorAll('#records tbody tr').length > 0")
        rows = self.browser.evaluate("[...document.querySelectorAll('#records tbody tr')]"
                                     ".map((r) => [...r.cells].map((c) => c.textContent))")
        listed = {row[0]: row[1:] for row in rows}
        self.assertEqual(sorted(listed), sorted(r["id"] for r in self.api("/api/records")["records"]))
        self.assertEqual(listed["clean"], ["2", "360 Hz", "15:00", "1081"])
        self.assertEqual(listed["stress06"], ["2", "360 Hz", "15:00", "0"])
        self.browser.screenshot(os.path.join(ARTEFACTS, "list.png"))
        self.click("#records tr[data-id='clean'] a")
        self.browser.wait_for("location.pathname === '/view.html'")
        self.wait_ready()
        self.assertEqual(self.state()["records"], ["clean"])

    def test_lanes_grid_and_markers(self):
        state = self.open_view("record=clean&t=295")
        lanes = state["lanes"]
        self.assertEqual([lane["label"] for lane in lanes], ["ECG I (mV)", "ECG II (mV)"])
        # Paper speed at the start: the small squares are 0.04 s by 0.1 mV,
        # both 4 pixels, as the large ones are 0.2 s by 0.5 mV.
        self.assertAlmostEqual(state["pxPerSec"] * 0.04, lanes[0]["pxPerUnit"] * 0.1, places=6)
        self.assertEqual(lanes[0]["pxPerUnit"], lanes[1]["pxPerUnit"])  # one mV scale for both leads
        x = lambda t: (t - state["from"]) * state["pxPerSec"]
        for lane in lanes:
            height = lane["bottom"] - lane["top"]
            y = lambda v: lane["top"] + (lane["high"] - v) * lane["pxPerUnit"]
            with self.subTest(lane=lane["label"]):
                # Grid: a large line at a whole second, a small one at 0.04 s
                # past it, a large one at 1 mV and a small one at 0.7 mV.
                self.assertGreater(self.count(round(x(297)), lane["top"], 1, height, LARGE_GRID), height * 0.6)
                self.assertGreater(self.count(round(x(297.04)), lane["top"], 1, height, SMALL_GRID), height * 0.6)
                self.assertGreater(self.count(0, round(y(1)), state["width"], 1, LARGE_GRID), state["width"] * 0.6)
                self.assertGreater(self.count(0, round(y(0.7)), state["width"], 1, SMALL_GRID), state["width"] * 0.6)
                # The curve: ten seconds of ECG leave a trace in every column.
                self.assertGreaterEqual(len(self.trace(lane, state)), state["width"] - 3 * len(state["markers"]))
        # Markers: every annotation in the view, each code drawn above its line.
        want = self.api("/api/records/clean/annotations?from=295&to=" + str(state["to"]))["annotations"]
        markers = state["markers"]
        self.assertEqual([round(m["time"], 6) for m in markers], [round(a["time"], 6) for a in want])
        self.assertIn(5, [m["code"] for m in markers])
        for marker in markers:
            if marker["code"] == 5:
                band = lanes[0]["top"] - 20
                self.assertGreater(self.count(marker["x"] - 6, band + 2, 12, 16, OTHER_MARKER, 30), 5)
                self.assertGreater(self.count(marker["x"] - 0.5, lanes[0]["top"], 1, 200, OTHER_MARKER, 30), 30)

    def test_pan_and_zoom_with_real_input(self):
        state = self.open_view("record=clean&t=100&span=10")
        box = self.canvas_box()
        y = box["y"] + 100
        center = box["x"] + box["w"] / 2
        # Drag to the left by 300 pixels: the view moves 300 pixels later.
        self.browser.drag(center, y, center - 300, y)
        self.wait_ready()
        self.assertRange(self.state(), 100 + 300 / state["pxPerSec"], 10)
        # Keys: a tenth of the view, a whole view, the start.
        self.browser.key("ArrowRight", 39)
        self.wait_ready()
        moved = self.state()["from"]
        self.assertAlmostEqual(moved, 100 + 300 / state["pxPerSec"] + 1, places=3)
        self.browser.key("PageDown", 34)
        self.wait_ready()
        self.assertAlmostEqual(self.state()["from"], moved + 10, places=3)
        self.browser.key("Home", 36)
        self.wait_ready()
        self.assertRange(self.state(), 0, 10)
        # The wheel zooms about the time under the pointer; with Shift it scrolls.
        self.browser.key("PageDown", 34)
        self.wait_ready()
        pointer = box["x"] + box["w"] * 0.25
        under = 10 + 0.25 * 10
        self.browser.wheel(pointer, y, delta_y=-300)
        self.wait_ready()
        zoomed = self.state()
        self.assertAlmostEqual(zoomed["span"], 5, places=3)
        self.assertAlmostEqual(zoomed["from"] + 0.25 * zoomed["span"], under, delta=1 / zoomed["pxPerSec"])
        self.browser.wheel(pointer, y, delta_y=120, modifiers=SHIFT)
        self.wait_ready()
        self.assertAlmostEqual(self.state()["from"], zoomed["from"] + 120 / zoomed["pxPerSec"], places=3)
        # Buttons, to the limits: one second, then the whole record.
        for _ in range(4):
            self.click("#zoom-in")
        self.wait_ready()
        self.assertAlmostEqual(self.state()["span"], 1, places=6)
        self.click("#zoom-all")
        self.wait_ready()
        self.click("#zoom-out")
        self.wait_ready()
        whole = self.state()
        self.assertRange(whole, 0, 900)
        # Zoomed out, each lane still shows its signal (a minimum and a maximum per pixel).
        self.assertGreaterEqual(len(self.trace(whole["lanes"][0], whole)), whole["width"] - 2)
        self.browser.screenshot(os.path.join(ARTEFACTS, "view-whole.png"))
        # The scroll bar: its thumb dragged by a quarter of the bar moves a quarter of the record.
        self.click("#zoom-paper")
        self.wait_ready()
        start = self.state()["from"]
        thumb = self.element_center("#thumb")
        bar = self.browser.evaluate("document.getElementById('scrollbar').clientWidth")
        self.browser.drag(thumb[0], thumb[1], thumb[0] + bar / 4, thumb[1])
        self.wait_ready()
        self.assertAlmostEqual(self.state()["from"], start + 900 / 4, delta=0.5)
        # The time box: the time given is shown in the middle.
        self.click("#time")
        self.browser.type_text("5:00")
        self.browser.key("Enter", 13, text="\r")
        self.wait_ready()
        after = self.state()
        self.assertAlmostEqual(after["from"] + after["span"] / 2, 300, places=3)

    def test_jump_to_an_annotation(self):
        self.open_view("record=clean&t=0")
        self.browser.wait_for("document.querySelectorAll('#annotation-list button').length === 1081")
        # Once the list shows which annotations are in the view, it has settled.
        self.browser.wait_for("document.querySelectorAll('#annotation-list button.in-view').length > 0")
        target = self.browser.evaluate("(() => { const b = [...document.querySelectorAll('#annotation-list button')]"
                                       ".filter((b) => b.querySelector('.code-other') &&"
                                       " b.querySelector('.code-other').textContent.trim() === 'V')[3];"
                                       " b.id = 'target'; return b.title; })()")
        frame = int(target.split()[1].rstrip(","))
        self.click("#target")
        self.wait_ready()
        state = self.state()
        self.assertAlmostEqual(state["from"] + state["span"] / 2, frame / 360, places=3)
        middle = [m for m in state["markers"] if abs(m["x"] - state["width"] / 2) < 1.5]
        self.assertEqual([m["code"] for m in middle], [5])

    def choose(self, menu, value):
        """The option with value chosen from the keyboard, by one arrow key
        press from the option before it; how many presses it took."""
        index = self.browser.evaluate(f"[...document.getElementById('{menu}').options].findIndex((o) => o.value === '{value}')")
        self.click(f"#{menu}")
        self.browser.key("Escape", 27)
        before = self.browser.evaluate(f"document.getElementById('{menu}').selectedIndex")
        for _ in range(index - before):
            self.browser.key("ArrowDown", 40)
            self.browser.wait_for(f"document.activeElement.id === 'canvas' || document.getElementById('{menu}').selectedIndex === {index}")
        return index - before

    def listed_before(self, record):
        """The record that the compare menu lists before this one, as a query part."""
        ids = [r["id"] for r in self.api("/api/records")["records"] if r["id"] != "clean" and "error" not in r]
        return f"&compare={ids[ids.index(record) - 1]}" if ids.index(record) > 0 else ""

    def test_compare_with_a_stress_test_output(self):
        # Chosen from the keyboard: the page opens comparing with the record
        # listed before stress06, and one arrow key press moves on to it.
        self.open_view("record=clean&t=295" + self.listed_before("stress06"))
        self.assertEqual(self.choose("compare", "stress06"), 1)
        self.browser.wait_for("window.tavoViewer.state.records.length === 2")
        self.wait_ready()
        state = self.state()
        self.assertEqual(state["records"], ["clean", "stress06"])
        self.assertTrue(state["shade"])
        lanes = [lane for lane in state["lanes"] if lane["record"] == "stress06"]
        self.assertEqual(len(lanes), 2)
        self.assertEqual([(s["start"], s["end"]) for s in state["shaded"]], [(300, 420)])
        x300 = (300 - state["from"]) * state["pxPerSec"]
        self.assertAlmostEqual(state["shaded"][0]["x0"], x300, places=3)
        for lane in lanes:
            height = lane["bottom"] - lane["top"]
            self.assertGreater(self.browser.evaluate(f"countShaded({x300 + 2}, {lane['top']}, 200, {height})"),
                               200 * height * 0.3)
            self.assertEqual(self.browser.evaluate(f"countShaded({x300 - 202}, {lane['top']}, 200, {height})"), 0)
            self.assertGreaterEqual(len(self.trace(lane, state)), state["width"] - 3 * len(state["markers"]))
        # Both records move in step, and the clean record's markers run through the output's lanes.
        box = self.canvas_box()
        self.browser.drag(box["x"] + 600, box["y"] + 100, box["x"] + 400, box["y"] + 100)
        self.wait_ready()
        moved = self.state()
        self.assertAlmostEqual(moved["from"], state["from"] + 200 / state["pxPerSec"], places=3)
        self.assertEqual(moved["records"], ["clean", "stress06"])
        beat = moved["markers"][0]
        self.assertGreater(self.count(beat["x"] - 0.5, lanes[0]["top"], 1, lanes[1]["bottom"] - lanes[0]["top"],
                                      (0x46, 0x46, 0x46), 60), 20)
        self.browser.screenshot(os.path.join(ARTEFACTS, "view-compare.png"))

    def test_keys_go_to_the_view_after_a_menu_choice(self):
        self.open_view("record=clean&t=100&span=10")
        self.assertEqual(self.choose("gain", "2"), 1)
        self.wait_ready()
        chosen = self.state()
        self.assertEqual(chosen["lanes"][0]["pxPerUnit"], 80)  # 20 mm/mV
        self.browser.key("ArrowRight", 39)
        self.wait_ready()
        self.assertAlmostEqual(self.state()["from"], 101, places=3)
        self.browser.key("ArrowUp", 38)
        self.wait_ready()
        self.assertEqual(self.browser.evaluate("document.getElementById('gain').value"), "2")
        self.assertEqual(self.state()["lanes"][0]["pxPerUnit"], 80)

    def test_the_list_follows_the_view_on_a_long_record(self):
        # 8000 annotations, more than one reply holds: the list moves with the view.
        root = tempfile.mkdtemp(prefix="tavo-view-")
        server = Server(TAVO, make_fixture(root)[0])
        try:
            self.browser.open(f"{server.url}/view.html?record=long212&t=1000&span=10")
            frames = ("[...document.querySelectorAll('#annotation-list button')]"
                      ".map((b) => Number(b.title.split(' ')[1].replace(',', '')))")
            # It lists the view's annotations once it has followed the view there.
            self.browser.wait_for(f"(() => {{ const f = {frames}; return f.length > 0 && f[f.length - 1] >= 1010 * 360; }})()")
            listed = self.browser.evaluate(frames)
            self.assertGreaterEqual(listed[0], 1000 * 360)
            self.assertLessEqual(listed[0], 1010 * 360)
            self.assertIn("of 8000", self.browser.evaluate("document.getElementById('annotation-note').textContent"))
        finally:
            server.stop()
            shutil.rmtree(root, ignore_errors=True)

    def test_utf8_names_and_texts(self):
        # A record named in UTF-8, with UTF-8 units and description, and a
        # description with a byte that is no UTF-8.
        root = tempfile.mkdtemp(prefix="tavo-view-")
        with open(os.path.join(root, "é-ü.hea"), "wb") as f:
            f.write("é-ü 2 100 500\né-ü.dat 16 200/µV 12 0 0 0 0 Ableitung α\n".encode()
                    + "é-ü.dat 16 200 12 0 0 0 0 lead ".encode() + b"\xff\n")
        write_signals(os.path.join(root, "é-ü.dat"), [[k % 50, 0] for k in range(500)])
        server = Server(TAVO, root)
        try:
            self.browser.open(server.url + "/")
            self.browser.wait_for("document.querySelectorAll('#records tbody tr').length > 0")
            rows = self.browser.evaluate("[...document.querySelectorAll('#records tbody tr')]"
                                         ".map((r) => [...r.cells].map((c) => c.textContent))")
            self.assertEqual(rows, [["é-ü", "2", "100 Hz", "0:05", "0"]])
            self.click("#records a")
            self.browser.wait_for("location.pathname === '/view.html'")
            self.wait_ready()
            self.browser.evaluate(COUNT_PIXELS)
            state = self.state()
            self.assertEqual(state["records"], ["é-ü"])
            self.assertEqual([lane["label"] for lane in state["lanes"]], ["Ableitung α (µV)", "lead \ufffd (mV)"])
            self.assertIn("é-ü", self.browser.evaluate("document.getElementById('title').textContent"))
            # Both lanes are drawn, the µV one on a scale of its own, up to
            # the record's end (5 s, before the screen's at paper speed).
            self.assertEqual(state["lanes"][0]["ecg"], False)
            self.assertAlmostEqual(state["end"], 500, places=3)
            for lane in state["lanes"]:
                self.assertGreater(len(self.trace(lane, state)), 500 * 0.8)
        finally:
            server.stop()
            shutil.rmtree(root, ignore_errors=True)

    def test_annotations_at_every_zoom(self):
        # Three hours at 100 Hz, a beat every 0.8 s, every 40th a
        # premature ventricular one (code 5): 13,500 annotations.
        root = tempfile.mkdtemp(prefix="tavo-view-")
        frames, beat = 3 * 3600 * 100, 80
        write_header(root, "holter", 100, frames, [("200/mV", "ECG")])
        wave = b"".join((200 if k % beat == 0 else 0).to_bytes(2, "little", signed=True) for k in range(beat))
        with open(os.path.join(root, "holter.dat"), "wb") as f:
            f.write(wave * (frames // beat))
        beats = [(k * beat, 5 if k % 40 == 39 else 1) for k in range(frames // beat)]
        with open(os.path.join(root, "holter.atr"), "wb") as f:
            f.write(annotation_bytes(beats))
        other = [frame / 100 for frame, code in beats if code == 5]
        server = Server(TAVO, root)
        try:
            # Views whose three screens (the page asks for one either side)
            # hold more than one reply lists.
            for t, span in ((3600, 3600), (0, 3 * 3600), (1800, 1800)):
                with self.subTest(span=span):
                    self.browser.open(f"{server.url}/view.html?record=holter&t={t}&span={span}")
                    self.wait_ready()
                    self.browser.evaluate(COUNT_PIXELS)
                    state = self.state()
                    self.assertRange(state, t, span)
                    # Every beat that is not normal in the view, drawn with its letter.
                    shown = [m for m in state["markers"] if m["code"] == 5]
                    want = [x for x in other if state["from"] <= x <= state["to"]]
                    self.assertEqual(len(shown), len(want))
                    self.assertEqual([m["code"] for m in state["markers"]], [5] * len(want))
                    # The beats' density as bars across the band: every column
                    # right of the record's name holds some beats.
                    band = state["lanes"][0]["top"] - 20
                    columns = state["width"] - 300
                    self.assertGreater(self.count(300, band + 17, columns, 1, DENSITY, 4), columns * 0.9)
                    counted = sum(d["count"] for d in state["density"] if 0 <= d["x"] and d["x"] + d["width"] <= state["width"])
                    self.assertAlmostEqual(counted, span / 0.8, delta=span / 0.8 * 0.02)
                    # The list follows the view, its first annotation in the side panel's sight.
                    self.browser.wait_for("(() => { const b = document.querySelector('#annotation-list button.in-view');"
                                          " if (!b) return false; const r = b.getBoundingClientRect(),"
                                          " s = document.getElementById('side').getBoundingClientRect();"
                                          " return r.top >= s.top && r.bottom <= s.bottom; })()")
            self.browser.screenshot(os.path.join(ARTEFACTS, "view-density.png"))
            # The overview strip: the heart rate, 75 beats a minute, and
            # 75 / 40 other beats a minute, over the whole record.
            state = self.state()
            strip = state["strip"]
            for rate in strip["rate"]:
                self.assertAlmostEqual(rate, 75, delta=2)
            # (One of them every 32 s: a minute's window holds one or two,
            # a shorter one at the ends more or fewer.)
            self.assertAlmostEqual(sum(strip["other"]) / len(strip["other"]), 75 / 40, delta=0.1)
            for other_rate in strip["other"]:
                self.assertTrue(0.5 <= other_rate <= 3, other_rate)
            box = self.browser.evaluate("(() => { const r = document.getElementById('overview').getBoundingClientRect();"
                                        " return {x: r.left, y: r.top, w: r.width, h: r.height}; })()")
            y75 = round(62 - 75 / 200 * 60)
            self.assertGreater(self.browser.evaluate(f"countPixels(0, {y75 - 1}, {box['w']}, 3, {list(RATE)}, 40, 'overview')"), box["w"] * 0.9)
            # (Outside the view's box, which tints what it covers.)
            covered = state["overview"]["right"] - state["overview"]["left"]
            self.assertGreater(self.browser.evaluate(f"countPixels(0, 60, {box['w']}, 3, {list(OTHER_MARKER)}, 10, 'overview')"),
                               (box["w"] - covered) * 0.95)
            # A click on it goes there.
            self.browser.click(box["x"] + box["w"] * 0.75, box["y"] + box["h"] / 2)
            self.wait_ready()
            state = self.state()
            self.assertAlmostEqual(state["from"] + state["span"] / 2, 0.75 * 3 * 3600, delta=3 * 3600 / box["w"] * 2)
            # Zoomed in, every annotation is drawn, a V above its line, and
            # the legend gives the letters.
            self.browser.open(f"{server.url}/view.html?record=holter&t={other[3] - 5}&span=10")
            self.wait_ready()
            self.browser.evaluate(COUNT_PIXELS)
            state = self.state()
            self.assertEqual(state["density"], [])
            self.assertEqual(len(state["markers"]), len([b for b in beats if state["from"] <= b[0] / 100 <= state["to"]]))
            v = next(m for m in state["markers"] if m["code"] == 5)
            band = state["lanes"][0]["top"] - 20
            self.assertGreater(self.count(v["x"] - 6, band + 2, 12, 16, OTHER_MARKER, 30), 5)
            legend = self.browser.evaluate("[...document.querySelectorAll('#legend li')].map((li) => li.textContent)")
            self.assertEqual([item.split(":")[0] for item in legend], ["N normal beat (1)", "V premature ventricular contraction (5)"])
        finally:
            server.stop()
            shutil.rmtree(root, ignore_errors=True)

    def test_lanes_of_a_short_record_with_outliers(self):
        # Ten seconds at 250 Hz: an ECG-like lead with a 1 mV beat every
        # 0.8 s and an 8 mV spike every 2 s, and a pressure in mmHg.
        root = tempfile.mkdtemp(prefix="tavo-view-")
        frames = []
        for k in range(2500):
            beat = 200 if k % 200 < 4 else 20 if k % 200 < 40 else 0
            spike = 1600 if k % 500 == 250 else 0
            frames.append([beat + spike, 1000 + round(200 * math.sin(k / 40))])
        write_header(root, "short", 250, 2500, [("200/mV", "ECG"), ("10/mmHg", "pressure")])
        write_signals(os.path.join(root, "short.dat"), frames)
        server = Server(TAVO, root)
        try:
            self.browser.open(f"{server.url}/view.html?record=short")
            self.wait_ready()
            self.browser.evaluate(COUNT_PIXELS)
            state = self.state()
            ecg, pressure = state["lanes"]
            # Paper speed although the record is shorter than the screen:
            # the record ends before the screen does, greyed after its end.
            self.assertAlmostEqual(state["pxPerSec"], 100, places=6)
            self.assertAlmostEqual(state["pxPerSec"] * 0.04, ecg["pxPerUnit"] * 0.1, places=6)
            self.assertGreater(state["span"], 10)
            self.assertAlmostEqual(state["end"], 1000, places=3)
            self.click("#zoom-paper")
            self.wait_ready()
            self.assertAlmostEqual(self.state()["pxPerSec"], 100, places=6)
            # The lane follows the beats, not the spikes: the spikes are
            # clipped at its top edge, each marked there.
            self.assertLessEqual(ecg["high"], 2)
            self.assertGreaterEqual(ecg["high"], 1.2)
            spikes = [1 + 2 * k for k in range(5)]
            self.assertEqual([round(c["x"] / 100) for c in state["clipped"] if c["signal"] == 0 and c["over"]], spikes)
            for t in spikes:
                self.assertGreater(self.count(t * 100 - 2, ecg["top"], 5, 4, CLIPPED, 20), 10)
            # The pressure lane: a scale of its own in mmHg, its values written beside the grid.
            self.assertFalse(pressure["ecg"])
            self.assertGreaterEqual(pressure["low"], 70)
            self.assertLessEqual(pressure["high"], 130)
            values = [round(m["value"]) for m in pressure["scale"]]
            self.assertIn(100, values)
            self.assertNotIn(0, [c["signal"] for c in state["clipped"] if c["signal"] == 1])
            self.browser.screenshot(os.path.join(ARTEFACTS, "view-short.png"))
        finally:
            server.stop()
            shutil.rmtree(root, ignore_errors=True)

    def test_many_lanes_stay_reachable(self):
        # 36 signals: more lanes than the window holds.
        root = tempfile.mkdtemp(prefix="tavo-view-")
        write_header(root, "many", 250, 2500, [("200/mV", f"lead {k}") for k in range(36)])
        write_signals(os.path.join(root, "many.dat"), [[(k % 250) - 100 + s for s in range(36)] for k in range(2500)])
        server = Server(TAVO, root)
        try:
            self.browser.open(f"{server.url}/view.html?record=many&t=0&span=8")
            self.wait_ready()
            self.browser.evaluate(COUNT_PIXELS)
            state = self.state()
            box = self.canvas_box()
            self.assertLessEqual(box["y"] + box["h"], 1000)
            self.assertGreater(state["content"], state["height"])
            last = state["lanes"][-1]
            self.assertGreater(last["bottom"], state["height"])
            # The down key moves the lanes up until the last is in sight,
            # the time axis staying at the top.
            for _ in range(int((state["content"] - state["height"]) / 60) + 2):
                self.browser.key("ArrowDown", 40)
            self.wait_ready()
            self.browser.evaluate(COUNT_PIXELS)
            down = self.state()
            self.assertEqual(down["scrollY"], down["content"] - down["height"])
            self.assertRange(down, 0, 8)  # the time did not move
            top = last["top"] - down["scrollY"] + LABEL_H
            columns = self.browser.evaluate(f"traceColumns(0, {top}, {down['width']}, {last['bottom'] - down['scrollY'] - top})")
            self.assertGreaterEqual(len(columns), down["width"] - 2)
            self.assertGreater(self.count(0, 0, down["width"], 24, (0x33, 0x33, 0x33), 40), 50)  # the axis' labels
            # The wheel over the lanes' names moves them back; elsewhere it still zooms.
            self.browser.wheel(box["x"] + 60, box["y"] + 200, delta_y=-300)
            self.wait_ready()
            self.assertEqual(self.state()["scrollY"], down["scrollY"] - 300)
            self.browser.wheel(box["x"] + box["w"] / 2, box["y"] + 200, delta_y=-300)
            self.wait_ready()
            self.assertAlmostEqual(self.state()["span"], 4, places=3)
            self.browser.screenshot(os.path.join(ARTEFACTS, "view-many.png"))
        finally:
            server.stop()
            shutil.rmtree(root, ignore_errors=True)

    def test_the_server_going_away(self):
        server = Server(TAVO, DEMO)
        try:
            before = self.listed_before("stress06")
            self.browser.open(f"{server.url}/view.html?record=clean&t=100&span=10{before}")
            self.wait_ready()
            server.stop()
            # Moved and another record chosen while no server answers: the
            # page says so, and keeps both.
            self.browser.key("End", 35)
            self.browser.wait_for("document.getElementById('status').textContent.startsWith('The viewer stopped')")
            self.choose("compare", "stress06")
            self.browser.screenshot(os.path.join(ARTEFACTS, "view-stopped.png"))
            self.assertFalse(self.browser.evaluate("window.tavoViewer.ready"))
            server = Server(TAVO, DEMO, port=server.port)
            self.wait_ready()
            self.browser.evaluate(COUNT_PIXELS)
            state = self.state()
            self.assertEqual(state["records"], ["clean", "stress06"])
            self.assertRange(state, 890, 10)
            self.assertEqual(self.browser.evaluate("document.getElementById('status').textContent"), "")
            self.browser.screenshot(os.path.join(ARTEFACTS, "view-back.png"))
            # Both records' data came: the clean one's trace in every column,
            # the noisy output's in nearly every one (its wander clipped, and
            # marked, where it leaves the lane).
            for lane in state["lanes"]:
                share = 1 if lane["record"] == "clean" else 0.9
                self.assertGreaterEqual(len(self.trace(lane, state)), share * state["width"] - 3 * len(state["markers"]))
        finally:
            server.stop()

    def test_refused_records_listed_with_the_reason(self):
        root = tempfile.mkdtemp(prefix="tavo-view-")
        server = Server(TAVO, make_fixture(root)[0])
        try:
            self.browser.open(server.url + "/")
            self.browser.wait_for("document.querySelectorAll('#records tbody tr').length > 0")
            rows = self.browser.evaluate("Object.fromEntries([...document.querySelectorAll('#records tbody tr')]"
                                         ".map((r) => [r.dataset.id, [r.querySelectorAll('a').length, r.cells[1].textContent]]))")
            self.assertEqual(rows["linked"][0], 0)  # no link to a refused record
            self.assertRegex(rows["linked"][1], r"^refused: its header file lies outside ")
            self.assertRegex(rows["datlink"][1], r"^refused: its signal file secret.dat lies outside ")
            self.assertEqual(rows["wave16"], [1, "3"])
        finally:
            server.stop()
            shutil.rmtree(root, ignore_errors=True)

    def test_no_shade_for_another_record(self):
        state = self.open_view("record=clean&compare=motion&t=295")
        self.assertEqual(state["records"], ["clean", "motion"])
        self.assertFalse(state["shade"])
        self.assertEqual(state["shaded"], [])


if __name__ == "__main__":
    TAVO, DEMO, ARTEFACTS = sys.argv[1:4]
    if not find_chromium():
        if os.environ.get("CI"):
            sys.exit("browser_test.py: no Chromium (set TAVO_CHROMIUM, or install Debian's chromium)")
        print("SKIPPED: no Chromium on PATH (Debian: chromium; or set TAVO_CHROMIUM); .ci/run installs it")
        sys.exit(SKIPPED)
    os.makedirs(ARTEFACTS, exist_ok=True)
    unittest.main(argv=[sys.argv[0], "-v"] + sys.argv[4:])
