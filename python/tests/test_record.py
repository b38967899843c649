"""Records: header fields, reading frames, positioning, blocks, bad input."""
import copy
import errno
import os
import re
import warnings

import numpy as np
import pytest

import records
import tavo


@pytest.fixture
def rec212(tmp_path):
    samples = records.ecg_like(3 * 360 + 17, 2)
    path = records.write_record(tmp_path, "r7", samples, fmt=212, gains=[200, 12.5], baselines=[5, -3],
                                units=["mV", "uV"], descriptions=["Lead II with a long text", "V5"],
                                extra=" 9:15:00 01/02/2003")
    return path, samples


def physical(samples, gains, baselines):
    return (np.asarray(samples) - baselines) / np.asarray(gains, dtype=float)


def test_header_fields_and_full_texts(rec212):
    path, samples = rec212
    with tavo.Record(path) as record:
        assert (record.name, record.frequency, record.frames) == ("r7", 360, len(samples))
        assert record.duration == pytest.approx(len(samples) / 360)
        assert (record.base_time, record.base_date) == ("9:15:00", "01/02/2003")
        first, second = record.signals
        assert (first.file_name, first.format, first.gain, first.baseline, first.adc_resolution) == \
            ("r7.dat", 212, 200.0, 5, 12)
        assert (first.units, first.description) == ("mV", "Lead II with a long text")
        assert (second.units, second.description, second.gain, second.baseline) == ("uV", "V5", 12.5, -3)
        assert record.signal_file == os.path.join(os.path.dirname(path), "r7.dat")
        assert record.annotation_file is None


@pytest.mark.parametrize("given", ["r7", "r7.hea", "r7.dat", "r7.atr"])
def test_record_named_by_any_of_its_files(rec212, given):
    path, _ = rec212
    with tavo.Record(os.path.join(os.path.dirname(path), given)) as record:
        assert record.path == path


@pytest.mark.parametrize("fmt", [16, 212])
def test_read_physical_and_raw(tmp_path, fmt):
    samples = records.ecg_like(5000, 3)
    gains, baselines = [200, 400, 7.5], [0, 12, -40]
    path = records.write_record(tmp_path, "rec", samples, fmt=fmt, gains=gains, baselines=baselines)
    values = tavo.read(path)
    assert values.dtype == np.float64 and values.shape == (5000, 3)
    np.testing.assert_allclose(values, physical(samples, gains, baselines), rtol=0, atol=1e-12)
    raw = tavo.read(path, raw=True)
    assert raw.dtype == np.int32
    np.testing.assert_array_equal(raw, samples)


def test_two_samples_a_frame(tmp_path):
    # Signal 0 has two samples a frame: physical values are their mean; raw
    # values are every sample as the file holds it, and read_signals gives
    # each signal at its own rate.
    frames = np.array([[-3, 0, 10], [5, 6, -1], [-7, -8, 2]])
    path = records.write_record(tmp_path, "rec", frames, samples_per_frame=[2, 1], gains=[200, 200])
    values = tavo.read(path)
    np.testing.assert_allclose(values, [[-0.0075, 0.05], [0.0275, -0.005], [-0.0375, 0.01]], atol=1e-15)
    np.testing.assert_array_equal(tavo.read(path, raw=True), frames)
    with tavo.Record(path) as record:
        first, second = record.read_signals(raw=True)
        np.testing.assert_array_equal(first, [-3, 0, 5, 6, -7, -8])
        np.testing.assert_array_equal(second, [10, -1, 2])
        first, second = record.read_signals(2, start=1)
        np.testing.assert_allclose(first, np.array([5, 6, -7, -8]) / 200, rtol=0, atol=1e-15)
        np.testing.assert_allclose(second, np.array([-1, 2]) / 200, rtol=0, atol=1e-15)
        assert record.tell() == 3


def test_requests_beyond_the_data_give_short_arrays(tmp_path):
    samples = records.ecg_like(1000, 2)
    # The header declares more frames than the file holds; the last frame is cut.
    path = records.write_record(tmp_path, "rec", samples, frames=5000)
    with open(os.path.join(tmp_path, "rec.dat"), "r+b") as file:
        file.truncate(999 * 4 + 2)
    short = re.escape(f"{os.path.join(tmp_path, 'rec.dat')}: holds 999 frames, fewer than the 5000 that the header "
                      "declares; the read stops at frame 999")
    with tavo.Record(path) as record:
        with pytest.warns(UserWarning, match=short):
            assert len(record.read(10**9)) == 999
        with pytest.warns(UserWarning, match=short):
            assert len(record.read(5)) == 0
        record.seek(frame=990)
        with pytest.warns(UserWarning, match=short):
            np.testing.assert_array_equal(record.read(-1, raw=True), samples[990:999])
        with warnings.catch_warnings():
            warnings.simplefilter("error")
            assert record.read(0).shape == (0, 2)
            assert len(record.read(999, start=0)) == 999  # all there is, and no more asked for
            # A record whose file holds what it declares: a request beyond it is no shortfall.
            full = records.write_record(tmp_path, "full", samples)
            assert len(tavo.read(full, frames=10**9)) == 1000
    with pytest.warns(UserWarning, match=short):
        assert len(tavo.read(path)) == 999


def test_out_start_and_positions(rec212):
    path, samples = rec212
    with tavo.Record(path) as record:
        out = np.full((120, 2), 99, np.int32)
        got = record.read(start=1000, raw=True, out=out)
        assert got.base is out or got is out
        np.testing.assert_array_equal(out[:len(samples) - 1000], samples[1000:])
        assert len(got) == len(samples) - 1000 and (out[len(got):] == 99).all()
        assert record.tell() == len(samples)
        buffer = np.empty((10, 2))
        assert len(record.read(4, start=3, out=buffer)) == 4
        np.testing.assert_allclose(buffer[:4], physical(samples[3:7], [200, 12.5], [5, -3]))


@pytest.mark.parametrize("args, how, frame", [((), {"seconds": 2}, 720), ((), {"seconds": 1.5}, 540),
                                              ((), {"frame": 721}, 721), ((), {"frame": 0}, 0),
                                              ((), {"seconds": 0.0}, 0), ((100,), {}, 100), ((3,), {}, 3)])
def test_seek(rec212, args, how, frame):
    # A position given without a name is a frame, as in read(start=...).
    # Format 212 with two signals: an odd frame starts inside nothing, every
    # frame is one pair; one signal would leave a sample pending (below).
    path, samples = rec212
    with tavo.Record(path) as record:
        record.read(100)
        assert record.seek(*args, **how) == frame
        assert record.tell() == frame
        np.testing.assert_array_equal(record.read(30, raw=True), samples[frame:frame + 30])


def test_seek_to_an_odd_sample_of_one_signal_format_212(tmp_path):
    samples = records.ecg_like(2000, 1)
    path = records.write_record(tmp_path, "one", samples, fmt=212)
    with tavo.Record(path) as record:
        for frame in (361, 0, 1999, 723):
            record.seek(frame=frame)
            np.testing.assert_array_equal(record.read(5, raw=True), samples[frame:frame + 5])


def test_blocks_with_overlap(rec212):
    path, samples = rec212
    with tavo.Record(path) as record:
        blocks = list(record.blocks(400, overlap=100, raw=True))
        assert [len(b) for b in blocks] == [400, 400, 400, 197]
        for i, block in enumerate(blocks):
            np.testing.assert_array_equal(block, samples[300 * i:300 * i + 400])
        record.seek(frame=0)
        assert [len(b) for b in record.blocks(500, frames=900)] == [500, 400]
        record.seek(frame=0)
        joined = np.concatenate(list(record.blocks(256)))
        np.testing.assert_allclose(joined, physical(samples, [200, 12.5], [5, -3]))


def test_closed_record_raises_value_error(rec212):
    path, _ = rec212
    record = tavo.Record(path)
    record.close()
    record.close()  # twice is fine
    assert record.closed
    for use in (record.read, record.tell, lambda: record.seek(frame=0), record.annotations,
                record.iter_annotations, record.amplitudes, lambda: record.blocks(10)):
        with pytest.raises(ValueError, match="closed"):
            use()
    with pytest.raises(ValueError, match="closed"):
        with record:
            pass


def test_read_ends_at_the_declared_length(tmp_path):
    # The signal file holds 1000 frames, the header declares 600: every read
    # ends at 600, where tell() names a frame that seek() takes.
    samples = records.ecg_like(1000, 2)
    path = records.write_record(tmp_path, "rec", samples, frames=600)
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        assert len(tavo.read(path)) == 600
        with tavo.Record(path) as record:
            np.testing.assert_array_equal(record.read(10**6, start=590, raw=True), samples[590:600])
            assert record.tell() == 600 and record.seek(record.tell()) == 600
            assert len(record.read(5)) == 0 and len(record.read(out=np.empty((8, 2)))) == 0
            assert [len(b) for b in record.blocks(250, frames=-1)] == []
            record.seek(0)
            assert [len(b) for b in record.blocks(250)] == [250, 250, 100]


@pytest.mark.parametrize("how", [copy.copy, copy.deepcopy])
def test_copies_have_a_header_of_their_own(rec212, how):
    path, samples = rec212
    record = tavo.Record(path)
    record.read(100)
    twin = how(record)
    assert twin is not record and twin._header is not record._header and twin.tell() == 100
    record.read(500)
    record.close()
    assert not twin.closed
    np.testing.assert_array_equal(twin.read(50, raw=True), samples[100:150])
    assert twin.tell() == 150
    twin.close()
    with pytest.raises(ValueError, match="closed"):
        how(record)


def test_errors_are_the_built_in_kinds(tmp_path, rec212):
    with pytest.raises(FileNotFoundError) as caught:
        tavo.Record(tmp_path / "missing")
    assert isinstance(caught.value, OSError) and isinstance(caught.value, tavo.RecordNotFound)
    assert caught.value.errno == errno.ENOENT and caught.value.filename == str(tmp_path / "missing.hea")
    assert str(caught.value) == f"{tmp_path / 'missing.hea'}: no such header file"
    (tmp_path / "bad.hea").write_text("bad 1 360 10\nbad.dat 80\n")
    (tmp_path / "bad.dat").write_bytes(b"\0" * 20)
    with pytest.raises(ValueError) as caught:
        tavo.Record(tmp_path / "bad")
    assert isinstance(caught.value, tavo.InvalidRecord)
    assert issubclass(tavo.ConversionFailed, RuntimeError) and issubclass(tavo.StressTestFailed, RuntimeError)
    assert issubclass(tavo.TavoWarning, UserWarning)


def test_paths_longer_than_259_bytes(tmp_path):
    deep = tmp_path.joinpath(*["d" * 60] * 5)
    deep.mkdir(parents=True)
    samples = records.ecg_like(400, 2)
    path = records.write_record(deep, "rec", samples)
    assert len(os.fsencode(path)) > 300
    np.testing.assert_array_equal(tavo.read(path, raw=True), samples)


def test_context_manager_closes(rec212):
    path, _ = rec212
    with tavo.Record(path) as record:
        pass
    assert record.closed


@pytest.mark.parametrize("call, error, message", [
    (lambda r: r.read("10"), TypeError, "frames must be an integer"),
    (lambda r: r.read(2.5), TypeError, "frames must be an integer"),
    (lambda r: r.read(-2), ValueError, "frames must be -1"),
    (lambda r: r.read(start=-1), ValueError, "outside the record"),
    (lambda r: r.read(out=np.empty((3, 3))), ValueError, "shape"),
    (lambda r: r.read(out=np.empty((3, 2), np.float32)), ValueError, "float64"),
    (lambda r: r.read(raw=True, out=np.empty((3, 2))), ValueError, "int32"),
    (lambda r: r.read(5, out=np.empty((3, 2))), ValueError, "holds 3 frames"),
    (lambda r: r.read(out=np.empty((2, 3)).T), ValueError, "C-contiguous"),
    (lambda r: r.read(out=[[0, 0]]), TypeError, "NumPy array"),
    (lambda r: r.seek(), TypeError, "one of them"),
    (lambda r: r.seek(seconds=1, frame=2), TypeError, "one of them"),
    (lambda r: r.seek(1.5), TypeError, "frame must be an integer"),
    (lambda r: r.seek(seconds="1"), TypeError, "number"),
    (lambda r: r.seek(seconds=float("nan")), ValueError, "outside"),
    (lambda r: r.seek(seconds=-0.5), ValueError, "outside"),
    (lambda r: r.seek(seconds=4), ValueError, "outside"),
    (lambda r: r.seek(frame=1.0), TypeError, "frame must be an integer"),
    (lambda r: r.seek(frame=r.frames + 1), ValueError, "outside"),
    (lambda r: r.blocks(0), ValueError, "blocksize"),
    (lambda r: r.blocks(10, overlap=10), ValueError, "overlap"),
    (lambda r: r.blocks("10"), TypeError, "blocksize"),
])
def test_wrong_arguments_raise_before_reading(rec212, call, error, message):
    path, samples = rec212
    with tavo.Record(path) as record:
        record.seek(frame=7)
        with pytest.raises(error, match=message):
            call(record)
        assert record.tell() == 7
        np.testing.assert_array_equal(record.read(2, raw=True), samples[7:9])


BAD_HEADERS = [
    ("r7 2 360\n", tavo.InvalidRecord, "not a header file"),
    ("", tavo.InvalidRecord, "not a header file"),
    ("r7 0 360 100\n", tavo.InvalidRecord, "no signal"),
    ("r7 1 360 100\nr7.edf 16\n", tavo.InvalidRecord, "no signal"),
    ("r7 1 360 100\nr7.dat 80\n", tavo.InvalidRecord, "format 80"),
    ("r7 1 0 100\nr7.dat 16\n", tavo.InvalidRecord, "frequency"),
    ("r7 1 360 100\nmissing.dat 16\n", tavo.RecordNotFound, "no such signal file"),
]


@pytest.mark.parametrize("text, error, message", BAD_HEADERS)
def test_bad_records_raise_naming_the_file(tmp_path, text, error, message):
    (tmp_path / "r7.hea").write_text(text)
    (tmp_path / "r7.dat").write_bytes(b"\0" * 400)
    with pytest.raises(error, match=message) as caught:
        tavo.Record(tmp_path / "r7")
    assert caught.value.path.startswith(str(tmp_path))
    assert isinstance(caught.value, tavo.TavoError)


@pytest.mark.parametrize("path, error", [("", ValueError), ("dir/", ValueError), ("a\0b", ValueError),
                                         (5, TypeError), ("no/such/record", tavo.RecordNotFound)])
def test_bad_paths(path, error):
    with pytest.raises(error):
        tavo.Record(path)


def test_unreadable_signal_file_is_invalid(tmp_path):
    samples = records.ecg_like(100, 1)
    records.write_record(tmp_path, "rec", samples)
    os.remove(tmp_path / "rec.dat")
    os.mkdir(tmp_path / "rec.dat")  # a directory where the signal file should be
    with pytest.raises(tavo.TavoError, match="rec.dat"):
        tavo.Record(tmp_path / "rec")


def test_header_texts_are_the_whole_lines(tmp_path):
    # A comment, a rejected line (no ".dat"), a long description, no units
    # (mV, the default gain's unit), and a line longer than the library
    # reads at once, whose description is kept whole.
    text = ("rec 3 250 10\n# a comment\nrec.edf 16 100/mV\nrec.dat 16 100/mV 12 0 0 0 0 Lead II with a long text \n"
            "rec.dat 16 100 12 0 0 0 0\nrec.dat 16 50/degrees_Celsius 12 0 0 0 0 " + "x" * 300 + "\n")
    (tmp_path / "rec.hea").write_text(text)
    (tmp_path / "rec.dat").write_bytes(b"\0" * 60)
    with tavo.Record(tmp_path / "rec") as record:
        assert [(s.units, s.description) for s in record.signals] == [
            ("mV", "Lead II with a long text"), ("mV", ""), ("degrees_Celsius", "x" * 300)]


def test_seek_past_the_data_stops_at_its_end(tmp_path, monkeypatch):
    # Frames within the second are read and dropped, a block at a time.
    monkeypatch.setattr("tavo._record._READ_BLOCK", 7)
    samples = records.ecg_like(500, 2)
    path = records.write_record(tmp_path, "rec", samples, frequency=1000, frames=1000)
    with tavo.Record(path) as record:
        assert record.seek(frame=123) == 123
        np.testing.assert_array_equal(record.read(3, raw=True), samples[123:126])
        assert record.seek(frame=800) == 500
        assert len(record.read()) == 0
