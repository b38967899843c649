"""What the tutorial in python/README.md needs beside the package: the
command-line host, which writes the demo's records, and matplotlib."""
import os

import pytest


def demo_writer():
    """The command-line host's path; skips (fails under CI) without it or matplotlib."""
    cli = os.environ.get("TAVO_CLI")
    if not cli or not os.path.isfile(cli):
        pytest.skip("the command-line host that writes the demo's records is not built")
    try:
        import matplotlib  # noqa: F401
    except ImportError:
        if os.environ.get("CI"):
            pytest.fail("matplotlib is missing (python3-matplotlib; CI installs it)")
        pytest.skip("matplotlib is not installed (python3-matplotlib)")
    return cli
