"""python3 -m tavo.batch: batches of stress tests, conversions and record
summaries on a Dask cluster (a local one by default).

Exit status: 0 when every run succeeded, 1 when any failed, 2 when the batch
could not start, 130 when it was interrupted."""
import argparse
import csv
import io
import logging
import os
import re
import signal
import sys
import traceback
import warnings

from . import AMPLITUDE_COLUMNS, SUMMARY_COLUMNS, BatchError, convert, engine, files, nst, summary


def _ratio_list(text):
    return [part for part in text.split(",") if part.strip()]


_RATIO_TEXT = re.compile(r"^[-+]?(\d|\.\d|inf|nan)", re.IGNORECASE)


def _ratios_as_values(argv):
    """Lets the values of --snr start with a minus sign ('--snr -6,0,6'):
    each is passed as --snr=VALUE, which the parser cannot take for an option.
    Every item after --snr up to the next option is a value, so that one
    that is no number is told as such."""
    out, taking = [], False
    for item in argv:
        if taking and (not item.startswith("-") or _RATIO_TEXT.match(item)):
            out.append("--snr=" + item)
            continue
        taking = item == "--snr"
        if not taking:
            out.append(item)
    return out


def _engine_options(parser, threads=False):
    group = parser.add_argument_group("engine")
    where = group.add_mutually_exclusive_group()
    where.add_argument(
        "--workers", type=int, help="worker processes of the local cluster (default: one per core)"
    )
    if threads:
        group.add_argument("--threads", type=int, metavar="N",
                           help="threads of each worker of the local cluster (default: 1): a worker runs N stress "
                                "tests at once")
    where.add_argument("--scheduler", metavar="tcp://HOST:PORT", help="run on the cluster of this Dask scheduler")
    group.add_argument("--worker-wait", type=float, metavar="SECONDS",
                       help="how long to wait for the scheduler's first worker (default: 30)")
    bar = group.add_mutually_exclusive_group()
    bar.add_argument("--progress", dest="progress", action="store_true", default=None, help="always show progress")
    bar.add_argument("--no-progress", dest="progress", action="store_false", help="never show progress")
    group.add_argument("--verbose", action="store_true", help="show Dask's own log lines and the tracebacks of failures")


def _pattern_options(parser):
    group = parser.add_argument_group("files taken")
    group.add_argument("--include", action="append", metavar="PATTERN",
                       help="take only files that match (shell-style; of the name, or of the path in the tree when "
                            "the pattern holds a '/'); may be repeated")
    group.add_argument("--exclude", action="append", metavar="PATTERN", help="leave out files that match; may be repeated")


def parser():
    top = argparse.ArgumentParser(prog="python3 -m tavo.batch", description=__doc__.split("\n\n")[0])
    commands = top.add_subparsers(dest="command", required=True)

    p = commands.add_parser(
        "nst",
        help="stress tests: clean records x noise records x ratios",
        description="Every clean record with every noise record at every ratio, each into "
        "OUT/<clean>_<noise>_<ratio>/ (ratio p006 for 6 dB, m006 for -6 dB), one line per run in "
        "OUT/manifest.jsonl. A re-run skips what is complete.",
    )
    p.add_argument("--clean", nargs="+", required=True, metavar="REC|DIR", help="clean records, or directories of them")
    p.add_argument("--noise", nargs="+", required=True, metavar="REC|DIR", help="noise records, or directories of them")
    p.add_argument(
        "--snr", nargs="+", action="extend", required=True, type=_ratio_list, metavar="DB",
        help="ratios in dB (several, or 12,6,0,-6)"
    )
    p.add_argument("--out", required=True, metavar="OUT", help="output directory")
    _engine_options(p, threads=True)

    p = commands.add_parser(
        "convert",
        help="every .edf and .txt file of a tree into records",
        description="Every .edf (EDF) and .txt (AHA text) file under TREE (extensions in any case) converted into a "
        "record at the same place under OUT, one line per file in OUT/manifest.jsonl. Files passed over are "
        "listed with the reason. A re-run skips what is complete.",
    )
    p.add_argument("tree", metavar="TREE")
    p.add_argument("--out", required=True, metavar="OUT", help="output directory")
    _pattern_options(p)
    _engine_options(p)

    for name, what in (("summary", "frequency, frames, duration, signals, amplitudes, annotations"), ("amplitudes", "amplitudes")):
        p = commands.add_parser(
            name,
            help=f"one CSV row per record of a tree: {what}",
            description=f"One CSV row per record (header file) under DIR: {what}.",
        )
        p.add_argument("directory", metavar="DIR")
        p.add_argument("--out", metavar="FILE.csv", help="write the CSV here (default: standard output)")
        _pattern_options(p)
        _engine_options(p)
    return top


def _cell(value):
    if isinstance(value, list):
        return " ".join(repr(v) for v in value)
    if isinstance(value, dict):
        return " ".join(f"{k}:{v}" for k, v in sorted(value.items()))
    return value


def _write_csv(rows, columns, path):
    text = io.StringIO()
    writer = csv.writer(text, lineterminator="\n")
    writer.writerow(columns)
    for row in rows:
        writer.writerow([_cell(row[c]) for c in columns])
    if path is None:
        sys.stdout.write(text.getvalue())
    else:
        files.write_atomically(os.path.abspath(path), text.getvalue().encode("utf-8"))


def _passed_over(ignored):
    """The files and directories passed over, each with its reason, and a line
    that counts them by reason."""
    for path, reason in ignored:
        print(f"skipped: {path}: {reason}", file=sys.stderr)
    if ignored:
        counts = {}
        for _, reason in ignored:
            kind = reason.split(":")[0]
            counts[kind] = counts.get(kind, 0) + 1
        parts = ", ".join(f"{n} {kind}" for kind, n in counts.items())
        print(f"{len(ignored)} skipped: {parts}", file=sys.stderr)


def _report(report, noun):
    total = len(report.done) + len(report.skipped) + len(report.failed)
    _passed_over(report.ignored)
    summary_file = os.path.join(report.out, "summary.csv")
    print(
        f"{total} {noun}: {len(report.done)} done, {len(report.skipped)} already complete, "
        f"{len(report.failed)} failed, {len(report.warned)} done with warnings; manifest "
        f"{os.path.join(report.out, 'manifest.jsonl')}" + (f", summary {summary_file}" if noun == "runs" else ""),
        file=sys.stderr,
    )
    for run, warnings in report.warned:
        for warning in warnings:
            print(f"warning: {run}: {warning}", file=sys.stderr)
    for run, reason in report.failed:
        print(f"failed: {run}: {reason}", file=sys.stderr)
    return 1 if report.failed else 0


def _interrupted(signum, frame):
    raise KeyboardInterrupt


def _quiet(verbose):
    """Dask's log lines and warnings only with --verbose; the batch's own
    warnings as one line each."""
    engine.log_level = logging.INFO if verbose else logging.CRITICAL
    logging.getLogger("distributed").setLevel(engine.log_level)
    if not verbose:
        warnings.filterwarnings("ignore", category=DeprecationWarning)
        warnings.filterwarnings("ignore", module="distributed")
        warnings.filterwarnings("ignore", module="tornado")

    def show(message, category, filename, lineno, file=None, line=None):
        print(f"tavo.batch: warning: {message}", file=sys.stderr)

    warnings.showwarning = show


def main(argv=None):
    arguments = parser().parse_args(_ratios_as_values(sys.argv[1:] if argv is None else argv))
    _quiet(arguments.verbose)
    options = {"scheduler": arguments.scheduler, "workers": arguments.workers, "progress": arguments.progress,
               "worker_wait": arguments.worker_wait}
    if arguments.command == "nst":
        options["threads"] = arguments.threads
    signal.signal(signal.SIGTERM, _interrupted)
    try:
        if arguments.command == "nst":
            ratios = [r for group in arguments.snr for r in group]
            return _report(nst(arguments.clean, arguments.noise, ratios, arguments.out, **options), "runs")
        patterns = {"include": arguments.include, "exclude": arguments.exclude}
        if arguments.command == "convert":
            return _report(convert(arguments.tree, arguments.out, **patterns, **options), "files")
        columns = SUMMARY_COLUMNS if arguments.command == "summary" else AMPLITUDE_COLUMNS
        ignored = []
        rows = summary(arguments.directory, **patterns, **options, ignored=ignored)
        _write_csv(rows, columns, arguments.out)
        _passed_over(ignored)
        failed = [row for row in rows if row["error"]]
        for row in failed:
            print(f"failed: {row['record']}: {row['error']}", file=sys.stderr)
        return 1 if failed else 0
    except BatchError as error:
        print(f"tavo.batch: {error}", file=sys.stderr)
        return 2
    except OSError as error:
        if arguments.verbose:
            traceback.print_exc()
        where = f"{error.filename}: " if error.filename else ""
        print(f"tavo.batch: {where}{error.strerror or error}; the batch stopped", file=sys.stderr)
        return 2
    except Exception as error:  # told in one line; the traceback with --verbose
        if arguments.verbose:
            traceback.print_exc()
        print(f"tavo.batch: the batch stopped: {type(error).__name__}: {error}", file=sys.stderr)
        return 2
    except KeyboardInterrupt:
        print("tavo.batch: interrupted; a re-run completes the batch", file=sys.stderr)
        return 130


if __name__ == "__main__":
    sys.exit(main())
