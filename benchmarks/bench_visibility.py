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
2-thread throughput / 1-thread throughput (the same ten searches split over
two threads, or run one after the other on one), printed next to the same
ratio of a hashlib control, which tells how many cores the machine really
gives at that moment.

Run: .venv/bin/python benchmarks/bench_visibility.py [--quick]
"""

from __future__ import annotations

import sys
import warnings

import numpy as np

import _zerin_native as zn
from common import RATIO_NOTE, THREAD_NOTE, best_seconds, calibration_scaling, de421_path, ratio, thread_scaling

import nutation_tables
from de421_evaluators import de421_chains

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


def bench_spline():
    from scipy.interpolate import make_smoothing_spline

    rng = np.random.default_rng(5)
    n = 10**5
    x = np.cumsum(rng.uniform(0.05, 1.0, n))
    y = np.sin(x / 30.0) + rng.normal(scale=0.1, size=n)
    xl, yl = x.tolist(), y.tolist()
    ours = best_seconds(lambda: zn.CubicSmoothingSpline(xl, yl, 5.0), REPEATS)
    theirs = best_seconds(lambda: make_smoothing_spline(x, y, lam=5.0), REPEATS)
    print(f"smoothing spline, 1e5 points: ours {ours * 1e3:8.2f} ms, SciPy {theirs * 1e3:8.2f} ms, "
          f"ratio {ratio(theirs, ours):6.2f}")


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

    ours = best_seconds(ours_run, REPEATS) / len(days)
    theirs = best_seconds(skyfield_run, REPEATS) / len(days)
    print(f"Sun altitude, 366 daily points: ours {ours * 1e6:8.2f} us/point, Skyfield {theirs * 1e6:8.2f} "
          f"us/point, ratio {ratio(theirs, ours):6.2f}")


def bench_heliacal_threads(path):
    stars = list(BRIGHT.values())

    def make_work(chains, subset):
        evaluators = [(zn.RelativeEvaluator(zn.FixedStarEvaluator(ra, dec, 0, 0, 0, 0), chains["earth"]),
                       zn.arcus_visionis(mag, 6.5, 0.25)) for ra, dec, mag in subset]

        def work():
            for target, av in evaluators:
                zn.search_heliacal_rising(target, chains["sun"], 2458850.3, LAT, LON, av, 366, DT, chains["earth"])
        return work

    # Five stars per thread, each half with its own evaluator chains; on one
    # thread the two halves run one after the other.
    halves = [make_work(de421_chains(path), stars[:5]), make_work(de421_chains(path), stars[5:])]
    one, two = thread_scaling(halves, 5, 2, REPEATS)
    print(f"heliacal risings, 10 stars x 366 days: 1 thread {len(stars) / one * 1e3:8.2f} ms, "
          f"2 threads {len(stars) / two * 1e3:8.2f} ms, thread ratio {two / one:6.2f}")
    # Control: a lock-free workload (hashlib releases the interpreter lock on
    # large buffers) shows what the machine gives two threads now.
    print(f"control, hashlib.sha256 of 8 MB, 4 calls per thread: thread ratio "
          f"{calibration_scaling(8 * 1024 * 1024, 4, 2, REPEATS):6.2f}")


def main():
    print(RATIO_NOTE)
    print(THREAD_NOTE)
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
