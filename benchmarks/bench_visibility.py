"""Visibility and smoothing workloads against their rivals.

Workloads:
  * CubicSmoothingSpline construction on 10^5 noisy points (Python lists in)
    against scipy.interpolate.make_smoothing_spline (NumPy arrays in) with the
    same smoothing parameter;
  * a year of daily target_topocentric_altitude calls for the Sun (one Python
    call per day, DE421, annual aberration) against Skyfield's vectorised
    altitude of the same 366 instants (per point);
  * heliacal rising searches for 10 bright stars over a year, on 1 thread and
    on 2 threads (each thread with its own evaluator chains).

Ratios are rival time / our time (> 1: we are faster); the thread ratio is
1-thread time / 2-thread time, printed next to the same ratio of a hashlib
control, which tells how many cores the machine really gives at that moment.

Run: .venv/bin/python benchmarks/bench_visibility.py [--quick]
"""

from __future__ import annotations

import hashlib
import sys
import threading
import time
import warnings
from pathlib import Path

import numpy as np

import _zerin_native as zn

REPO = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(REPO / "tests"))
sys.path.insert(0, str(REPO / "examples"))
import nutation_tables  # noqa: E402
from de421_evaluators import de421_chains  # noqa: E402

QUICK = "--quick" in sys.argv
REPEATS = 2 if QUICK else 5
LAT, LON, DT = 30.0, 31.0, 69.0

# name: ra deg, dec deg, V magnitude (J2000; proper motions left out)
BRIGHT = {
    "Sirius": (101.287, -16.716, -1.46), "Canopus": (95.988, -52.696, -0.74),
    "Arcturus": (213.915, 19.182, -0.05), "Vega": (279.235, 38.784, 0.03),
    "Capella": (79.172, 45.998, 0.08), "Rigel": (78.634, -8.202, 0.13),
    "Procyon": (114.825, 5.225, 0.34), "Betelgeuse": (88.793, 7.407, 0.42),
    "Aldebaran": (68.980, 16.509, 0.86), "Spica": (201.298, -11.161, 0.97),
}


def best(fn, repeats=REPEATS):
    times = []
    for _ in range(repeats):
        t0 = time.perf_counter()
        fn()
        times.append(time.perf_counter() - t0)
    return min(times)


def de421_path():
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        import skyfield_data
    return Path(skyfield_data.get_skyfield_data_path()) / "de421.bsp"


def bench_spline():
    from scipy.interpolate import make_smoothing_spline

    rng = np.random.default_rng(5)
    n = 10**5
    x = np.cumsum(rng.uniform(0.05, 1.0, n))
    y = np.sin(x / 30.0) + rng.normal(scale=0.1, size=n)
    xl, yl = x.tolist(), y.tolist()
    ours = best(lambda: zn.CubicSmoothingSpline(xl, yl, 5.0))
    theirs = best(lambda: make_smoothing_spline(x, y, lam=5.0))
    print(f"smoothing spline, 1e5 points: ours {ours * 1e3:8.2f} ms, SciPy {theirs * 1e3:8.2f} ms, "
          f"ratio {theirs / ours:6.2f}")


def bench_altitude(chains, path):
    from skyfield.api import load, load_file, wgs84

    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        ts = load.timescale(builtin=True)
    eph = load_file(str(path))
    days = np.arange(366) + 2459000.3
    sun, earth = chains["sun"], chains["earth"]

    def ours_run():
        for jd in days.tolist():
            zn.target_topocentric_altitude(sun, jd, LAT, LON, use_refraction=False, delta_t=DT, earth_eval=earth)

    observer = eph["earth"] + wgs84.latlon(LAT, LON)

    def skyfield_run():
        t = ts.ut1_jd(days)
        observer.at(t).observe(eph["sun"]).apparent().altaz()

    ours = best(ours_run) / len(days)
    theirs = best(skyfield_run) / len(days)
    print(f"Sun altitude, 366 daily points: ours {ours * 1e6:8.2f} us/point, Skyfield {theirs * 1e6:8.2f} "
          f"us/point, ratio {theirs / ours:6.2f}")


def bench_heliacal_threads(path):
    stars = list(BRIGHT.values())

    def make_work(chains, subset):
        evaluators = [(zn.RelativeEvaluator(zn.FixedStarEvaluator(ra, dec, 0, 0, 0, 0), chains["earth"]),
                       zn.arcus_visionis(mag, 6.5, 0.25)) for ra, dec, mag in subset]

        def work():
            for target, av in evaluators:
                zn.search_heliacal_rising(target, chains["sun"], 2458850.3, LAT, LON, av, 366, DT, chains["earth"])
        return work

    one = make_work(de421_chains(path), stars)
    halves = [make_work(de421_chains(path), stars[:5]), make_work(de421_chains(path), stars[5:])]

    def two():
        threads = [threading.Thread(target=w) for w in halves]
        for th in threads:
            th.start()
        for th in threads:
            th.join()

    t1 = best(one)
    t2 = best(two)
    print(f"heliacal risings, 10 stars x 366 days: 1 thread {t1 * 1e3:8.2f} ms, 2 threads {t2 * 1e3:8.2f} ms, "
          f"ratio {t1 / t2:6.2f}")
    # Control: the same split of a lock-free workload (hashlib releases the
    # interpreter lock on large buffers) shows what the machine gives two threads now.
    data = b"x" * (8 * 1024 * 1024)

    def digest(count):
        return lambda: [hashlib.sha256(data).digest() for _ in range(count)]

    c1 = best(digest(8))

    def c_two():
        threads = [threading.Thread(target=digest(4)) for _ in range(2)]
        for th in threads:
            th.start()
        for th in threads:
            th.join()

    c2 = best(c_two)
    print(f"control, hashlib.sha256 8 x 8 MB: 1 thread / 2 threads ratio {c1 / c2:6.2f}")


def main():
    nutation_tables.register(zn, nutation_tables.default_series())
    path = de421_path()
    chains = de421_chains(path)
    try:
        bench_spline()
    except ImportError:
        print("smoothing spline: SciPy not installed, skipped")
    bench_altitude(chains, path)
    bench_heliacal_threads(path)


if __name__ == "__main__":
    main()
