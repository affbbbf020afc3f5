"""A cross-API thread stress: many kinds of call on shared objects at once.

Threads pick operations at random from one table and run them on shared
objects: SPK and PCK handles with a segment cache of two (so segments are
evicted and rebuilt all the time) that another operation closes and reopens
under them, the planetary evaluator, re-registration of the nutation tables,
searches over Python callables, a search pool that gains tasks while it runs,
matrices of primary directions, limb projections of a point cloud and
penumbral clearance scans. Every deterministic result is compared with the
same call made alone before the threads start; a "closed" error is the only
failure allowed, and only on the handles that are being closed.

The test runs it for a few seconds; `make test-tsan` runs this file as a
script under ThreadSanitizer for longer:

    python tests/module/test_thread_stress.py --seconds 60 --threads 8
"""

from __future__ import annotations

import argparse
import math
import os
import random
import sys
import tempfile
import threading
import time
from pathlib import Path

if __name__ == "__main__":  # run as a script: the test paths of pyproject.toml
    _root = Path(__file__).resolve().parents[2]
    sys.path[:0] = [str(_root / "tests"), str(_root / "tests" / "data"), str(_root / "examples")]

import numpy as np  # noqa: E402

import _zerin_native as zn  # noqa: E402
import make_kernel_handle_fixtures as pck_fixtures  # noqa: E402
import nutation_tables  # noqa: E402
from planetary_routes import BODIES, routes_for  # noqa: E402
from reference_data import de421_file  # noqa: E402
from search_models import circular, constant  # noqa: E402

IDENTITY = [[1.0, 0.0, 0.0], [0.0, 1.0, 0.0], [0.0, 0.0, 1.0]]


class Shared:
    """The objects the threads share, and the single-threaded answers."""

    def __init__(self, folder: Path):
        # Every SPK handle opened during the stress keeps two segments. The
        # variable is set once, before any thread starts: setenv while
        # another thread reads the environment is itself a race.
        self.saved_cache_max = os.environ.get("ZERIN_NATIVE_SEGMENT_CACHE_MAX")
        os.environ["ZERIN_NATIVE_SEGMENT_CACHE_MAX"] = "2"
        self.de421 = str(de421_file())
        self.pck_path = str(pck_fixtures.write_pck(folder / "stress.bpc", pck_fixtures.OVERLAP))
        self.lock = threading.Lock()
        self.spk = zn.open_spk_kernel(self.de421)
        self.pck = zn.open_pck_kernel(self.pck_path)
        self.planetary_handle = zn.open_spk_kernel(self.de421)
        self.public, self.bodies = routes_for(self.planetary_handle.catalog())
        self.planetary = zn.NativePlanetaryEvaluator(self.planetary_handle)
        self.series = nutation_tables.default_series()
        nutation_tables.register(zn, self.series)
        self.segments = [tuple(s["descriptor"][5:8]) for s in self.spk.catalog()["summaries"]]
        self.segments = [(start, end, data_type) for data_type, start, end in self.segments]
        self.pck_class = pck_fixtures.CLASS_ID
        self.pool = zn.SearchPool()
        self.pool_lock = threading.Lock()
        self.pool_tasks = 0
        rng = random.Random(7)
        self.cloud = zn.LolaPointCloud(*[[rng.uniform(-1740.0, 1740.0) for _ in range(2000)] for _ in range(3)])
        self.points = [zn.NativeSpeculumPoint(f"p{i}", ra=rng.uniform(0, 360), dec=rng.uniform(-25, 25),
                                              ha=rng.uniform(-180, 180), dsa=rng.uniform(60, 120),
                                              nsa=rng.uniform(60, 120), f=rng.uniform(-1, 1)) for i in range(12)]
        self.scanner = zn.PenumbralClearanceScanner(
            [float(i) for i in range(64)],
            [[0.0, 0.0, 0.0, 0.0, 0.0, 1.0, 100.0 + i, 0.01 * i] for i in range(64)])

    def restore_environment(self):
        if self.saved_cache_max is None:
            os.environ.pop("ZERIN_NATIVE_SEGMENT_CACHE_MAX", None)
        else:
            os.environ["ZERIN_NATIVE_SEGMENT_CACHE_MAX"] = self.saved_cache_max


def operations(shared: Shared):
    """name -> (call(rng) -> comparable result or None, closes_handles)."""
    s = shared

    def through(attr, key, read):
        """read(handle) on the current handle; None when it has just closed."""
        with s.lock:
            handle = getattr(s, attr)
        try:
            return key, read(handle)
        except RuntimeError as exc:
            if "closed" not in str(exc):
                raise
            return None

    def reopen(attr, opener):
        fresh = opener()
        with s.lock:
            old = getattr(s, attr)
            setattr(s, attr, fresh)
        old.close()

    def spk_position(rng):
        start, end, data_type = s.segments[rng.randrange(len(s.segments))]
        jd = 2451545.0 + rng.randrange(-3000, 3000) * 1.25
        return through("spk", ("spk", start, jd),
                       lambda h: tuple(h.segment_position_and_velocity(start, end, data_type, jd)[0]))

    def spk_reopen(rng):
        reopen("spk", lambda: zn.open_spk_kernel(s.de421))

    def pck_angles(rng):
        jd = 2451545.0 + rng.randrange(0, 119) * 0.1  # inside the fixture's twelve days
        return through("pck", ("pck", jd), lambda h: tuple(h.euler_angles(jd, s.pck_class)))

    def pck_reopen(rng):
        reopen("pck", lambda: zn.open_pck_kernel(s.pck_path))

    def planetary(rng):
        jd = 2451545.0 + rng.randrange(0, 400) * 7.5
        rows = s.planetary.evaluate_all_planets_apparent_geocentric_ecliptic(BODIES, s.public, s.bodies, jd, 23.44,
                                                                            IDENTITY)
        return ("planetary", jd), tuple(tuple(r) for r in rows)

    def apparent_batch(rng):
        # The batch with the apparent-longitude rate (the nutation series' rates inside), while
        # other threads re-register the same tables.
        jd = 2451545.0 + rng.randrange(0, 200) * 11.25
        rows = s.planetary.evaluate_apparent_batch(BODIES, s.public, s.bodies, jd + 0.3 * np.arange(5.0),
                                                   apparent_speed=True)
        return ("apparent_batch", jd), rows.tobytes()

    def nutation(rng):
        nutation_tables.register(zn, s.series)  # the same tables again: results must not change
        jd = 2451545.0 + rng.randrange(0, 100) * 36.5
        return ("angles", jd), tuple(zn.reduce_local_angles(jd, jd, 45.0, 10.0))

    def callable_search(rng):
        k = rng.randrange(1, 5)
        return ("roots", k), tuple(zn.find_roots(lambda t: math.sin(k * t), 0.5, 10.0, 0.3))

    def pool(rng):
        body = circular(2451545.0, 64.0, 0.5, 1.0)
        with s.pool_lock:
            s.pool_tasks += 1
            if s.pool_tasks > 64:
                s.pool, s.pool_tasks = zn.SearchPool(), 1
            p = s.pool
        p.add_ingress_task(body, constant(0.0, 0.0, 0.0))
        p.run(2451545.0, 2451545.0 + 30.0, 1.0)
        return None

    def matrix(rng):
        return ("matrix",), tuple(map(tuple, zn.compute_placidian_arcs_matrix(s.points)))

    def limb(rng):
        a = rng.randrange(0, 36) * 10.0
        r = s.cloud.project_max_radius_per_pa_bin(zn.Vec3(1.0, 0.0, 0.0), zn.Vec3(0.0, 1.0, 0.0),
                                                  zn.Vec3(0.0, 0.0, 1.0), a, a + 30.0, 0.5, 384400.0)
        return ("limb", a), (tuple(r.bin_indices), tuple(r.point_indices))

    def penumbral(rng):
        x = rng.randrange(0, 50) * 3.0
        scan = s.scanner.scan([x, 0.0, 10.0], 3.0, [0.0, 0.0, 0.0, 0.0, 0.0, 1.0, 120.0, 0.02])
        return ("penumbral", x), (scan.sampled_maximum, tuple(map(tuple, scan.local_maximum_brackets)))

    return {
        "spk_position": (spk_position, 20),
        "spk_reopen": (spk_reopen, 1),
        "pck_angles": (pck_angles, 10),
        "pck_reopen": (pck_reopen, 1),
        "planetary": (planetary, 6),
        "apparent_batch": (apparent_batch, 3),
        "nutation": (nutation, 3),
        "callable_search": (callable_search, 4),
        "pool": (pool, 2),
        "matrix": (matrix, 3),
        "limb": (limb, 4),
        "penumbral": (penumbral, 4),
    }


def stress(seconds: float, threads: int, folder: Path, seed: int = 1) -> dict:
    """Run the table on `threads` threads for `seconds`; returns counts per
    operation, mismatches and unexpected errors."""
    shared = Shared(folder)
    table = operations(shared)
    names = [n for n, (_, weight) in table.items() for _ in range(weight)]
    counts = {n: 0 for n in table}
    mismatches, errors = [], []
    expected = {}
    expected_lock = threading.Lock()

    def check(result):
        if result is None:
            return
        key, value = result
        with expected_lock:
            want = expected.setdefault(key, value)
        if want != value:
            mismatches.append((key, want, value))

    # The answers alone first: one call of every deterministic operation per key.
    rng = random.Random(seed)
    for name in table:
        if not name.endswith("reopen"):
            check(table[name][0](rng))

    deadline = time.monotonic() + seconds
    barrier = threading.Barrier(threads)

    def worker(k):
        rng = random.Random(seed * 1000 + k)
        barrier.wait()
        while time.monotonic() < deadline and not errors:
            name = rng.choice(names)
            try:
                check(table[name][0](rng))
            except Exception as exc:  # noqa: BLE001 - collected and reported
                errors.append((name, repr(exc)))
            counts[name] += 1

    pool = [threading.Thread(target=worker, args=(k,)) for k in range(threads)]
    for t in pool:
        t.start()
    for t in pool:
        t.join(timeout=seconds + 120.0)
    hung = sum(t.is_alive() for t in pool)
    shared.restore_environment()
    return {"counts": counts, "mismatches": mismatches, "errors": errors, "hung": hung}


def test_cross_api_thread_stress(tmp_path):
    report = stress(4.0, 6, tmp_path)
    assert report["hung"] == 0
    assert report["errors"] == []
    assert report["mismatches"] == []
    # Every kind of operation ran, the handle replacements included.
    assert all(c > 0 for c in report["counts"].values()), report["counts"]


if __name__ == "__main__":
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--seconds", type=float, default=60.0)
    parser.add_argument("--threads", type=int, default=8)
    args = parser.parse_args()
    with tempfile.TemporaryDirectory() as tmp:
        report = stress(args.seconds, args.threads, Path(tmp))
    total = sum(report["counts"].values())
    print(f"{total} operations on {args.threads} threads in {args.seconds:.0f} s:",
          ", ".join(f"{n} {c}" for n, c in report["counts"].items()))
    print(f"mismatches {len(report['mismatches'])}, errors {len(report['errors'])}, hung threads {report['hung']}")
    for item in (report["mismatches"] + report["errors"])[:10]:
        print("  ", item)
    sys.exit(1 if report["mismatches"] or report["errors"] or report["hung"] else 0)
