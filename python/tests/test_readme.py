"""The tutorial in python/README.md runs as written, on the demo's records."""
import os
import re
import subprocess

import tutorial

README = os.path.join(os.path.dirname(__file__), "..", "README.md")


def test_tutorial_code_blocks_run(tmp_path, monkeypatch):
    cli = tutorial.demo_writer()
    subprocess.run([cli, "demo", str(tmp_path / "tavo-demo")], check=True, capture_output=True)
    with open(README) as file:
        blocks = re.findall(r"```python\n(.*?)```", file.read(), re.S)
    assert len(blocks) >= 5
    monkeypatch.chdir(tmp_path)
    namespace = {}
    for block in blocks:
        exec(compile(block, README, "exec"), namespace)
    assert os.path.getsize(tmp_path / "tutorial" / "clean.png") > 10000
    assert all(os.path.isfile(tmp_path / "tutorial" / f"em{snr:02d}.hea") for snr in (12, 6, 0))
    assert namespace["edf"].endswith("edfdemo.hea")
