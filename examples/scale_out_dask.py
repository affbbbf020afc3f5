"""Apparent positions of the ten bodies for many epochs, spread over a dask.distributed cluster.

The epochs are a regular UTC grid (``--start``, ``--step-days``, ``--epochs``), cut into
partitions of consecutive epochs (``--partition-size``). Each partition is one task: it
receives plain numbers (kernel path, body names, first UTC Julian date, step, index range),
converts its UTC epochs to TDB with the module's array form of
``jd_utc_to_et_seconds_past_j2000`` and runs ``NativePlanetaryEvaluator.evaluate_apparent_batch``
over them, writing into fresh arrays with ``out=`` and ``frames_out=``. The client writes each
partition's arrays into their slice of the whole result, so the rows come back in epoch order
whatever order the tasks finish in.

Nothing native travels between processes: the module's kernel handles and evaluators do not
pickle. Each worker process opens the kernel and registers the leap seconds and the IAU 2000A
series once, in ``worker_state`` (a per-process cached loader); the ``KernelLoader`` worker
plugin calls it when a worker starts, so the first task does not pay for it.

    python examples/scale_out_dask.py                                # 10^6 epochs, 2-worker LocalCluster
    python examples/scale_out_dask.py --epochs 10000000 --output out/   # rows on disk (.npy)
    python examples/scale_out_dask.py --scheduler tcp://10.0.0.5:8786 --kernel /data/de421.bsp
    python examples/scale_out_dask.py --workers 0                    # the same job in this process

With ``--scheduler`` the workers are the cluster's own: each needs ``zerin-native`` installed and
the kernel at the ``--kernel`` path (the default is DE421 from skyfield-data on the worker); this
file is sent to them with ``Client.upload_file``. Needs ``pip install zerin-native[dask]``.
See docs/scale-out.md.
"""

from __future__ import annotations

import argparse
import sys
import threading
import time
from pathlib import Path
from typing import Any, NamedTuple, Sequence

import numpy as np

import _zerin_native as native
import zerin_native as zn
from zerin_native import _data

J2000 = 2451545.0
FIRST_UTC_JD = 2441317.5           # 1972-01-01 0h UTC: the first step of the leap-second table
BODIES = ("Sun", "Moon", "Mercury", "Venus", "Mars", "Jupiter", "Saturn", "Uranus", "Neptune", "Pluto")
ROW_WIDTH = 5                      # per body: longitude, latitude (deg), distance (km), speed (deg/day), retrograde
FRAME_WIDTH = 10                   # per epoch: true-of-date frame matrix (row-major), true obliquity (deg)
DEFAULT_PARTITION = 100_000        # epochs per task: a few seconds of work, 40 MB of rows for ten bodies


# -- the worker side: a per-process loader and the task ------------------------------------------

class WorkerState(NamedTuple):
    """What one process loads once: the open kernel (through ``zerin_native.Ephemeris``), the
    planetary evaluator on it and the segment specs of its routes."""
    ephemeris: zn.Ephemeris
    evaluator: Any                 # native.NativePlanetaryEvaluator
    public: list
    routes: dict


_states: dict[str | None, WorkerState] = {}
_states_lock = threading.Lock()


def worker_state(kernel: str | None) -> WorkerState:
    """The state of this process for ``kernel`` (None: DE421 of skyfield-data), loaded on first call.

    Registers the leap seconds (astropy-iers-data or pyerfa) and the IAU 2000A series shipped with
    the package into the module, process-wide, then opens the kernel. Later calls return the same
    objects; threads of one worker share them (the evaluator may be called from several threads).
    """
    state = _states.get(kernel)
    if state is not None:
        return state
    with _states_lock:
        if kernel not in _states:
            _data.ensure_leap_seconds()
            _data.ensure_nutation()
            ephemeris = zn.Ephemeris(kernel)
            public, routes = ephemeris.route_specs()
            _states[kernel] = WorkerState(ephemeris, native.NativePlanetaryEvaluator(ephemeris.handle),
                                          public, routes)
        return _states[kernel]


def kernel_coverage(kernel: str | None) -> tuple[float, float]:
    """TDB Julian dates that the planetary routes of ``kernel`` cover, as a worker sees the file."""
    return worker_state(kernel).ephemeris.coverage_jd_tdb


def utc_epochs(start_jd_utc: float, step_days: float, first: int, stop: int) -> np.ndarray:
    """UTC Julian dates ``start + step * i`` for i in [first, stop): each element alone, so a
    partition's epochs are the same bits as the same indices of the whole grid."""
    return start_jd_utc + step_days * np.arange(first, stop, dtype=np.float64)


def apparent_partition(kernel: str | None, bodies: Sequence[str], start_jd_utc: float, step_days: float,
                       first: int, stop: int, *, rows: np.ndarray | None = None,
                       frames: np.ndarray | None = None) -> tuple[np.ndarray, np.ndarray]:
    """Rows (stop - first, len(bodies), 5) and frames (stop - first, 10) of epochs first..stop-1.

    UTC -> TDB by the module's leap-second model (TDB = J2000 + ET seconds / 86400, as
    ``zerin_native.jd_tdb`` from 1972 on), then ``evaluate_apparent_batch`` into ``out=`` and
    ``frames_out=``: the arrays ``rows`` and ``frames`` when given (float64, C-contiguous, those
    shapes), else new ones. Plain arguments in, NumPy arrays out: this is the task a worker runs.
    """
    state = worker_state(kernel)
    count = stop - first
    tdb = native.jd_utc_to_et_seconds_past_j2000(utc_epochs(start_jd_utc, step_days, first, stop))
    tdb /= 86400.0
    tdb += J2000
    if rows is None:
        rows = np.empty((count, len(bodies), ROW_WIDTH))
    if frames is None:
        frames = np.empty((count, FRAME_WIDTH))
    state.evaluator.evaluate_apparent_batch(list(bodies), state.public, state.routes, tdb, out=rows,
                                            frames_out=frames)
    return rows, frames


def partitions(count: int, size: int) -> list[tuple[int, int]]:
    """[first, stop) index ranges of at most ``size`` consecutive epochs covering 0..count-1."""
    if size < 1:
        raise ValueError("partition size must be at least 1")
    return [(first, min(first + size, count)) for first in range(0, count, size)]


try:
    from distributed import WorkerPlugin
except ImportError:  # the one-process run (--workers 0) needs no dask
    WorkerPlugin = object  # type: ignore[assignment,misc]


class KernelLoader(WorkerPlugin):  # type: ignore[misc,valid-type]
    """Worker plugin: loads ``worker_state(kernel)`` when a worker starts (and on workers that join
    later). It pickles as its kernel path alone."""

    name = "zerin-native-kernel-loader"

    def __init__(self, kernel: str | None) -> None:
        self.kernel = kernel

    def setup(self, worker: Any) -> None:
        worker_state(self.kernel)


# -- the client side ----------------------------------------------------------------------------

class Job(NamedTuple):
    """The kernel (its path on the workers; None: DE421 of skyfield-data), the body names and the UTC
    grid: first Julian date, step in days, number of epochs."""

    kernel: str | None
    bodies: tuple[str, ...]
    start_jd_utc: float
    step_days: float
    count: int


def result_arrays(job: Job, output: Path | None) -> tuple[np.ndarray, np.ndarray]:
    """Empty rows and frames for the whole job: in memory, or .npy files in ``output`` (memory-mapped,
    so 10^7 epochs need not fit in memory)."""
    shapes = ((job.count, len(job.bodies), ROW_WIDTH), (job.count, FRAME_WIDTH))
    if output is None:
        return np.empty(shapes[0]), np.empty(shapes[1])
    output.mkdir(parents=True, exist_ok=True)
    return tuple(np.lib.format.open_memmap(output / f"{name}.npy", mode="w+", dtype=np.float64, shape=shape)
                 for name, shape in zip(("rows", "frames"), shapes))  # type: ignore[return-value]


def check_range(job: Job, coverage: tuple[float, float]) -> None:
    """Refuse a grid before 1972 (UTC has no leap-second step there) or outside the kernel."""
    last = job.start_jd_utc + job.step_days * (job.count - 1)
    if min(job.start_jd_utc, last) < FIRST_UTC_JD:
        raise ValueError("the epoch grid must start on or after 1972-01-01 (UTC with leap seconds)")
    # TDB - UTC is under 2 minutes from 1972 to now; a day's margin on each side is ample.
    if min(job.start_jd_utc, last) - 1.0 < coverage[0] or max(job.start_jd_utc, last) + 1.0 > coverage[1]:
        raise ValueError(f"the epoch grid leaves the kernel's coverage (TDB Julian dates {coverage[0]} to "
                         f"{coverage[1]}): shorten --epochs or --step-days, or pass a wider --kernel")


def run_in_process(job: Job, output: Path | None = None) -> tuple[np.ndarray, np.ndarray]:
    """The whole job in this process, one call: the reference the cluster run must equal bit for bit."""
    check_range(job, kernel_coverage(job.kernel))
    rows, frames = result_arrays(job, output)
    return apparent_partition(job.kernel, job.bodies, job.start_jd_utc, job.step_days, 0, job.count,
                              rows=rows, frames=frames)


def run_on_cluster(client: Any, job: Job, partition_size: int = DEFAULT_PARTITION,
                   output: Path | None = None) -> tuple[np.ndarray, np.ndarray]:
    """The job as one task per partition on ``client``'s cluster; rows and frames in epoch order.

    Registers ``KernelLoader`` (each worker loads its state once), asks one worker for the
    kernel's coverage, submits the partitions, and copies each result into its slice as it
    arrives (then drops it, so the workers' memory holds only unfetched partitions).
    """
    from distributed import as_completed

    client.register_plugin(KernelLoader(job.kernel))
    check_range(job, client.submit(kernel_coverage, job.kernel, pure=False).result())
    rows, frames = result_arrays(job, output)
    spans = partitions(job.count, partition_size)
    futures = [client.submit(apparent_partition, job.kernel, job.bodies, job.start_jd_utc, job.step_days,
                             first, stop, pure=False) for first, stop in spans]
    where = {future.key: span for future, span in zip(futures, spans)}
    completed = as_completed(futures, with_results=True)
    del futures  # from here on only as_completed holds them, and each goes once copied
    for future, (part_rows, part_frames) in completed:
        first, stop = where[future.key]
        rows[first:stop] = part_rows
        frames[first:stop] = part_frames
        future.release()
    return rows, frames


def start_cluster(workers: int, threads_per_worker: int = 1) -> tuple[Any, Any]:
    """(LocalCluster, Client): ``workers`` worker processes on this machine; the scheduler's HTTP
    endpoint (the dashboard, where bokeh is installed) on a free port, not the fixed 8787."""
    from distributed import Client, LocalCluster

    cluster = LocalCluster(n_workers=workers, threads_per_worker=threads_per_worker, processes=True,
                           dashboard_address=":0")
    return cluster, Client(cluster)


def retrograde_share(rows: np.ndarray, bodies: Sequence[str]) -> dict[str, float]:
    """Fraction of the epochs at which each body is retrograde (its row's fifth value)."""
    return {name: float(rows[:, k, 4].mean()) for k, name in enumerate(bodies)} if len(rows) else {}


def parse(argv: Sequence[str] | None) -> argparse.Namespace:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--epochs", type=int, default=1_000_000, help="number of epochs (default 10^6)")
    parser.add_argument("--start", default="1980-01-01", help="first epoch, UTC (ISO 8601; 1972 or later)")
    parser.add_argument("--step-days", type=float, default=0.002,
                        help="spacing of the epochs in days (default 0.002: 10^7 epochs span 55 years)")
    parser.add_argument("--partition-size", type=int, default=DEFAULT_PARTITION,
                        help=f"epochs per task (default {DEFAULT_PARTITION})")
    parser.add_argument("--workers", type=int, default=2,
                        help="worker processes of the LocalCluster (default 2); 0: run in this process")
    parser.add_argument("--threads-per-worker", type=int, default=1)
    parser.add_argument("--scheduler", help="address of a running scheduler (tcp://host:8786) instead of a "
                                            "LocalCluster")
    parser.add_argument("--kernel", help="SPK kernel path as the workers see it (default DE421 of skyfield-data)")
    parser.add_argument("--bodies", default=",".join(BODIES), help="comma-separated, of " + ", ".join(BODIES))
    parser.add_argument("--output", type=Path,
                        help="folder for rows.npy (epochs, bodies, 5) and frames.npy (epochs, 10)")
    args = parser.parse_args(argv)
    bodies = tuple(b.strip().capitalize() for b in args.bodies.split(",") if b.strip())
    unknown = [b for b in bodies if b not in BODIES]
    if unknown or not bodies:
        parser.error(f"--bodies: {', '.join(unknown) or 'none given'}; choose among {', '.join(BODIES)}")
    if args.epochs < 1 or args.partition_size < 1 or args.workers < 0 or args.threads_per_worker < 1:
        parser.error("--epochs, --partition-size and --threads-per-worker must be positive, --workers >= 0")
    args.bodies = bodies
    return args


def main(argv: Sequence[str] | None = None) -> tuple[np.ndarray, np.ndarray]:
    args = parse(argv)
    job = Job(args.kernel, args.bodies, float(zn.jd_utc(args.start)), args.step_days, args.epochs)
    if args.scheduler is None and args.workers == 0:
        where = "one process"
        began = time.perf_counter()
        rows, frames = run_in_process(job, args.output)
    else:
        from distributed import Client

        began = time.perf_counter()
        if args.scheduler is not None:
            cluster, client = None, Client(args.scheduler)
            client.upload_file(__file__)  # the workers import this file's task functions by name
            where = f"the cluster at {args.scheduler} ({len(client.nthreads())} workers)"
        else:
            cluster, client = start_cluster(args.workers, args.threads_per_worker)
            where = f"a LocalCluster of {args.workers} processes"
        print(f"cluster ready in {time.perf_counter() - began:.1f} s")
        began = time.perf_counter()
        try:
            rows, frames = run_on_cluster(client, job, args.partition_size, args.output)
        finally:
            client.close()
            if cluster is not None:
                cluster.close()
    seconds = time.perf_counter() - began
    tasks = "one call" if where == "one process" else f"{len(partitions(job.count, args.partition_size))} tasks"
    print(f"{job.count} epochs x {len(job.bodies)} bodies on {where}, {tasks}: {seconds:.1f} s")
    for name, share in retrograde_share(rows, job.bodies).items():
        print(f"  {name:8s} retrograde at {100.0 * share:5.1f}% of the epochs")
    if args.output is not None:
        for array in (rows, frames):
            array.flush()
        print(f"rows and frames written to {args.output}/rows.npy, {args.output}/frames.npy")
    return rows, frames


if __name__ == "__main__":
    # Run through the importable module, so that the workers find the task functions by name
    # (a function of __main__ would travel by value and lose the per-process cache).
    sys.path.insert(0, str(Path(__file__).resolve().parent))
    import scale_out_dask

    scale_out_dask.main()
