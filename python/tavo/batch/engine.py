"""Running a batch's tasks on Dask: the client and its cluster, the loop that
collects results as they come, the progress bar, and the end of a batch on
an interrupt."""
import contextlib
import logging
import os
import sys

SCHEDULER_TIMEOUT = 5  # seconds to reach a scheduler before giving up


class BatchError(Exception):
    """A batch that cannot start: bad arguments, an unusable output
    directory, an unreachable scheduler."""


def default_workers():
    try:
        return len(os.sched_getaffinity(0))
    except AttributeError:
        return os.cpu_count() or 1


@contextlib.contextmanager
def connect(scheduler=None, workers=None):
    """A ``distributed.Client``: on the cluster whose scheduler is at
    ``scheduler`` (tcp://HOST:PORT), or on a LocalCluster of ``workers``
    processes (default: one per core) of one thread each."""
    from distributed import Client, LocalCluster

    if scheduler is not None:
        try:
            client = Client(scheduler, timeout=SCHEDULER_TIMEOUT, set_as_default=False)
        except (OSError, ValueError, TypeError) as error:
            raise BatchError(f"cannot reach the scheduler at {scheduler}: {error}") from None
        try:
            yield client
        finally:
            client.close()
        return
    count = default_workers() if workers is None else workers
    if count < 1:
        raise BatchError(f"a batch needs at least one worker, not {count}")
    cluster = LocalCluster(
        n_workers=count,
        threads_per_worker=1,
        processes=True,
        dashboard_address="127.0.0.1:0",  # a free port, on this machine only
        silence_logs=logging.ERROR,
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
