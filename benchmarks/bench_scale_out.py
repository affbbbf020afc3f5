"""Scale-out over dask.distributed: one process against a LocalCluster of two worker processes.

The workload is that of examples/scale_out_dask.py: apparent places of the ten bodies at
EPOCHS regular UTC epochs. One process runs it as one call (the example's --workers 0 path,
in this process, kernel and tables already loaded); the cluster as tasks of PARTITION epochs
(the example's run_on_cluster: plugin registration, tasks, copying each partition's rows into
place), on workers started and warmed beforehand. Once, the same job in tasks of SMALL_PARTITION
epochs shows what a task costs beyond its work (why tasks are epoch ranges, not epochs). The two are measured in alternating rounds,
best of ROUNDS each, and their results compared bit for bit.

Printed: speed-up = one-process time / cluster time (aim: near the calibration; at most 2 with two
workers), beside its calibration: the same number of tasks of SHA-256 work (native, no shared
state), each sized like one partition, on the same cluster against one after the other in this
process. The calibration is what two worker processes get from this machine at that moment, dask's
overhead included. The load average (1 min) before and after is printed too: the machine's two
cores are shared.
"""

from __future__ import annotations

import hashlib
import os
import time

import numpy as np

import common  # noqa: F401  (puts examples/ on the import path)
import scale_out_dask as so

EPOCHS = 200_000
PARTITION = 25_000   # eight tasks of about a second each
SMALL_PARTITION = 250  # 800 tasks: shows the cost of a task beyond its work
WORKERS = 2
ROUNDS = 3
START = "1980-01-01"
STEP_DAYS = 0.002


def sha_units(units: int) -> int:
    """`units` SHA-256 digests of a 1 MiB buffer (the calibration task)."""
    buf = b"x" * (1 << 20)
    for _ in range(units):
        hashlib.sha256(buf).digest()
    return units


def main() -> None:
    import zerin_native as zn
    from distributed import wait

    job = so.Job(None, so.BODIES, float(zn.jd_utc(START)), STEP_DAYS, EPOCHS)
    load_before = os.getloadavg()[0]
    single_rows = so.run_in_process(job)[0]  # loads this process's state (not timed)
    began = time.perf_counter()
    cluster, client = so.start_cluster(WORKERS)
    startup = time.perf_counter() - began
    try:
        client.register_plugin(so.KernelLoader(job.kernel))
        cluster_rows = so.run_on_cluster(client, job, PARTITION)[0]  # warm-up
        identical = cluster_rows.tobytes() == single_rows.tobytes()
        del single_rows, cluster_rows

        # Calibration units: one partition's worth of SHA-256 work.
        began = time.perf_counter()
        so.apparent_partition(job.kernel, job.bodies, job.start_jd_utc, job.step_days, 0, PARTITION)
        partition_s = time.perf_counter() - began
        began = time.perf_counter()
        sha_units(20)
        units = max(1, round(20 * partition_s / (time.perf_counter() - began)))
        tasks = len(so.partitions(EPOCHS, PARTITION))

        # The same job in many small tasks, once: what each task costs beyond its work.
        began = time.perf_counter()
        so.run_on_cluster(client, job, SMALL_PARTITION)
        small_s = time.perf_counter() - began

        best = {"one": np.inf, "cluster": np.inf, "cal one": np.inf, "cal cluster": np.inf}
        for _ in range(ROUNDS):
            runs = {
                "one": lambda: so.run_in_process(job),
                "cluster": lambda: so.run_on_cluster(client, job, PARTITION),
                "cal one": lambda: [sha_units(units) for _ in range(tasks)],
                "cal cluster": lambda: wait(client.map(sha_units, [units] * tasks, pure=False)),
            }
            for name, run in runs.items():
                began = time.perf_counter()
                run()
                best[name] = min(best[name], time.perf_counter() - began)
    finally:
        client.close()
        cluster.close()
    load_after = os.getloadavg()[0]
    speed_up = best["one"] / best["cluster"]
    calibration = best["cal one"] / best["cal cluster"]
    print(f"{EPOCHS} epochs x {len(job.bodies)} bodies, {tasks} tasks of {PARTITION} epochs, "
          f"best of {ROUNDS}; {os.cpu_count()} cores, load average (1 min) {load_before:.2f} before, "
          f"{load_after:.2f} after")
    print(f"one process, one call: {best['one']:.2f} s ({best['one'] / EPOCHS * 1e6:.1f} us per epoch)")
    print(f"LocalCluster of {WORKERS} processes: {best['cluster']:.2f} s (start-up {startup:.1f} s, not counted); "
          f"results bit-identical to one process: {identical}")
    small_tasks = len(so.partitions(EPOCHS, SMALL_PARTITION))
    print(f"the same in {small_tasks} tasks of {SMALL_PARTITION} epochs (one run): {small_s:.2f} s, about "
          f"{(small_s - best['cluster']) / (small_tasks - tasks) * 1e3:.1f} ms of wall time per further task "
          f"(one epoch of ten bodies: {best['one'] / EPOCHS * 1e3:.3f} ms)")
    print(f"speed-up (one-process time / cluster time): {speed_up:.2f} "
          f"(calibration: SHA-256 tasks of the same size {calibration:.2f}; aim: near the calibration, "
          f"at most {WORKERS})")


if __name__ == "__main__":
    main()
