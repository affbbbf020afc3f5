"""Apparent positions of ten bodies: the native pipeline against Skyfield and pyswisseph.

Each figure is the best of the same number of interleaved repeats after a
warm-up, in microseconds per epoch (all ten bodies). Rows:
  - one epoch per call: our whole pipeline (evaluate_apparent_batch with one
    epoch: nutation, IAU 2006 precession-bias, frame, ten positions) against
    Skyfield's single-epoch call (a fresh Time, earth.at(t).observe(body)
    .apparent().frame_latlon(ecliptic_frame) for the ten bodies); aim >= 300x;
  - 2,000 epochs: evaluate_apparent_batch over an array against Skyfield's
    array call on a fresh Time of the same 2,000 instants; aim >= 5x;
  - one epoch per call against pyswisseph calc_ut for the ten bodies (its
    analytic Moshier ephemeris, with speeds); aim >= 6x;
  - for reference: the evaluator call alone with one fixed frame, and the
    Python pipeline of examples/demo.py (nutation_2000a, mean_obliquity_p03,
    erfa.pmat06, the frame product, then the evaluator).
Then the thread ratio of the batch call on two threads beside its lock-free
calibration. Ratios are peer time / our time (above 1: we are faster).
"""

from __future__ import annotations

import numpy as np

import _zerin_native as zn
from common import (RATIO_NOTE, THREAD_NOTE, calibrated_thread_ratio, de421_path, interleaved_best, ratio,
                    thread_line)

import nutation_tables
from demo import true_of_date_frame
from planetary_routes import BODIES, routes_for

REPEATS = 3
SINGLE = 40    # epochs timed one call at a time
BATCH = 2000   # epochs of the array calls


def main() -> None:
    from skyfield.api import load, load_file
    from skyfield.framelib import ecliptic_frame
    import swisseph as swe

    de421 = de421_path()
    nutation_tables.register(zn, nutation_tables.default_series())
    handle = zn.open_spk_kernel(de421)
    public, routes = routes_for(handle.catalog())
    ev = zn.NativePlanetaryEvaluator(handle)
    ts = load.timescale(builtin=True)
    eph = load_file(de421)
    names = ["sun", "moon", "mercury", "venus", "mars barycenter", "jupiter barycenter",
             "saturn barycenter", "uranus barycenter", "neptune barycenter", "pluto barycenter"]
    targets = [eph[n] for n in names]
    earth = eph["earth"]
    swe_bodies = [swe.SUN, swe.MOON, swe.MERCURY, swe.VENUS, swe.MARS, swe.JUPITER, swe.SATURN,
                  swe.URANUS, swe.NEPTUNE, swe.PLUTO]
    flags = swe.FLG_MOSEPH | swe.FLG_SPEED
    rng = np.random.default_rng(5)

    def fresh(n):
        # New instants for every run: neither our nutation cache nor any
        # Skyfield Time attribute is reused.
        return np.sort(2451545.0 + rng.uniform(-18000.0, 18000.0, n))

    out1 = np.empty((1, len(BODIES), 5))

    def ours_single():
        for jd in fresh(SINGLE):
            ev.evaluate_apparent_batch(BODIES, public, routes, [float(jd)], out=out1)

    def skyfield_single():
        for jd in fresh(SINGLE):
            t = ts.tdb_jd(float(jd))
            e = earth.at(t)
            for body in targets:
                e.observe(body).apparent().frame_latlon(ecliptic_frame)

    def swisseph_single():
        for jd in fresh(SINGLE).tolist():
            for b in swe_bodies:
                swe.calc_ut(jd, b, flags)

    def python_pipeline():
        for jd in fresh(SINGLE).tolist():
            frame, eps_true = true_of_date_frame(jd)
            ev.evaluate_all_planets_apparent_geocentric_ecliptic(BODIES, public, routes, jd, eps_true, frame)

    frame0, eps0 = true_of_date_frame(2460000.5)

    def evaluator_alone():
        for jd in fresh(SINGLE).tolist():
            ev.evaluate_all_planets_apparent_geocentric_ecliptic(BODIES, public, routes, jd, eps0, frame0)

    out = np.empty((BATCH, len(BODIES), 5))

    def ours_batch():
        ev.evaluate_apparent_batch(BODIES, public, routes, fresh(BATCH), out=out)

    def skyfield_batch():
        t = ts.tdb_jd(fresh(BATCH))
        e = earth.at(t)
        for body in targets:
            e.observe(body).apparent().frame_latlon(ecliptic_frame)

    fns = [ours_single, skyfield_single, swisseph_single, python_pipeline, evaluator_alone, ours_batch,
           skyfield_batch]
    t = [best for best, _ in interleaved_best(fns, REPEATS)]
    per = [x / SINGLE * 1e6 for x in t[:5]] + [x / BATCH * 1e6 for x in t[5:]]
    print(RATIO_NOTE)
    print("microseconds per epoch, ten bodies")
    print(f"one epoch per call: ours {per[0]:8.2f}  Skyfield single call {per[1]:9.2f}  "
          f"ratio {ratio(per[1], per[0]):7.1f}  (aim >= 300)")
    print(f"{BATCH} epochs in one call: ours {per[5]:8.2f}  Skyfield array call (fresh Time) {per[6]:8.2f}  "
          f"ratio {ratio(per[6], per[5]):6.2f}  (aim >= 5)")
    print(f"one epoch per call: ours {per[0]:8.2f}  pyswisseph calc_ut x10 {per[2]:8.2f}  "
          f"ratio {ratio(per[2], per[0]):6.2f}  (aim >= 6)")
    print(f"reference: Python pipeline of examples/demo.py {per[3]:8.2f}, evaluator call alone {per[4]:8.2f}")

    print(THREAD_NOTE)
    epochs = fresh(BATCH)
    outs = [np.empty_like(out), np.empty_like(out)]
    work = [lambda o=o: ev.evaluate_apparent_batch(BODIES, public, routes, epochs + 1e-6 * np.arange(BATCH), out=o)
            for o in outs]
    print(thread_line(f"evaluate_apparent_batch, {BATCH} epochs", *calibrated_thread_ratio(work)))


if __name__ == "__main__":
    main()
