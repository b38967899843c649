#!/usr/bin/env python3
"""One line per test leg: passed, failed and skipped, with the reasons for skips.

    test-summary.py LEG=RESULTS ...

RESULTS is the JUnit file that ctest wrote for the leg (--output-junit), or
"skipped:REASON" for a leg that did not run. What the leg's configuration
left out for want of a dependency (left-out.txt beside the JUnit file) is
listed under its line. Exits 1 when a leg failed or left no results.
"""
import collections
import os
import re
import sys
import xml.etree.ElementTree as ET


def skip_reason(case):
    """The reason a test gives for skipping: GoogleTest's message after
    "Skipped", a line "SKIPPED: reason" (a script that exits with its
    SKIP_RETURN_CODE prints one), unittest's skipped '...'; else what ctest
    says, which is no reason."""
    out = case.findtext("system-out") or ""
    lines = out.splitlines()
    for i, line in enumerate(lines):
        if line.endswith(": Skipped") and i + 1 < len(lines) and lines[i + 1].strip():
            return lines[i + 1].strip()
    said = [line[len("SKIPPED: "):].strip() for line in lines if line.startswith("SKIPPED: ")]
    if said and said[-1]:
        return said[-1]
    match = re.search(r"skipped '(.*)'", out)
    if match:
        return match.group(1)
    return "no reason given"


def left_out(results):
    """What the leg's configuration left out, from left-out.txt beside its JUnit file."""
    path = os.path.join(os.path.dirname(results), "left-out.txt")
    if not os.path.isfile(path):
        return []
    with open(path, encoding="utf-8") as f:
        return [line.strip() for line in f if line.strip()]


def summarize(leg, results):
    if results.startswith("skipped:"):
        return f"{leg:<10} skipped: {results[len('skipped:'):]}", True
    if not os.path.isfile(results):
        return f"{leg:<10} FAILED before any test ran (the build or configuration failed; see above)", False
    cases = ET.parse(results).getroot().findall("testcase")
    failed = [c.get("name") for c in cases if c.get("status") == "fail"]
    skipped = [c for c in cases if c.get("status") in ("notrun", "disabled")]
    passed = len(cases) - len(failed) - len(skipped)
    line = f"{leg:<10} {passed} passed, {len(failed)} failed, {len(skipped)} skipped"
    if skipped:
        reasons = collections.Counter(skip_reason(c) for c in skipped)
        line += " (" + "; ".join(f"{count} x {reason}" for reason, count in sorted(reasons.items())) + ")"
    if failed:
        line += "; failed: " + ", ".join(failed)
    return line, not failed


def main(args):
    lines, ok = [], True
    for arg in args:
        leg, _, results = arg.partition("=")
        line, leg_ok = summarize(leg, results)
        lines.append(line)
        if not results.startswith("skipped:"):
            lines += [" " * 11 + "left out: " + what for what in left_out(results)]
        ok = ok and leg_ok
    print("\nTest legs:")
    for line in lines:
        print("  " + line)
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
