"""Run names, output record names and the manifest file of batches."""
import json
import math

import pytest

from tavo.batch import manifest, naming


def test_run_names_sort_by_records_then_ratio_and_never_collide():
    ratios = [0, 6, 12, 1.5, 100, -6, -0.5]
    names = [naming.run_name("100", "em", r) for r in ratios]
    assert len(set(names)) == len(names)
    assert sorted(names) == [
        "100_em_m000.5",
        "100_em_m006",
        "100_em_p000",
        "100_em_p001.5",
        "100_em_p006",
        "100_em_p012",
        "100_em_p100",
    ]
    # Underscores in record names cannot make two runs share a name.
    assert naming.run_name("a_b", "c", 6) != naming.run_name("a", "b_c", 6)
    assert naming.run_name("a.b", "c", 6) == "a%2Eb_c_p006"
    # Names keep every digit of the ratio.
    assert naming.run_name("r", "n", 1.25) != naming.run_name("r", "n", 1.2)
    assert naming.run_name("r", "n", 1e-7) == "r_n_p000.0000001"


@pytest.mark.parametrize("value", [math.nan, math.inf, -math.inf, "nan", "six", None, True, 1e40])
def test_ratios_that_are_not_finite_numbers_are_refused(value):
    with pytest.raises(ValueError):
        naming.check_ratio(value)


def test_negative_zero_is_zero():
    assert naming.ratio_token(naming.check_ratio(-0.0)) == "p000"
    assert naming.check_ratio("-6") == -6.0


@pytest.mark.parametrize(
    "stem, name",
    [
        ("100", "100"),
        ("rec_01-a", "rec_01-a"),
        ("fifteen_chars_x", "fifteen_chars_x"),
    ],
)
def test_usable_record_names_are_kept(stem, name):
    assert naming.output_record_name(stem) == name


def test_other_names_are_shortened_apart():
    long_a = naming.output_record_name("recording_2023_01")
    long_b = naming.output_record_name("recording_2023_02")
    dotted = naming.output_record_name("a.b")
    spaced = naming.output_record_name("my file")
    for name in (long_a, long_b, dotted, spaced):
        assert len(name) <= 15 and all(c.isalnum() or c in "_-" for c in name), name
    assert long_a != long_b and long_a.startswith("recordin-")
    assert spaced.startswith("my_file-")


def test_manifest_keeps_the_last_line_of_each_run_and_survives_a_cut_line(tmp_path):
    path = tmp_path / manifest.MANIFEST
    path.write_text(json.dumps({"run": "b", "n": 1}) + "\n" + '{"run": "a", "n"')
    appender = manifest.Appender(str(tmp_path))
    appender.append({"run": "a", "n": 2})
    appender.append({"run": "b", "n": 3})
    appender.close()
    assert manifest.load(str(tmp_path)) == {"a": {"run": "a", "n": 2}, "b": {"run": "b", "n": 3}}
    manifest.compact(str(tmp_path))
    assert [json.loads(line) for line in path.read_text().splitlines()] == [{"run": "a", "n": 2}, {"run": "b", "n": 3}]
