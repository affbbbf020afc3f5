"""Longitude-event searches on DE421: native searches vs Skyfield.

Prints, with the ratio peer time / ours (above 1: we are faster):
  - Mercury's stations in right ascension over 50 years: find_stations (dt = 1 day,
    refined to 1e-12 day) against Skyfield's find_discrete on the sign of the
    rate of atan2(y, x) of the geometric (mercury - earth) ICRS vector
    (step 1 day, its default refinement to 1 ms);
  - Sun-Moon conjunctions in right ascension over 10 years: find_conjunctions
    against find_discrete on the sign of the wrapped RA difference;
  - ecliptic_longitude_batch over 1e5 epochs (true ecliptic of date, IAU 2000A)
    against Skyfield's vectorised frame_latlon(ecliptic_frame);
  - find_lunar_eclipses over 100 years against Skyfield's eclipselib.lunar_eclipses;
  - find_solar_eclipses over 100 years against pyswisseph's loop of
    sol_eclipse_when_glob (its analytic ephemeris);
and the throughput of two Python threads, each searching (or running a pool
of 8 tasks) with its own evaluators, over the same work done one after the
other (the searches run without the interpreter lock), with a calibration of
what the machine allows two threads at the moment.
"""

from __future__ import annotations

import numpy as np

import _zerin_native as zn
from common import (RATIO_NOTE, THREAD_NOTE, best_seconds_and_result, calibration_scaling, de421_path, ratio,
                    thread_scaling)

import nutation_tables
from de421_evaluators import de421_bodies


def native_bodies(path: str) -> dict:
    """DE421 bodies relative to the solar-system barycentre, on a handle of their own."""
    return de421_bodies(zn, path)


def report(label, ours, peer, detail=""):
    print(f"{label:<44} ours {ours * 1e3:10.2f} ms   Skyfield {peer * 1e3:10.2f} ms   "
          f"ratio {ratio(peer, ours):8.1f}{detail}")


def main() -> None:
    from skyfield.api import load, load_file
    from skyfield.framelib import ecliptic_frame
    from skyfield.searchlib import find_discrete

    print(RATIO_NOTE)
    print(THREAD_NOTE)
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
    ours, stations = best_seconds_and_result(
        lambda: zn.find_stations(bodies["mercury"], bodies["earth"], a, b, 1.0), 3)
    peer, (times, _) = best_seconds_and_result(lambda: find_discrete(ts.tdb_jd(a), ts.tdb_jd(b), prograde), 1)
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
    ours, events = best_seconds_and_result(
        lambda: zn.find_conjunctions(bodies["moon"], bodies["sun"], bodies["earth"], a, b, 1.0), 3)
    peer, (times, _) = best_seconds_and_result(lambda: find_discrete(ts.tdb_jd(a), ts.tdb_jd(b), phase_half), 1)
    gap = np.max(np.abs(np.array(events) - times.tdb)) * 86400.0
    report("find_conjunctions, Moon-Sun, 10 years", ours, peer,
           f"   ({len(events)} events, largest difference {gap:.3f} s)")

    # True ecliptic longitude of date at 1e5 epochs.
    epochs = np.linspace(2415020.5, 2469807.5, 100_000)
    epoch_list = epochs.tolist()
    vector = eph["sun"] - eph["earth"]
    ours, lon = best_seconds_and_result(
        lambda: zn.ecliptic_longitude_batch(bodies["sun"], bodies["earth"], epoch_list), 1)
    peer, ref = best_seconds_and_result(
        lambda: vector.at(ts.tdb_jd(epochs)).frame_latlon(ecliptic_frame)[1].degrees, 1)
    gap = np.max(np.abs((np.array(lon) - ref + 180.0) % 360.0 - 180.0)) * 3.6e9
    report("ecliptic_longitude_batch, 1e5 epochs", ours, peer, f"   (largest difference {gap:.3f} uas)")

    # Eclipses, 1950 to 2050.
    from skyfield import eclipselib

    a, b = 2433282.5, 2469807.5
    geo = {k: zn.RelativeEvaluator(bodies[k], bodies["earth"]) for k in ("sun", "moon")}
    ours, lunar = best_seconds_and_result(
        lambda: zn.find_lunar_eclipses(geo["sun"], geo["moon"], a, b, 696340.0, 1737.1, 6378.1366, 5.0), 3)
    peer, (times, _, _) = best_seconds_and_result(
        lambda: eclipselib.lunar_eclipses(ts.tdb_jd(a), ts.tdb_jd(b), eph), 1)
    report("find_lunar_eclipses, 100 years", ours, peer, f"   ({len(lunar)} vs {len(times)} eclipses)")

    import swisseph as swe

    def swisseph_solar():
        out, jd = [], a
        while True:
            _, tret = swe.sol_eclipse_when_glob(jd, swe.FLG_MOSEPH)
            if tret[0] > b:
                return out
            out.append(tret[0])
            jd = tret[0] + 10.0

    ours, solar = best_seconds_and_result(
        lambda: zn.find_solar_eclipses(geo["sun"], geo["moon"], a, b, 696340.0, 1737.1, 5.0), 3)
    peer, listed = best_seconds_and_result(swisseph_solar, 1)
    print(f"{'find_solar_eclipses, 100 years':<44} ours {ours * 1e3:10.2f} ms   pyswisseph {peer * 1e3:8.2f} ms   "
          f"ratio {ratio(peer, ours):8.1f}   ({len(solar)} geocentric disk overlaps of {len(listed)} eclipses)")

    # Two threads, each with its own kernel handle and evaluators.
    a, b = 2415020.5, 2469807.5
    chains = [native_bodies(path) for _ in range(2)]
    searches = [lambda chain=chain: zn.find_stations(chain["mercury"], chain["earth"], a, b, 0.25)
                for chain in chains]
    one, two = thread_scaling(searches, 1, 2, repeats=3)
    print(f"find_stations (150 years, dt 0.25 day): 1 thread {1e3 / one:.1f} ms per search, two searches on "
          f"2 threads {2e3 / two:.1f} ms, thread ratio {two / one:.2f}")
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
    one, two = thread_scaling(runs, 1, 2, repeats=3)
    print(f"two pools of 8 tasks (50 years): one after the other {2e3 / one:.1f} ms, on 2 threads "
          f"{2e3 / two:.1f} ms, thread ratio {two / one:.2f}")

    # What this machine allows two threads right now: hashlib also releases the
    # lock for long inputs, so its ratio is the ceiling for ours.
    print(f"calibration, hashlib.sha256 of 64 MB: thread ratio {calibration_scaling(64 * 1024 * 1024, 1, 2, 3):.2f}")


if __name__ == "__main__":
    main()
