"""Annotations: the structured array, the iterator, the process-wide stream."""
import numpy as np
import pytest

import records
import tavo

WRITTEN = [(18, 1), (318, 5, 3, 1, 5, b"abc"), (330, 1, 0, 1, 5), (100330, 2, 0, 0, 5, b"x" * 31), (100331, 0)]


@pytest.fixture
def annotated(tmp_path):
    path = records.write_record(tmp_path, "rec", records.ecg_like(1000, 2))
    records.write_annotations(tmp_path / "rec.atr", WRITTEN)
    return path


def expected(items):
    return np.array([records.full_annotation(item) for item in items], dtype=tavo.ANNOTATION_DTYPE)


def test_structured_array_holds_every_field(annotated):
    with tavo.Record(annotated) as record:
        assert record.annotation_file.endswith("rec.atr")
        got = record.annotations()
        assert got.dtype == tavo.ANNOTATION_DTYPE
        np.testing.assert_array_equal(got, expected(WRITTEN))
        # Loaded afresh each time: channel and number do not carry over.
        np.testing.assert_array_equal(record.annotations(), got)


def test_iterator_gives_the_same_records(annotated):
    with tavo.Record(annotated) as record:
        items = list(record.iter_annotations())
        assert items == [tavo.Annotation(*row) for row in expected(WRITTEN).tolist()]
        assert items[1].aux == b"abc" and items[1].channel == 1


def test_iterator_raises_once_its_record_is_closed(annotated):
    record = tavo.Record(annotated)
    items = record.iter_annotations()
    assert next(items) == records.full_annotation(WRITTEN[0])
    record.close()
    with pytest.raises(ValueError, match="closed"):
        next(items)


def test_many_annotations_across_blocks(tmp_path):
    # More annotations than one library call delivers, with skips and texts.
    count = 70001
    rng = np.random.default_rng(3)
    times = np.cumsum(rng.integers(1, 2000, count))
    written = [(int(t), int(c), 0, 0, i % 7, b"t%d" % i if i % 1000 == 0 else b"")
               for i, (t, c) in enumerate(zip(times, rng.integers(1, 40, count)))]
    path = records.write_record(tmp_path, "big", records.ecg_like(100, 1))
    records.write_annotations(tmp_path / "big.atr", written)
    with tavo.Record(path) as record:
        np.testing.assert_array_equal(record.annotations(), expected(written))
        assert list(record.iter_annotations()) == [tavo.Annotation(*row) for row in expected(written).tolist()]


def test_interleaved_iterators_each_get_their_own(tmp_path, monkeypatch):
    # Two records' iterators, and a whole read of a third between their
    # items, each through a handle of its own.
    monkeypatch.setattr("tavo._record._ANNOTATION_BLOCK", 3)
    lists = []
    for i, name in enumerate(["a", "b", "c"]):
        records.write_record(tmp_path, name, records.ecg_like(100, 1))
        lists.append([(10 * k + i, 1 + i, 0, k % 4, k % 3) for k in range(1, 11)])
        records.write_annotations(tmp_path / f"{name}.atr", lists[-1])
    with tavo.Record(tmp_path / "a") as a, tavo.Record(tmp_path / "b") as b, tavo.Record(tmp_path / "c") as c:
        ia, ib, again = a.iter_annotations(), b.iter_annotations(), a.iter_annotations()
        got_a, got_b = [], []
        for _ in range(10):
            got_a.append(next(ia))
            got_b.append(next(ib))
            np.testing.assert_array_equal(c.annotations(), expected(lists[2]))
        assert next(ia, None) is None and next(ib, None) is None
        assert list(again) == got_a
    assert got_a == [tavo.Annotation(*row) for row in expected(lists[0]).tolist()]
    assert got_b == [tavo.Annotation(*row) for row in expected(lists[1]).tolist()]


def test_iterators_close_their_files(annotated):
    before = records.open_descriptors()
    with tavo.Record(annotated) as record:
        opened = records.open_descriptors()
        items = record.iter_annotations()
        next(items)
        assert len(records.open_descriptors()) == len(opened) + 1
        items.close()
        assert records.open_descriptors() == opened
        record.annotations()
        assert records.open_descriptors() == opened
    assert records.open_descriptors() == before


def test_record_without_annotation_file(tmp_path):
    path = records.write_record(tmp_path, "rec", records.ecg_like(100, 1))
    with tavo.Record(path) as record:
        assert record.annotation_file is None
        assert len(record.annotations()) == 0
        assert list(record.iter_annotations()) == []


def test_annotation_file_follows_the_headers_record_name(tmp_path):
    path = records.write_record(tmp_path, "file", records.ecg_like(100, 1), header_name="named")
    records.write_annotations(tmp_path / "named.atr", [(5, 1)])
    with tavo.Record(path) as record:
        assert record.name == "named"
        assert record.annotations()["time"].tolist() == [5]


# An annotation is delivered once the words after it are read: one cut
# inside its skip or text is lost with it.
@pytest.mark.parametrize("data, whole", [
    (records.annotation_bytes([(18, 1), (30, 1)], end=False), [18]),  # no end word
    (records.annotation_bytes([(18, 1)], end=False) + bytes([0x00, 0xEC, 0x01]), []),  # inside a skip
    (records.annotation_bytes([(18, 1)], end=False) + bytes([0x09, 0xFC, 0x41, 0x41]), []),  # inside a text
])
def test_truncated_files_raise_after_the_whole_annotations(annotated, tmp_path, data, whole):
    (tmp_path / "rec.atr").write_bytes(data)
    with tavo.Record(annotated) as record:
        with pytest.raises(tavo.InvalidRecord, match="rec.atr: ends inside an annotation"):
            record.annotations()
        items = []
        with pytest.raises(tavo.InvalidRecord, match="ends inside"):
            for item in record.iter_annotations():
                items.append(item.time)
        assert items == whole


def test_empty_annotation_file_raises(annotated, tmp_path):
    (tmp_path / "rec.atr").write_bytes(b"")
    with tavo.Record(annotated) as record:
        with pytest.raises(tavo.InvalidRecord, match="rec.atr"):
            record.annotations()
