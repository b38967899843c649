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
import sys
import tempfile
import threading
import time
import unittest

from records import Server, write_16, write_header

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
        write_header(directory, "race16", 100, FRAMES, [("200/mV", "race", 16)])
        inside_file, secret_file = os.path.join(directory, "inside.dat"), os.path.join(outside, "secret.dat")
        write_16(inside_file, [[k % 50] for k in range(FRAMES)])
        write_16(secret_file, [[SECRET] for _ in range(FRAMES)])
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


if __name__ == "__main__":
    TAVO = sys.argv[1]
    unittest.main(argv=[sys.argv[0], "-v"] + sys.argv[2:])
