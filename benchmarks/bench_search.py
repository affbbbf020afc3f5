"""Event searches on DE421: native searches vs Skyfield and pyswisseph.

Prints, with the ratio peer time / ours (above 1: we are faster), every pair
timed alike (both warmed, best of the same number of interleaved repeats):
  - Mercury's stations in right ascension over 50 years: find_stations (dt = 1 day,
    refined to 1e-12 day) against Skyfield's find_discrete on the sign of the
    rate of atan2(y, x) of the geometric (mercury - earth) ICRS vector
    (step 1 day, its default refinement to 1 ms);
  - Sun-Moon conjunctions in right ascension over 10 years: find_conjunctions
    against find_discrete on the sign of the wrapped RA difference;
  - ecliptic_longitude_batch over 2e4 and 1e5 sorted epochs (true ecliptic of
    date, IAU 2000A) against Skyfield's vectorised frame_latlon(ecliptic_frame),
    with fresh epochs and a new Time for every run (Skyfield keeps the
    nutation on its Time);
  - find_lunar_eclipses over 1960-1999 and over 100 years against Skyfield's
    eclipselib.lunar_eclipses;
  - find_solar_eclipses over 100 years against pyswisseph's loop of
    sol_eclipse_when_glob (its analytic ephemeris);
and the throughput of two Python threads, each searching (or running a pool
of 8 tasks) with its own evaluators, over the same work done one after the
other (the searches run without the interpreter lock), each beside a
calibration: the same ratio for lock-free native work of the same length.
"""

from __future__ import annotations

import itertools

import numpy as np

import _zerin_native as zn
from common import RATIO_NOTE, THREAD_NOTE, calibrated_thread_ratio, de421_path, interleaved_best, ratio, thread_line

import nutation_tables
from de421_evaluators import de421_bodies

REPEATS = 3


def native_bodies(path: str) -> dict:
    """DE421 bodies relative to the solar-system barycentre, on a handle of their own."""
    return de421_bodies(zn, path)


def report(label, ours, peer, detail="", peer_name="Skyfield", aim=None):
    target = f"   aim >= {aim:g}: {'met' if ratio(peer, ours) >= aim else 'NOT met'}" if aim else ""
    print(f"{label:<44} ours {ours * 1e3:10.2f} ms   {peer_name} {peer * 1e3:10.2f} ms   "
          f"ratio {ratio(peer, ours):8.1f}{target}{detail}")


def main() -> None:
    from skyfield.api import load, load_file
    from skyfield.framelib import ecliptic_frame
    from skyfield.searchlib import find_discrete

    print(RATIO_NOTE)
    print(THREAD_NOTE)
    print(f"each pair: both warmed, best of {REPEATS} interleaved runs")
    path = de421_path()
    bodies = native_bodies(path)
    ts = load.timescale(builtin=True)
    eph = load_file(path)
    nutation_tables.register(zn, nutation_tables.iau2000a_tables_from_skyfield())

    # Mercury's stations, 1960 to 2010.
    a, b = 2436934.5, 2455197.5
    mercury = eph["mercury"] - eph["earth"]

    def prograde(t):
        p = mercury.at(t)
        (x, y, _), (vx, vy, _) = p.position.km, p.velocity.km_per_s
        return x * vy - y * vx > 0.0

    prograde.step_days = 1.0
    (ours, stations), (peer, (times, _)) = interleaved_best([
        lambda: zn.find_stations(bodies["mercury"], bodies["earth"], a, b, 1.0),
        lambda: find_discrete(ts.tdb_jd(a), ts.tdb_jd(b), prograde)], REPEATS)
    gap = np.max(np.abs(np.array(stations) - times.tdb)) * 86400.0
    report("find_stations, Mercury, 50 years", ours, peer,
           f"   ({len(stations)} stations, largest difference {gap:.3f} s)")

    # New and full moons, 2000 to 2010.
    a, b = 2451544.5, 2455197.5
    moon, sun = eph["moon"] - eph["earth"], eph["sun"] - eph["earth"]

    def phase_half(t):
        p, q = moon.at(t).position.km, sun.at(t).position.km
        d = np.degrees(np.arctan2(p[1], p[0]) - np.arctan2(q[1], q[0]))
        return ((d % 360.0) < 180.0).astype(int)

    phase_half.step_days = 1.0
    (ours, events), (peer, (times, _)) = interleaved_best([
        lambda: zn.find_conjunctions(bodies["moon"], bodies["sun"], bodies["earth"], a, b, 1.0),
        lambda: find_discrete(ts.tdb_jd(a), ts.tdb_jd(b), phase_half)], REPEATS)
    gap = np.max(np.abs(np.array(events) - times.tdb)) * 86400.0
    report("find_conjunctions, Moon-Sun, 10 years", ours, peer,
           f"   ({len(events)} events, largest difference {gap:.3f} s)")

    # True ecliptic longitude of date at sorted epochs; every run gets epochs
    # of its own (and Skyfield a new Time), so no cache carries over.
    vector = eph["sun"] - eph["earth"]
    for count, aim in ((20_000, 5.0), (100_000, None)):
        base = np.linspace(2415020.5, 2469807.5, count)
        shifts = itertools.count(1)
        ours_epochs, peer_epochs = [], []

        def ours_run():
            epochs = base + next(shifts) * 1e-6
            ours_epochs.append(epochs)
            return zn.ecliptic_longitude_batch(bodies["sun"], bodies["earth"], epochs.tolist())

        def peer_run():
            epochs = base + next(shifts) * 1e-6
            peer_epochs.append(epochs)
            return vector.at(ts.tdb_jd(epochs)).frame_latlon(ecliptic_frame)[1].degrees

        (ours, lon), (peer, _) = interleaved_best([ours_run, peer_run], REPEATS)
        ref = vector.at(ts.tdb_jd(ours_epochs[-1])).frame_latlon(ecliptic_frame)[1].degrees
        gap = np.max(np.abs((np.array(lon) - ref + 180.0) % 360.0 - 180.0)) * 3.6e9
        report(f"ecliptic_longitude_batch, {count} epochs", ours, peer, f"   (largest difference {gap:.3f} uas)",
               aim=aim)

    # Eclipses.
    from skyfield import eclipselib

    geo = {k: zn.RelativeEvaluator(bodies[k], bodies["earth"]) for k in ("sun", "moon")}
    for label, (a, b), aim in (("1960-1999", (2436934.5, 2451544.5), 5.0), ("100 years", (2433282.5, 2469807.5), None)):
        (ours, lunar), (peer, (times, _, _)) = interleaved_best([
            lambda: zn.find_lunar_eclipses(geo["sun"], geo["moon"], a, b, 696340.0, 1737.1, 6378.1366, 5.0),
            lambda: eclipselib.lunar_eclipses(ts.tdb_jd(a), ts.tdb_jd(b), eph)], REPEATS)
        report(f"find_lunar_eclipses, {label}", ours, peer, f"   ({len(lunar)} vs {len(times)} eclipses)", aim=aim)

    import swisseph as swe

    a, b = 2433282.5, 2469807.5

    def swisseph_solar():
        out, jd = [], a
        while True:
            _, tret = swe.sol_eclipse_when_glob(jd, swe.FLG_MOSEPH)
            if tret[0] > b:
                return out
            out.append(tret[0])
            jd = tret[0] + 10.0

    (ours, solar), (peer, listed) = interleaved_best([
        lambda: zn.find_solar_eclipses(geo["sun"], geo["moon"], a, b, 696340.0, 1737.1, 5.0), swisseph_solar],
        REPEATS)
    report("find_solar_eclipses, 100 years", ours, peer,
           f"   ({len(solar)} geocentric disk overlaps of {len(listed)} eclipses)", peer_name="pyswisseph", aim=15.0)

    # Two threads, each with its own kernel handle and evaluators.
    a, b = 2415020.5, 2469807.5
    chains = [native_bodies(path) for _ in range(2)]
    searches = [lambda chain=chain: zn.find_stations(chain["mercury"], chain["earth"], a, b, 0.25)
                for chain in chains]
    print(thread_line("find_stations (150 years, dt 0.25 day), two searches", *calibrated_thread_ratio(searches)))
    # Two pools of 8 tasks (stations, ingresses, occultations), 1950 to 2000.
    a, b = 2433282.5, 2451544.5

    def make_pool(chain):
        pool = zn.SearchPool()
        earth = chain["earth"]
        for name in ("mercury", "venus", "mars"):
            pool.add_station_task(chain[name], earth)
            pool.add_ingress_task(chain[name], earth)
        pool.add_ingress_task(chain["sun"], earth)
        pool.add_occultation_task(chain["moon"], 1737.1, chain["venus"], 6051.8, earth)
        return pool

    pools = [make_pool(native_bodies(path)) for _ in range(2)]
    runs = [lambda pool=pool: pool.run(a, b, 1.0) for pool in pools]
    print(thread_line("two pools of 8 tasks (50 years)", *calibrated_thread_ratio(runs)))


if __name__ == "__main__":
    main()
