#!/usr/bin/env python3
"""Runs one pytest file as one CTest test, whose status tells what ran.

    pytest-ctest.py PYTHON FILE [PYTEST-ARGUMENT...]

Exits with pytest's status when a case ran, and with 77 (the test's
SKIP_RETURN_CODE) when nothing ran: every case skipped, or none collected
(pytest's 5, also what a module skipped whole gives). Before a skip it
prints "SKIPPED: " and the reasons pytest gave, which the test summary
shows. Errors and failures are never a skip.
"""
import os
import re
import subprocess
import sys

SKIPPED = 77
NO_TESTS_COLLECTED = 5
# pytest -rs: "SKIPPED [2] tests/test_x.py:12: reason"
SKIP_LINE = re.compile(r"^SKIPPED \[\d+\] [^:]+(?::\d+)?: (.*)$", re.M)
# The last line: "3 passed, 2 skipped in 0.1s"
COUNTS = re.compile(r"(\d+) (passed|failed|skipped|error|errors|xfailed|xpassed)\b")


def main(argv):
    if len(argv) < 3:
        sys.exit(__doc__)
    python, test_file, extra = argv[1], argv[2], argv[3:]
    result = subprocess.run([python, "-m", "pytest", "-q", "-rs", "-p", "no:cacheprovider", *extra, test_file],
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    sys.stdout.write(result.stdout)
    lines = result.stdout.strip().splitlines()
    counts = {kind: int(n) for n, kind in COUNTS.findall(lines[-1])} if lines else {}
    reasons = list(dict.fromkeys(SKIP_LINE.findall(result.stdout)))
    ran = any(counts.get(kind) for kind in ("passed", "failed", "error", "errors", "xfailed", "xpassed"))
    if result.returncode == NO_TESTS_COLLECTED or (result.returncode == 0 and not ran and counts.get("skipped")):
        print("SKIPPED: " + ("; ".join(reasons) or f"{os.path.basename(test_file)} collected no test"))
        return SKIPPED
    return result.returncode


if __name__ == "__main__":
    sys.exit(main(sys.argv))
