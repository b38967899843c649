#!/usr/bin/env python3
"""The endpoints of `tavo view`, over HTTP, on records made here.

    view_test.py TAVO DEMO_DIR

Signal data is checked against the signal files decoded here; the demo's
records (made by the tavo_demo fixture) serve the stress-test checks.
"""
import hashlib
import http.client
import json
import math
import os
import random
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import unittest

from view_support import Server
# view_support puts the record files on the path.
from record_files import annotation_bytes, read_frames, write_header, write_signals

TAVO = None
DEMO = None

WAVE = dict(name="wave16", fmt=16, frequency=250, frames=30000,
            signals=[("200/mV", "lead A"), ("100.5(17)/mV", "lead B"), ("1000(-40)/mV", "lead C")],
            gains=[200, 100.5, 1000], baselines=[0, 17, -40])
LONG = dict(name="long212", fmt=212, frequency=360, frames=400000,
            signals=[("200/mV", "ECG I"), ("250(5)/mV", "ECG II")], gains=[200, 250], baselines=[0, 5])
# long212's annotations: gaps of 2049 and 6073 frames take time skips; the last is on the last frame.
ANNOTATIONS = [25 + 49 * k + (2000 if k >= 4000 else 0) for k in range(7999)] + [LONG["frames"] - 1]


def make_fixture(root):
    """DIR with records to read, and a directory beside it that nothing may reach."""
    directory, outside = os.path.join(root, "records"), os.path.join(root, "outside")
    os.makedirs(os.path.join(directory, "sub"))
    os.makedirs(outside)
    rng = random.Random(7)
    for fixture in (WAVE, LONG):
        n = len(fixture["signals"])
        low, high = (-32768, 32767) if fixture["fmt"] == 16 else (-2048, 2047)
        frames, level = [], [0] * n
        for _ in range(fixture["frames"]):
            level = [max(low, min(high, v + rng.randint(-60, 60))) for v in level]
            frames.append(list(level))
        write_header(directory, fixture["name"], fixture["frequency"], fixture["frames"], fixture["signals"],
                     fmt=fixture["fmt"])
        write_signals(os.path.join(directory, fixture["name"] + ".dat"), frames, fixture["fmt"])
    # More annotations than one reply holds, with time skips and a text.
    annotations = [(frame, 1 + k % 5) for k, frame in enumerate(ANNOTATIONS)]
    annotations[10] = (ANNOTATIONS[10], 22, 0, 0, 0, "a note")
    with open(os.path.join(directory, "long212.atr"), "wb") as f:
        f.write(annotation_bytes(annotations))
    # The header declares 1000 frames, the signal file holds 600.
    write_header(directory, "short", 250, 1000, [("200/mV", "x")])
    write_signals(os.path.join(directory, "short.dat"), [[k] for k in range(600)])
    write_header(os.path.join(directory, "sub"), "inner", 100, 500, [("200/mV", "inner")])
    write_signals(os.path.join(directory, "sub", "inner.dat"), [[k % 50] for k in range(500)])
    write_header(directory, ".hidden", 100, 500, [("200/mV", "hidden")], file_name="sub/inner.dat")

    # Every way out of DIR: a record outside, reached through links and
    # through the signal file name in a header.
    write_header(outside, "secret", 100, 500, [("200/mV", "secret")])
    write_signals(os.path.join(outside, "secret.dat"), [[1234] for _ in range(500)])
    os.symlink(os.path.join(outside, "secret.hea"), os.path.join(directory, "linked.hea"))
    os.symlink(os.path.join(outside, "secret.dat"), os.path.join(directory, "secret.dat"))
    os.symlink(outside, os.path.join(directory, "linkdir"))
    write_header(directory, "escape", 100, 500, [("200/mV", "escape")], file_name="../outside/secret.dat")
    write_header(directory, "datlink", 100, 500, [("200/mV", "datlink")], file_name="secret.dat")
    write_header(directory, "absolute", 100, 500, [("200/mV", "absolute")],
                 file_name=os.path.join(outside, "secret.dat"))
    return directory, outside


def tree_digest(directory):
    """Names, sizes and contents of everything under directory (links not followed)."""
    digest = hashlib.sha256()
    for base, dirs, files in sorted(os.walk(directory)):
        dirs.sort()
        for name in sorted(files):
            path = os.path.join(base, name)
            digest.update(path.encode())
            if not os.path.islink(path):
                with open(path, "rb") as f:
                    digest.update(f.read())
    return digest.hexdigest()


class Endpoints(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.root = tempfile.mkdtemp(prefix="tavo-view-")
        cls.directory, cls.outside = make_fixture(cls.root)
        cls.before = tree_digest(cls.root)
        cls.server = Server(TAVO, cls.directory)
        cls.plain = {}

    @classmethod
    def tearDownClass(cls):
        status, err = cls.server.stop()
        shutil.rmtree(cls.root, ignore_errors=True)
        if status != 128 + signal.SIGTERM:
            raise AssertionError(f"tavo view did not stop cleanly: {status} {err}")

    def request(self, target, host=None, method="GET"):
        connection = http.client.HTTPConnection("127.0.0.1", self.server.port, timeout=30)
        try:
            connection.putrequest(method, target, skip_host=True)
            connection.putheader("Host", host or f"127.0.0.1:{self.server.port}")
            connection.endheaders()
            reply = connection.getresponse()
            return reply.status, reply.read().decode("utf-8", "replace")
        finally:
            connection.close()

    def get(self, target):
        status, body = self.request(target)
        self.assertEqual(status, 200, f"{target}: {body}")
        return json.loads(body)

    def physical(self, fixture):
        """The record's frames in physical units, decoded here."""
        if fixture["name"] not in self.plain:
            raw = read_frames(os.path.join(self.directory, fixture["name"] + ".dat"), fixture["fmt"], len(fixture["signals"]))
            self.plain[fixture["name"]] = [[(v - b) / g for v, g, b in zip(frame, fixture["gains"], fixture["baselines"])]
                                        for frame in raw[:fixture["frames"]]]
        return self.plain[fixture["name"]]

    def check_reduction(self, fixture, frm, to, width):
        reply = self.get(f"/api/records/{fixture['name']}/data?from={frm}&to={to}&width={width}")
        frames = self.physical(fixture)
        f = fixture["frequency"]
        first, step, count = reply["first"], reply["step"], reply["count"]
        where = f"{fixture['name']} {frm}..{to} at {width}"
        self.assertLessEqual(count, width, where)
        self.assertLessEqual(first, math.floor(frm * f + 1e-7), where)
        self.assertGreaterEqual(min(first + count * step, len(frames)), min(math.ceil(to * f - 1e-7), len(frames)), where)
        for s in range(len(fixture["signals"])):
            low, high = reply["signals"][s]["low"], reply["signals"][s]["high"]
            self.assertEqual(len(low), count)
            for i in range(count):
                values = [frame[s] for frame in frames[first + i * step:first + (i + 1) * step]]
                self.assertEqual((low[i], high[i]), (min(values), max(values)), f"{where}: signal {s} bucket {i}")
        return reply

    def test_reduction_equals_the_frames_reduced_here(self):
        cases = [
            (WAVE, 0, 120, 1000, "frames"),        # a few frames a pixel
            (WAVE, 10.5, 11.25, 800, "frames"),    # fewer frames than pixels: every frame
            (WAVE, 0, 120, 40, "summary"),         # whole blocks a bucket
            (WAVE, 119.99, 120, 2, "frames"),      # the last frames
            (LONG, 0, LONG["frames"] / 360, 1000, "summary"),
            (LONG, 123.4567, 456.789, 700, "summary"),
            (LONG, 1000, 1001.5, 8192, "frames"),
            (LONG, 300, 302, 2, "summary"),
        ]
        for fixture, frm, to, width, source in cases:
            with self.subTest(record=fixture["name"], frm=frm, to=to, width=width):
                self.assertEqual(self.check_reduction(fixture, frm, to, width)["source"], source)

    def test_frames_are_read_once(self):
        # Summary buckets: the frames of the range (rounded out to the
        # summary's chunks) the first time, none after.
        first = self.get("/api/records/long212/data?from=600&to=700&width=100")
        again = self.get("/api/records/long212/data?from=610&to=690&width=90")
        self.assertEqual(first["source"], "summary")
        self.assertLessEqual(first["framesRead"], 100 * 360 + 2 * 16384 + 360)
        self.assertEqual(again["framesRead"], 0)
        # Frame buckets: the range, from the second before it.
        near = self.get("/api/records/long212/data?from=800.5&to=810.5&width=1000")
        self.assertEqual(near["source"], "frames")
        self.assertLessEqual(near["framesRead"], 10 * 360 + 360 + 2 * near["step"])

    def test_a_signal_file_shorter_than_its_header(self):
        header = self.get("/api/records/short/header")
        self.assertEqual((header["frames"], header["dataFrames"]), (1000, 600))
        reply = self.get("/api/records/short/data?from=0&to=4&width=100")
        last = reply["first"] + (reply["count"] - 1) * reply["step"]
        self.assertTrue(last <= 599 < last + reply["step"], reply)
        self.assertEqual(reply["signals"][0]["high"][-1], 599 / 200)

    def test_header(self):
        h = self.get("/api/records/wave16/header")
        self.assertEqual((h["signalCount"], h["frequency"], h["frames"], h["duration"]), (3, 250, 30000, 120))
        self.assertEqual([s["description"] for s in h["signals"]], ["lead A", "lead B", "lead C"])
        self.assertEqual([s["gain"] for s in h["signals"]], WAVE["gains"])
        self.assertEqual([s["baseline"] for s in h["signals"]], WAVE["baselines"])
        self.assertEqual([s["units"] for s in h["signals"]], ["mV"] * 3)
        self.assertEqual(h["annotations"], 0)
        self.assertEqual(self.get("/api/records/long212/header")["annotations"], 8000)
        self.assertEqual(self.get("/api/records/sub/inner/header")["signals"][0]["description"], "inner")

    def test_annotations_in_a_range(self):
        reply = self.get("/api/records/long212/annotations?from=500&to=600")
        want = [k for k, frame in enumerate(ANNOTATIONS) if 180000 <= frame < 216000]
        self.assertIn(4000, want)  # the first after a time skip
        self.assertEqual([a["frame"] for a in reply["annotations"]], [ANNOTATIONS[k] for k in want])
        self.assertEqual([a["code"] for a in reply["annotations"]], [1 + k % 5 for k in want])
        self.assertEqual((reply["total"], reply["truncated"]), (len(want), False))
        note = self.get("/api/records/long212/annotations?from=1&to=2")["annotations"]
        self.assertIn({"frame": ANNOTATIONS[10], "code": 22, "aux": "a note"},
                      [{k: a[k] for k in ("frame", "code", "aux")} for a in note])
        whole = self.get(f"/api/records/long212/annotations?from=0&to={LONG['frames'] / 360}")
        self.assertEqual((whole["total"], whole["truncated"], len(whole["annotations"])), (8000, True, 5000))
        last = self.get(f"/api/records/long212/annotations?from=1100&to={LONG['frames'] / 360}")["annotations"]
        self.assertEqual(last[-1]["frame"], LONG["frames"] - 1)

    def test_annotations_counted_per_bucket(self):
        codes = [22 if k == 10 else 1 + k % 5 for k in range(len(ANNOTATIONS))]
        for to, width in ((800, 100), (800, 7), (LONG["frames"] / 360, 1000), (100, 50)):
            with self.subTest(to=to, width=width):
                reply = self.get(f"/api/records/long212/annotations?from=0&to={to}&width={width}")
                inside = [k for k, frame in enumerate(ANNOTATIONS) if frame < math.ceil(to * 360 - 1e-7)]
                others = [k for k in inside if codes[k] != 1]
                self.assertEqual(reply["total"], len(inside))
                if len(inside) <= 5000:
                    # Every annotation fits: listed, not counted.
                    self.assertEqual((reply["listed"], "buckets" in reply), ("all", False))
                    self.assertEqual(len(reply["annotations"]), len(inside))
                    continue
                # Counts per bucket and code, on a grid of whole frames from
                # the range's start, and the beats that are not normal listed.
                b = reply["buckets"]
                self.assertEqual((reply["listed"], b["first"]), ("other", 0))
                self.assertLessEqual(b["count"], width)
                self.assertGreaterEqual(b["count"] * b["step"], math.ceil(to * 360 - 1e-7))
                for entry in b["codes"]:
                    want = [0] * b["count"]
                    for k in inside:
                        if codes[k] == entry["code"]:
                            want[ANNOTATIONS[k] // b["step"]] += 1
                    self.assertEqual(entry["counts"], want, entry["code"])
                self.assertEqual(sorted(e["code"] for e in b["codes"]), sorted(set(codes[k] for k in inside)))
                self.assertEqual(reply["truncated"], len(others) > 5000)
                self.assertEqual([a["frame"] for a in reply["annotations"]], [ANNOTATIONS[k] for k in others][:5000])

    def test_record_list(self):
        listing = self.get("/api/records")
        ids = [r["id"] for r in listing["records"] if "refused" not in r]
        self.assertEqual(ids, ["long212", "short", "sub/inner", "wave16"])
        # Records with a file out of DIR are listed as refused, with the
        # reason. (An absolute name is taken inside DIR, as the library does.)
        refused = {r["id"]: r["refused"] for r in listing["records"] if "refused" in r}
        self.assertEqual(sorted(refused), ["absolute", "datlink", "escape", "linked"])
        self.assertRegex(refused["linked"], r"^its header file lies outside .*records \(links followed\)$")
        self.assertRegex(refused["datlink"], r"^its signal file secret.dat lies outside ")
        self.assertRegex(refused["escape"], r"^its signal file ../outside/secret.dat lies outside ")
        self.assertRegex(refused["absolute"], r"^its signal file /.*/secret.dat cannot be opened$")
        served = [r for r in listing["records"] if "refused" not in r]
        wave = served[ids.index("wave16")]
        self.assertEqual((wave["signals"], wave["frequency"], wave["duration"], wave["annotations"]), (3, 250, 120, 0))
        self.assertEqual(served[0]["annotations"], 8000)

    def test_no_path_outside_the_directory(self):
        outside = self.outside.lstrip("/")
        targets = [
            "/api/records/../outside/secret/header",
            "/api/records/%2e%2e/outside/secret/header",
            "/api/records/sub/../../outside/secret/header",
            f"/api/records//{outside}/secret/header",
            f"/api/records/%2F{outside.replace('/', '%2F')}%2Fsecret/header",
            "/api/records/sub%2Finner/header",        # an encoded separator, even to a record inside
            "/api/records/sub%2finner/header",
            "/api/records/sub%5Cinner/header",
            "/api/records/sub\\inner/header",
            "/api/records/sub/inner%00/header",
            "/api/records/linked/header",             # header linked to outside
            "/api/records/linkdir/secret/header",     # directory linked to outside
            "/api/records/escape/data?from=0&to=1&width=10",    # signal file named ../outside/...
            "/api/records/datlink/data?from=0&to=1&width=10",   # signal file linked to outside
            "/api/records/absolute/data?from=0&to=1&width=10",  # signal file named by an absolute path
            "/api/records/.hidden/header",
            "/api/records/wave16.hea/header",
            "/../outside/secret.hea",
            "/%2e%2e/outside/secret.dat",
            "/wave16.hea",
            f"/api/records/long212/stress-test?clean=../outside/secret",
        ]
        for target in targets:
            with self.subTest(target=target):
                status, body = self.request(target)
                self.assertEqual(status, 404, body)
                self.assertNotIn("1234", body)
        self.assertEqual(self.request("/api/records/sub/inner/data?from=0&to=5&width=10")[0], 200)

    def test_bad_ranges(self):
        base = "/api/records/wave16/data"
        cases = [
            ("from=-1&to=10&width=100", "before the start"),
            ("from=10&to=5&width=100", "not before"),
            ("from=5&to=5&width=100", "not before"),
            ("from=0&to=120.5&width=100", "beyond the end"),
            ("from=121&to=130&width=100", "beyond the end"),
            ("from=abc&to=10&width=100", "'abc' is not a number"),
            ("from=&to=10&width=100", "is not a number"),
            ("from=0&to=nan&width=100", "'nan' is not a number"),
            ("from=0&to=inf&width=100", "'inf' is not a number"),
            ("from=0&to=1e999&width=100", "'1e999' is not a number"),
            ("from=0x10&to=20&width=100", "'0x10' is not a number"),
            ("from=1,5&to=20&width=100", "'1,5' is not a number"),
            ("to=10&width=100", "from: missing"),
            ("from=0&from=1&to=10&width=100", "from: given more than once"),
            ("from=0&to=10", "width: missing"),
            ("from=0&to=10&width=1", "width: '1'"),
            ("from=0&to=10&width=8193", "width: '8193'"),
            ("from=0&to=10&width=10.5", "width: '10.5'"),
            ("from=0&to=10&width=abc", "width: 'abc'"),
        ]
        for query, message in cases:
            for endpoint in ("data", "annotations"):
                if endpoint == "annotations" and "width" in message:
                    continue
                with self.subTest(endpoint=endpoint, query=query):
                    status, body = self.request(f"{base.replace('data', endpoint)}?{query}")
                    self.assertEqual(status, 400, body)
                    self.assertIn(message, json.loads(body)["error"])

    def test_only_this_server_by_its_own_name(self):
        status, _ = self.request("/api/records", host="records.example.com")
        self.assertEqual(status, 403)
        self.assertEqual(self.request("/api/records", host=f"localhost:{self.server.port}")[0], 200)
        self.assertEqual(self.request("/api/records", method="POST")[0], 405)
        self.assertEqual(self.request("/api/records", method="DELETE")[0], 405)
        # Bound to 127.0.0.1 alone: another loopback address finds no server.
        with self.assertRaises(OSError):
            socket.create_connection(("127.0.0.2", self.server.port), timeout=5).close()

    def test_page_files(self):
        for target, kind in [("/", "text/html"), ("/view.html", "text/html"), ("/view.js", "text/javascript"),
                             ("/list.js", "text/javascript"), ("/style.css", "text/css")]:
            connection = http.client.HTTPConnection("127.0.0.1", self.server.port, timeout=30)
            connection.request("GET", target)
            reply = connection.getresponse()
            reply.read()
            connection.close()
            self.assertEqual(reply.status, 200, target)
            self.assertTrue(reply.getheader("Content-Type").startswith(kind), target)
            self.assertEqual(reply.getheader("X-Content-Type-Options"), "nosniff")

    def test_nothing_written(self):
        self.get("/api/records")
        self.get("/api/records/long212/data?from=0&to=1000&width=500")
        self.assertEqual(tree_digest(self.root), self.before)


class Demo(unittest.TestCase):
    """The demo's stress-test outputs told from other records."""

    def test_stress_test_outputs(self):
        server = Server(TAVO, DEMO)
        try:
            def check(record, clean):
                connection = http.client.HTTPConnection("127.0.0.1", server.port, timeout=30)
                connection.request("GET", f"/api/records/{record}/stress-test?clean={clean}")
                reply = connection.getresponse()
                body = json.loads(reply.read())
                connection.close()
                self.assertEqual(reply.status, 200, body)
                return body

            for record, clean, expected in [("stress06", "clean", True), ("stressmix", "clean", True),
                                            ("clean", "stress06", False), ("motion", "clean", False),
                                            ("ahatext", "clean", False)]:
                with self.subTest(record=record, clean=clean):
                    self.assertEqual(check(record, clean)["stressTest"], expected)
            self.assertEqual(check("stress06", "clean")["noiseOn"], [[300, 420], [540, 660], [780, 900]])
        finally:
            server.stop()


class Command(unittest.TestCase):
    def test_errors_and_stop(self):
        missing = subprocess.run([TAVO, "view", "/nonexistent/dir", "--port", "0"], capture_output=True, text=True,
                                 timeout=30)
        self.assertEqual(missing.returncode, 1)
        self.assertIn("/nonexistent/dir: not a directory", missing.stderr)
        server = Server(TAVO, DEMO)
        try:
            taken = subprocess.run([TAVO, "view", DEMO, "--port", str(server.port)], capture_output=True, text=True,
                                   timeout=30)
            self.assertEqual(taken.returncode, 1)
            self.assertIn(f"127.0.0.1:{server.port}: cannot listen", taken.stderr)
        finally:
            status, _ = server.stop(signal.SIGINT)
        self.assertEqual(status, 128 + signal.SIGINT)


if __name__ == "__main__":
    TAVO, DEMO = sys.argv[1], sys.argv[2]
    unittest.main(argv=[sys.argv[0], "-v"] + sys.argv[3:])
