#!/usr/bin/env python3
"""`tavo view` on a shared machine: a local user who can write in DIR swaps
links while the server reads, and clients hold connections open.

    safety_test.py TAVO

Each case runs for a bounded time against a server on 127.0.0.1.
"""
import http.client
import json
import os
import shutil
import socket
import sys
import tempfile
import threading
import time
import unittest

from view_support import Server
# view_support puts the record files on the path.
from record_files import annotation_bytes, write_header, write_signals

TAVO = None
FRAMES = 2000
SECRET = 1234  # every sample of the file outside DIR, in ADC units (6.17 mV)


def get(port, target, timeout=10):
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=timeout)
    try:
        connection.request("GET", target, headers={"Host": f"127.0.0.1:{port}"})
        reply = connection.getresponse()
        return reply.status, reply.read()
    finally:
        connection.close()


class SwappedLink(unittest.TestCase):
    def test_no_reply_holds_the_outside_file(self):
        root = tempfile.mkdtemp(prefix="tavo-race-")
        directory, outside = os.path.join(root, "records"), os.path.join(root, "outside")
        os.makedirs(directory)
        os.makedirs(outside)
        write_header(directory, "race16", 100, FRAMES, [("200/mV", "race")])
        inside_file, secret_file = os.path.join(directory, "inside.dat"), os.path.join(outside, "secret.dat")
        write_signals(inside_file, [[k % 50] for k in range(FRAMES)])
        write_signals(secret_file, [[SECRET] for _ in range(FRAMES)])
        link = os.path.join(directory, "race16.dat")
        os.symlink(inside_file, link)
        server = Server(TAVO, directory)
        stop = threading.Event()
        counts = {"inside": 0, "outside": 0, "refused": 0, "other": []}
        lock = threading.Lock()

        def swap():
            # Atomic swaps of the link, between the file inside and the one outside.
            k = 0
            while not stop.is_set():
                k += 1
                staged = os.path.join(directory, f".staged{k % 2}")
                os.symlink(secret_file if k % 2 else inside_file, staged)
                os.replace(staged, link)

        def ask(targets):
            port = server.port
            while not stop.is_set():
                for target in targets:
                    status, body = get(port, target)
                    with lock:
                        if status == 200:
                            reply = json.loads(body)
                            high = max(max(s["high"]) for s in reply["signals"])
                            counts["outside" if high > 1 else "inside"] += 1
                        elif status in (404, 409):
                            counts["refused"] += 1
                        else:
                            counts["other"].append((status, body[:200]))

        data = "/api/records/race16/data?from=0&to=20&width="
        threads = [threading.Thread(target=swap)] + [
            threading.Thread(target=ask, args=([data + "4000", data + "10", data + "2000"],)) for _ in range(3)]
        try:
            for t in threads:
                t.start()
            time.sleep(8)
        finally:
            stop.set()
            for t in threads:
                t.join(30)
            server.stop()
            shutil.rmtree(root, ignore_errors=True)
        self.assertEqual(counts["other"], [])
        self.assertEqual(counts["outside"], 0, counts)
        # The race was run: the file inside was read and swaps were refused.
        self.assertGreater(counts["inside"], 0, counts)
        self.assertGreater(counts["refused"], 0, counts)


def sanitized(pid):
    """Whether the server runs with a sanitizer, whose allocator keeps freed memory."""
    with open(f"/proc/{pid}/maps") as f:
        return any(name in f.read() for name in ("libasan", "libtsan", "libubsan"))


def resident_kb(pid):
    with open(f"/proc/{pid}/status") as f:
        return next(int(line.split()[1]) for line in f if line.startswith("VmRSS:"))


class Load(unittest.TestCase):
    """Clients that hold connections open: idle ones, ones that send a header
    byte at a time, one that sends headers without end, and two kept-alive
    clients taking turns; a normal request is answered throughout."""

    IDLE = SLOW = 100

    @classmethod
    def setUpClass(cls):
        cls.root = tempfile.mkdtemp(prefix="tavo-load-")
        write_header(cls.root, "small", 100, FRAMES, [("200/mV", "small")])
        write_signals(os.path.join(cls.root, "small.dat"), [[k % 50] for k in range(FRAMES)])
        cls.server = Server(TAVO, cls.root)
        cls.host = f"Host: 127.0.0.1:{cls.server.port}\r\n".encode()

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()
        shutil.rmtree(cls.root, ignore_errors=True)

    def connect(self):
        s = socket.create_connection(("127.0.0.1", self.server.port), timeout=30)
        s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        return s

    def timed_requests(self, count, connection=None):
        """Seconds that each of count data requests took, each on a new connection unless one is given."""
        times = []
        for _ in range(count):
            start = time.monotonic()
            if connection is None:
                status, body = get(self.server.port, "/api/records/small/data?from=0&to=20&width=500")
            else:
                connection.request("GET", "/api/records/small/data?from=0&to=20&width=500",
                                   headers={"Host": f"127.0.0.1:{self.server.port}"})
                reply = connection.getresponse()
                status, body = reply.status, reply.read()
            times.append(time.monotonic() - start)
            self.assertEqual(status, 200, body[:200])
        return times

    def assert_prompt(self, times):
        # The answer comes at once, not after another client's turn: a
        # scheduling hiccup of the shared machine is let pass now and then.
        self.assertLess(max(times), 1.0, times)
        self.assertGreaterEqual(sum(t < 0.1 for t in times), len(times) - 2, times)

    def test_held_connections_leave_requests_answered(self):
        pid = self.server.process.pid
        self.timed_requests(3)
        before = resident_kb(pid)
        idle = [self.connect() for _ in range(self.IDLE)]
        slow = [self.connect() for _ in range(self.SLOW)]
        for s in slow:
            s.sendall(b"GET /api/records HTTP/1.1\r\n" + self.host)
        stop = threading.Event()
        sent = {"flood": 0}

        def trickle():
            # A header byte a second on every slow connection, until each is cut off.
            while not stop.is_set():
                for s in list(slow):
                    try:
                        s.send(b"X")
                    except OSError:
                        slow.remove(s)
                        s.close()
                stop.wait(1)

        def flood():
            # Up to 300 MB of headers on one connection, until the server closes it.
            s = self.connect()
            line = b"X-Padding: " + b"a" * 1000 + b"\r\n"
            try:
                s.sendall(b"GET / HTTP/1.1\r\n" + self.host)
                while sent["flood"] < 300 << 20 and not stop.is_set():
                    s.sendall(line * 64)
                    sent["flood"] += len(line) * 64
            except OSError:
                pass
            finally:
                s.close()

        threads = [threading.Thread(target=trickle), threading.Thread(target=flood)]
        for t in threads:
            t.start()
        try:
            self.assert_prompt(self.timed_requests(20))
            # Two kept-alive clients taking turns, as two browsers do.
            a = http.client.HTTPConnection("127.0.0.1", self.server.port, timeout=10)
            b = http.client.HTTPConnection("127.0.0.1", self.server.port, timeout=10)
            turns = []
            for _ in range(10):
                turns += self.timed_requests(1, a) + self.timed_requests(1, b)
            a.close()
            b.close()
            self.assert_prompt(turns)
            # Headers without end are refused within their bound, not held.
            threads[1].join(30)
            self.assertLess(sent["flood"], 300 << 20)
            self.assertLess(resident_kb(pid) - before, 64 << 10)
            # The slow connections are cut off by the deadline on a request's
            # headers, and the idle ones once idle for a few seconds.
            deadline = time.monotonic() + 20
            while slow and time.monotonic() < deadline:
                time.sleep(0.5)
            self.assertEqual(len(slow), 0, "slow connections still open")
            for s in idle:
                s.settimeout(max(0.1, deadline - time.monotonic()))
                self.assertEqual(s.recv(1), b"")
            self.assert_prompt(self.timed_requests(5))
        finally:
            stop.set()
            for t in threads:
                t.join(30)
            for s in idle + slow:
                s.close()



class Caches(unittest.TestCase):
    def test_many_annotation_files_keep_memory_bounded(self):
        # 40 Holter-like records of 160,000 beats each: listed, opened and
        # their annotations read whole, one after another.
        root = tempfile.mkdtemp(prefix="tavo-caches-")
        beats_each, records = 160000, 40
        frames = beats_each * 80
        write_signals(os.path.join(root, "shared.dat"), [[0]] * 1000)
        beats = annotation_bytes([(k * 80, 5 if k % 40 == 0 else 1) for k in range(beats_each)])
        for n in range(records):
            write_header(root, f"h{n:02}", 100, frames, [("200/mV", "ECG")], file_name="shared.dat")
            with open(os.path.join(root, f"h{n:02}.atr"), "wb") as f:
                f.write(beats)
        server = Server(TAVO, root)
        try:
            port, pid = server.port, server.process.pid
            get(port, "/api/records/h00/header")
            before = resident_kb(pid)
            status, body = get(port, "/api/records", timeout=60)
            self.assertEqual(status, 200)
            listed = json.loads(body)["records"]
            self.assertEqual([r["annotations"] for r in listed], [beats_each] * records)
            for n in range(records):
                status, body = get(port, f"/api/records/h{n:02}/annotations?from=0&to={frames / 100}&width=1000", timeout=60)
                self.assertEqual(status, 200)
                self.assertEqual(json.loads(body)["total"], beats_each)
            # Each record's annotations take some 4 MB kept, all of them
            # 150 MB: the cache keeps 64 MB.
            if not sanitized(pid):
                self.assertLess(resident_kb(pid) - before, 100 << 10)
        finally:
            server.stop()
            shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    TAVO = sys.argv[1]
    unittest.main(argv=[sys.argv[0], "-v"] + sys.argv[2:])
