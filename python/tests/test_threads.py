"""Threads: records read at once, and the process-wide annotation stream
taken in turns."""
import threading

import numpy as np

import records
import tavo


def test_threads_read_their_own_records(tmp_path):
    expected = {}
    for k in range(4):
        samples = records.ecg_like(20000, 2, seed=k)
        path = records.write_record(tmp_path, f"r{k}", samples, fmt=212 if k % 2 else 16)
        items = [(100 * (i + 1) + k, 1 + k, 0, k, i % 5) for i in range(300)]
        records.write_annotations(tmp_path / f"r{k}.atr", items)
        expected[path] = (samples, np.array([records.full_annotation(i) for i in items], tavo.ANNOTATION_DTYPE))
    failures = []

    def work(path):
        samples, annotations = expected[path]
        with tavo.Record(path) as record:
            for _ in range(15):
                record.seek(frame=0)
                if not np.array_equal(record.read(raw=True), samples):
                    failures.append(f"{path}: frames")
                if not np.array_equal(record.annotations(), annotations):
                    failures.append(f"{path}: annotations")
                if [a.time for a in record.iter_annotations()] != annotations["time"].tolist():
                    failures.append(f"{path}: iterated annotations")

    threads = [threading.Thread(target=work, args=(path,)) for path in expected for _ in range(2)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert failures == []
