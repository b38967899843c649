"""Running a batch's tasks on Dask: the client and its cluster, the loop that
collects results as they come, the progress bar, and the end of a batch on
an interrupt."""
import contextlib
import logging
import os
import re
import sys
import textwrap
import types

SCHEDULER_TIMEOUT = 5  # seconds to reach a scheduler before giving up
WORKER_TIMEOUT = 30  # seconds for a scheduler's first worker to join, by default
# The level of Dask's own log lines: only what stops a batch unless the
# batch is run with --verbose.
log_level = logging.CRITICAL

_ADDRESS = re.compile(r"^(?:(tcp|tls|inproc|ucx|ws|wss)://)?(\[[0-9A-Fa-f:.]+\]|[A-Za-z0-9_.-]+):([0-9]{1,5})$")


def check_address(scheduler):
    """Refuses at once an address that no scheduler can have."""
    match = _ADDRESS.match(scheduler)
    if not match or not 0 < int(match.group(3)) < 65536:
        raise BatchError(f"{scheduler!r} is not a scheduler's address: give tcp://HOST:PORT (or tls://HOST:PORT)")


class BatchError(Exception):
    """A batch that cannot start: bad arguments, an unusable output
    directory, an unreachable scheduler."""


def default_workers():
    try:
        return len(os.sched_getaffinity(0))
    except AttributeError:
        return os.cpu_count() or 1


@contextlib.contextmanager
def connect(scheduler=None, workers=None, worker_wait=None, threads=None):
    """A ``distributed.Client``: on the cluster whose scheduler is at
    ``scheduler`` (tcp://HOST:PORT), or on a LocalCluster of ``workers``
    processes (default: one per core) of ``threads`` threads each (default
    1). A scheduler with no
    worker after ``worker_wait`` seconds (default WORKER_TIMEOUT) is refused,
    and so is a cluster of workers that cannot run the batch."""
    from distributed import Client, LocalCluster

    logging.getLogger("distributed").setLevel(log_level)
    if scheduler is not None:
        check_address(scheduler)
        if threads is not None:
            raise BatchError("the threads of a scheduler's workers are set where they start (dask worker --nthreads), "
                             "not by the batch")
        try:
            client = Client(scheduler, timeout=SCHEDULER_TIMEOUT, set_as_default=False)
        except (OSError, ValueError, TypeError) as error:
            raise BatchError(f"cannot reach the scheduler at {scheduler}: {error}") from None
        wait = WORKER_TIMEOUT if worker_wait is None else worker_wait
        try:
            try:
                client.wait_for_workers(1, timeout=wait)
            except (TimeoutError, OSError):
                raise BatchError(f"the scheduler at {scheduler} has no workers after {wait:g} s: start "
                                 "workers for it (see the cluster steps of the batch documentation)") from None
            check_workers(client)
            yield client
        finally:
            client.close()
        return
    count = default_workers() if workers is None else workers
    if count < 1:
        raise BatchError(f"a batch needs at least one worker, not {count}")
    threads = 1 if threads is None else threads
    if threads < 1:
        raise BatchError(f"a worker needs at least one thread, not {threads}")
    cluster = LocalCluster(
        n_workers=count,
        threads_per_worker=threads,
        processes=True,
        dashboard_address="127.0.0.1:0",  # a free port, on this machine only
        silence_logs=log_level,
    )
    try:
        client = Client(cluster, set_as_default=False)
        try:
            client.register_worker_plugin(IgnoreInterrupts())
            yield client
        finally:
            client.close()
    finally:
        cluster.close()


class IgnoreInterrupts:
    """Makes a worker process of the local cluster ignore SIGINT: an
    interrupt at the terminal reaches every process of its group, and it is
    the batch (the client) that stops its cluster and cleans up."""

    name = "tavo-ignore-interrupts"

    def setup(self, worker):
        import signal
        import threading

        if threading.current_thread() is threading.main_thread():
            signal.signal(signal.SIGINT, signal.SIG_IGN)


# Run on every worker before the first task: sent by value (it is compiled
# here, in no module a worker imports), so that it runs on a worker that
# cannot import the package, and tells why.
_PROBE_SOURCE = textwrap.dedent(
    """
    def probe():
        import sys
        try:
            import tavo
            import tavo.batch.tasks
            tavo._library.lib
        except BaseException as error:
            return {"python": sys.executable, "error": f"{type(error).__name__}: {error}"}
        return {"python": sys.executable, "error": None}
    """
)


def _probe():
    namespace = {"__name__": "tavo_batch_worker_probe"}
    exec(compile(_PROBE_SOURCE, "<tavo.batch worker check>", "exec"), namespace)
    function = namespace["probe"]
    return types.FunctionType(function.__code__, {"__builtins__": __builtins__, "__name__": "tavo_batch_worker_probe"},
                              "probe")


def check_workers(client):
    """Refuses a cluster whose workers cannot import the package or load the
    library, naming each such worker, its Python and what failed."""
    try:
        answers = client.run(_probe())
    except Exception as error:  # a worker that cannot even run the check
        raise BatchError(f"the workers could not be checked: {type(error).__name__}: {error}") from None
    bad = {address: answer for address, answer in sorted(answers.items()) if answer["error"]}
    if bad:
        lines = "; ".join(f"{address} ({answer['python']}): {answer['error']}" for address, answer in bad.items())
        raise BatchError(
            f"{len(bad)} of {len(answers)} workers cannot run the batch: {lines}. Start every worker with the "
            "Python that has the package and its library, e.g. PYTHON -m distributed.cli.dask_worker ADDRESS with "
            "PYTHON the virtual environment's bin/python, or set TAVO_LIBRARY for the workers"
        )


def multithreaded_workers(client):
    """Addresses of the workers that run more than one thread."""
    workers = client.scheduler_info().get("workers", {})
    return sorted(address for address, info in workers.items() if info.get("nthreads", 1) > 1)


class Progress:
    """Runs done, failed and the time left, on standard error when it is a
    terminal (or when asked)."""

    def __init__(self, total, label, enabled=None, unit="run"):
        if enabled is None:
            enabled = sys.stderr.isatty()
        self._bar = None
        self.failed = 0
        if enabled:
            from tqdm import tqdm

            self._bar = tqdm(total=total, desc=label, unit=unit, file=sys.stderr, dynamic_ncols=True)
            self._bar.set_postfix(failed=0)

    def advance(self, failed):
        if failed:
            self.failed += 1
        if self._bar is not None:
            if failed:
                self._bar.set_postfix(failed=self.failed)
            self._bar.update(1)

    def close(self):
        if self._bar is not None:
            self._bar.close()


def _run_failed(result):
    return result["entry"].get("status") == "failed"


def run_all(client, function, jobs, on_result, label="runs", progress=None, unit="run", lost=None, failed=None):
    """Submits one task per job and hands each result to ``on_result(job,
    result)`` as it comes. A task that Dask could not complete (its workers
    died too often, for instance) gives ``lost(job, error)`` in its place, a
    failed run by default. On an interrupt the tasks not yet done are
    cancelled. Gives the number of results that ``failed`` finds failed."""
    from distributed import as_completed

    lost = lost or (lambda job, error: {"skipped": False, "entry": lost_run(job, error)})
    failed = failed or _run_failed
    bar = Progress(len(jobs), label, progress, unit)
    pending = {}
    try:
        if jobs:
            futures = client.map(function, jobs, key=[job["key"] for job in jobs], pure=False)
            pending = {future.key: (future, job) for future, job in zip(futures, jobs)}
            del futures
            for future in as_completed([future for future, _ in pending.values()], loop=client.loop):
                _, job = pending.pop(future.key)
                try:
                    result = future.result()
                except Exception as error:  # the task, not the run, failed
                    result = lost(job, error)
                future.release()
                on_result(job, result)
                bar.advance(failed(result))
    except BaseException:
        if pending:
            client.cancel([future for future, _ in pending.values()], force=True)
        raise
    finally:
        bar.close()
    return bar.failed


def _reason(error):
    return f"{type(error).__name__}: {error}" if str(error) else type(error).__name__


def lost_run(job, error):
    entry = {"run": job["run"], "command": job["command"], "status": "failed"}
    entry.update(job.get("failed", {}))
    entry["error"] = f"the run could not be completed on the cluster: {_reason(error)}"
    return entry


def lost_input(job, error):
    return {"error": f"the record could not be read on the cluster: {_reason(error)}"}
