"""Apparent positions of ten bodies at one epoch: native evaluator vs peers.

Prints microseconds per epoch (all ten bodies) for
  - the full per-epoch pipeline a caller runs (examples/demo.py): nutation_2000a and
    mean_obliquity_p03, the IAU 2006 precession-bias matrix (pyerfa's pmat06: the module
    has no Python precession function), the frame product, then
    NativePlanetaryEvaluator.evaluate_all_planets_apparent_geocentric_ecliptic (DE421);
  - the evaluator call alone, with one frame matrix reused for every epoch;
  - Skyfield: earth.at(t).observe(body).apparent() and the ecliptic frame, for the ten bodies (DE421),
    which computes its own frame at every epoch;
  - pyswisseph: swe.calc_ut for the ten bodies with its built-in analytic ephemeris (Moshier);
the ratios peer time / our time (above 1: we are faster), then the throughput of
two Python threads over one (this machine class has two cores), beside a
calibration workload (hashlib) that also releases the interpreter lock.
"""

from __future__ import annotations

import math

import _zerin_native as zn
from common import RATIO_NOTE, THREAD_NOTE, best_per_unit, calibration_scaling, de421_path, ratio, thread_scaling

import nutation_tables
from demo import true_of_date_frame
from planetary_routes import BODIES, routes_for

THREADS = 2


def main() -> None:
    from skyfield.api import load, load_file
    from skyfield.framelib import ecliptic_frame

    de421 = de421_path()
    nutation_tables.register(zn, nutation_tables.default_series())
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

    def native_pipeline():
        # Distinct epochs: the per-thread nutation cache never hits.
        for jd in epochs:
            frame, eps_true = true_of_date_frame(jd)
            ev.evaluate_all_planets_apparent_geocentric_ecliptic(BODIES, public, routes, jd, eps_true, frame)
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
    t_pipeline = best_per_unit(native_pipeline)
    t_native = best_per_unit(native)
    t_sky = best_per_unit(skyfield, 3)
    t_swe = best_per_unit(swisseph)
    print(RATIO_NOTE)
    print(f"{'':34s} {'us per epoch':>12s} {'Skyfield/ours':>14s} {'pyswisseph/ours':>16s}")
    for label, t in [("ours, full per-epoch pipeline", t_pipeline), ("ours, evaluator call alone", t_native)]:
        print(f"{label:34s} {t * 1e6:12.2f} {ratio(t_sky, t):14.1f} {ratio(t_swe, t):16.2f}")
    print(f"{'Skyfield (its own frame per epoch)':34s} {t_sky * 1e6:12.2f}")
    print(f"{'pyswisseph calc_ut (Moshier)':34s} {t_swe * 1e6:12.2f}")

    # Threads: the lock is released during the computation.
    per_thread = 3000

    def worker():
        for k in range(per_thread):
            ev.evaluate_all_planets_apparent_geocentric_ecliptic(BODIES, public, routes, 2460000.5 + 0.11 * k, eps, m)

    one, many = thread_scaling(worker, per_thread, THREADS)
    print(THREAD_NOTE)
    print(f"evaluator throughput: 1 thread {one:10.0f} calls/s, {THREADS} threads {many:10.0f} calls/s, "
          f"thread ratio {many / one:.2f}")

    # Calibration on the same machine: hashlib also releases the interpreter
    # lock for its whole computation. Long calls show the core count; calls as
    # short as ours (~10 us) show what the lock hand-over between threads costs.
    print(f"calibration, hashlib.sha256, thread ratio ({THREADS} threads / 1 thread): "
          f"16 MB calls {calibration_scaling(16 * 1024 * 1024, 4, THREADS):.2f}, "
          f"8 KB calls (~7 us, like ours) {calibration_scaling(8 * 1024, 20000, THREADS):.2f}")


if __name__ == "__main__":
    main()
