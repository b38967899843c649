#!/usr/bin/env python3
"""The record files the tests write and decode: what is written reads back,
from any frame, and the packed bytes are the formats' own."""
import os
import shutil
import tempfile
import unittest

import record_files


class RecordFiles(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp()

    def tearDown(self):
        shutil.rmtree(self.dir)

    def test_signals_read_back_from_every_frame(self):
        # Odd and even numbers of samples, so that a frame of format 212
        # starts in the middle of a pair; the last count runs past the end.
        for signals, frames in ((1, 7), (2, 6), (3, 5), (3, 0)):
            written = [[(97 * k + 31 * s) % 4096 - 2048 for s in range(signals)] for k in range(frames)]
            for fmt in (16, 212):
                path = record_files.write_signals(os.path.join(self.dir, "s.dat"), written, fmt)
                whole = record_files.read_frames(path, fmt, signals)
                # The 0 that pads an odd last pair reads as one more frame of one signal.
                padded = fmt == 212 and signals * frames % 2
                self.assertEqual(whole, written + ([[0]] if padded and signals == 1 else []), (signals, fmt))
                for first in range(frames + 1):
                    for count in (0, 1, 2, frames + 1):
                        self.assertEqual(record_files.read_frames(path, fmt, signals, first, count),
                                         whole[first:first + count], (signals, fmt, first, count))

    def test_packed_bytes(self):
        # Format 212: 0x123 and 0xABC (-1348) share the middle byte, high nibbles.
        self.assertEqual(record_files.signal_bytes([[0x123, -1348], [-1]], 212), bytes.fromhex("23 a1 bc ff 0f 00"))
        self.assertEqual(record_files.signal_bytes([[1, -2]]), bytes.fromhex("0100 feff"))

    def test_annotations_read_back_across_skips_and_texts(self):
        # Steps beyond 10 bits, one back in time, texts of odd and even length.
        written = [(5, 1), (2000, 5, 2), (1990, 1, 0, 3, 4, b"abc"), (100000, 22, 0, 0, 0, "ab"), (100001, 1)]
        path = record_files.write_annotations(os.path.join(self.dir, "a.atr"), written)
        self.assertEqual(record_files.read_annotations(path), [item[:2] for item in written])
        with open(path, "rb") as f:
            self.assertEqual(f.read()[-2:], b"\0\0")
        self.assertEqual(record_files.annotation_bytes([(1024, 1)], end=False), bytes.fromhex("00ec 0000 0004 0004"))

    def test_header_and_edf(self):
        path = record_files.write_record(self.dir, "r", [[1, 2, 3]] * 4, 250, 212, gains=[200, 12.5],
                                         baselines=[5, -3], units=["mV", ""], descriptions=["I", "II"],
                                         samples_per_frame=[2, 1], declared=9, record_name="q", extra=" 9:15:00")
        with open(path) as f:
            self.assertEqual(f.read(), "q 2 250 9 9:15:00\nr.dat 212x2 200(5)/mV 12 0 0 0 0 I\n"
                                       "r.dat 212 12.5(-3) 12 0 0 0 0 II\n")
        signal = dict(label="ECG", dimension="mV", physical_min=-10, physical_max=10, digital_min=-2048,
                      digital_max=2047, samples=2, data=[[1, -1], [2, -2]])
        edf = record_files.edf_bytes([signal], 2, declared=-1)
        self.assertEqual((len(edf), edf[184:192], edf[236:244], edf[512:]),
                         (520, b"512     ", b"-1      ", bytes.fromhex("0100 ffff 0200 feff")))


if __name__ == "__main__":
    unittest.main()
