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

Ratios are rival time / our time (> 1: we are faster), both sides warmed and
timed as the best of the same number of interleaved runs, each run on fresh
instants (a new Skyfield Time; our per-thread nutation cache holds no epoch
of the run); the thread ratio is 2-thread throughput / 1-thread throughput
(the same ten searches split over two threads, or run one after the other on
one), printed next to the same ratio of a lock-free calibration (native work
that releases the interpreter lock), which tells how many cores the machine
really gives at that moment.

Run: .venv/bin/python benchmarks/bench_visibility.py [--quick]
"""

from __future__ import annotations

import sys
import warnings

import numpy as np

import _zerin_native as zn
import itertools

from common import RATIO_NOTE, THREAD_NOTE, calibrated_thread_ratio, de421_path, interleaved_best, ratio, thread_line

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
    (ours, _), (theirs, _) = interleaved_best([lambda: zn.CubicSmoothingSpline(xl, yl, 5.0),
                                               lambda: make_smoothing_spline(x, y, lam=5.0)], REPEATS)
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

    shifts = itertools.count(1)  # every run a new set of instants

    def ours_run():
        for jd in (days + next(shifts) * 1e-6).tolist():
            zn.target_topocentric_altitude(sun, jd, LAT, LON, use_refraction=False, delta_t=DT, earth_eval=earth)

    observer = eph["earth"] + wgs84.latlon(LAT, LON)

    def skyfield_run():
        t = ts.ut1_jd(days + next(shifts) * 1e-6)
        observer.at(t).observe(eph["sun"]).apparent().altaz()

    (ours, _), (theirs, _) = interleaved_best([ours_run, skyfield_run], REPEATS)
    ours, theirs = ours / len(days), theirs / len(days)
    print(f"Sun altitude, 366 daily points (one call per day vs one array call): ours {ours * 1e6:8.2f} us/point, "
          f"Skyfield {theirs * 1e6:8.2f} us/point, ratio {ratio(theirs, ours):6.2f}, aim >= 5: "
          f"{'met' if ratio(theirs, ours) >= 5.0 else 'NOT met'}")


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
    print(thread_line("heliacal risings, 10 stars x 366 days (5 per thread)", *calibrated_thread_ratio(halves, 2, REPEATS)))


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
