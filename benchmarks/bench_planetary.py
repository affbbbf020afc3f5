"""Apparent positions of ten bodies at one epoch: native evaluator vs peers.

Prints microseconds per epoch (all ten bodies) for
  - NativePlanetaryEvaluator.evaluate_all_planets_apparent_geocentric_ecliptic (DE421),
  - Skyfield: earth.at(t).observe(body).apparent() and the ecliptic frame, for the ten bodies (DE421),
  - pyswisseph: swe.calc_ut for the ten bodies with its built-in analytic ephemeris (Moshier),
and the ratios, then the throughput of four Python threads over one thread.
"""

from __future__ import annotations

import math
import sys
import threading
import time
from pathlib import Path

import _zerin_native as zn

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "examples"))
from planetary_routes import BODIES, routes_for  # noqa: E402


def best_of(fn, repeat=5):
    best = math.inf
    for _ in range(repeat):
        t0 = time.perf_counter()
        n = fn()
        best = min(best, (time.perf_counter() - t0) / n)
    return best


def main() -> None:
    import skyfield_data
    from skyfield.api import load, load_file
    from skyfield.framelib import ecliptic_frame

    de421 = str(Path(skyfield_data.get_skyfield_data_path()) / "de421.bsp")
    handle = zn.open_spk_kernel(de421)
    public, routes = routes_for(handle.catalog())
    ev = zn.NativePlanetaryEvaluator(handle)
    ts = load.timescale(builtin=True)
    eph = load_file(de421)
    t0 = ts.tdb_jd(2460000.5)
    m = t0.M.tolist()
    _, d_eps = t0._nutation_angles_radians
    eps = math.degrees(t0._mean_obliquity_radians + d_eps)

    epochs = [2460000.5 + 0.37 * k for k in range(2000)]

    def native():
        for jd in epochs:
            ev.evaluate_all_planets_apparent_geocentric_ecliptic(BODIES, public, routes, jd, eps, m)
        return len(epochs)

    names = ["sun", "moon", "mercury", "venus", "mars barycenter", "jupiter barycenter",
             "saturn barycenter", "uranus barycenter", "neptune barycenter", "pluto barycenter"]
    targets = [eph[n] for n in names]
    earth = eph["earth"]
    sf_epochs = [ts.tdb_jd(jd) for jd in epochs[:50]]

    def skyfield():
        for t in sf_epochs:
            e = earth.at(t)
            for body in targets:
                e.observe(body).apparent().frame_latlon(ecliptic_frame)
        return len(sf_epochs)

    import swisseph as swe
    swe_bodies = [swe.SUN, swe.MOON, swe.MERCURY, swe.VENUS, swe.MARS, swe.JUPITER, swe.SATURN,
                  swe.URANUS, swe.NEPTUNE, swe.PLUTO]
    flags = swe.FLG_MOSEPH | swe.FLG_SPEED

    def swisseph():
        for jd in epochs:
            for b in swe_bodies:
                swe.calc_ut(jd, b, flags)
        return len(epochs)

    native()  # load segments
    t_native = best_of(native)
    t_sky = best_of(skyfield, repeat=3)
    t_swe = best_of(swisseph)
    print(f"native evaluator     : {t_native * 1e6:10.2f} us per epoch (10 bodies)")
    print(f"Skyfield             : {t_sky * 1e6:10.2f} us per epoch   ratio {t_sky / t_native:8.1f}x")
    print(f"pyswisseph calc_ut   : {t_swe * 1e6:10.2f} us per epoch   ratio {t_swe / t_native:8.2f}x")

    # Threads: the lock is released during the computation.
    per_thread = 3000

    def worker():
        for k in range(per_thread):
            ev.evaluate_all_planets_apparent_geocentric_ecliptic(BODIES, public, routes, 2460000.5 + 0.11 * k, eps, m)

    one, four = throughput(worker, per_thread)
    print(f"throughput: 1 thread {one:10.0f} calls/s, 4 threads {four:10.0f} calls/s, ratio {four / one:.2f}")

    # Calibration on the same machine: hashlib also releases the interpreter
    # lock for its whole computation. Long calls show the core count; calls as
    # short as ours (~10 us) show what the lock hand-over between threads costs.
    import hashlib

    def hashlib_ratio(size, calls):
        buf = b"x" * size

        def digest():
            for _ in range(calls):
                hashlib.sha256(buf).digest()

        single, four = throughput(digest, calls)
        return four / single

    print(f"hashlib.sha256, 4 threads / 1 thread: 16 MB calls {hashlib_ratio(16 * 1024 * 1024, 4):.2f}, "
          f"8 KB calls (~7 us, like ours) {hashlib_ratio(8 * 1024, 20000):.2f}")


def throughput(work, calls):
    """Calls per second of work() (which makes `calls` calls) on one thread and on four at once."""
    start = time.perf_counter()
    work()
    one = calls / (time.perf_counter() - start)
    threads = [threading.Thread(target=work) for _ in range(4)]
    start = time.perf_counter()
    for th in threads:
        th.start()
    for th in threads:
        th.join()
    return one, 4 * calls / (time.perf_counter() - start)


if __name__ == "__main__":
    main()
