"""IAU 2000A nutation: _zerin_native.nutation_2000a against pyerfa.

Rows, each the best of the same number of interleaved repeats after a warm-up:
  - one epoch per Python call, every epoch fresh (our per-thread cache never
    hits), against erfa.nut06a called the same way (aim: at least 8x);
  - the array form over a float64 array of fresh epochs against erfa.nut06a
    on the same array (aim: at least 1x), when the module has the array form;
  - a cached call (the same epoch again), for scale.
Then two pipelines that wait on nutation, on DE421 (default series):
  - ecliptic_longitude_batch of the Sun over 2x10^4 sorted epochs against
    Skyfield's vectorised frame_latlon(ecliptic_frame), with a new Time every
    run (Skyfield keeps the nutation on its Time); aim >= 5x;
  - 366 daily topocentric altitudes of the Sun, one target_topocentric_altitude
    call per day, against Skyfield's vectorised altitude of the same instants
    (a new Time every run); aim >= 5x.
Tables: the IERS 2010 R06 tables when ../shared/data is present, and the
IAU 2000A series built from Skyfield's coefficients.
Prints the ratios peer time / our time (above 1: we are faster).
"""

from __future__ import annotations

import erfa
import numpy as np

import _zerin_native as zn
from common import RATIO_NOTE, interleaved_best, ratio

import nutation_tables
from common import de421_path
from de421_evaluators import de421_bodies, de421_chains

N = 4000
REPEATS = 5


def has_array_form() -> bool:
    try:
        zn.nutation_2000a(np.array([2451545.0]))
    except TypeError:
        return False
    except RuntimeError:  # no tables yet: the array overload exists
        pass
    return True


def main() -> None:
    rng = np.random.default_rng(2024)
    print(RATIO_NOTE)
    array_form = has_array_form()
    sources = []
    if nutation_tables.iers_2010_tables_available():
        sources.append(("IERS 2010 R06 tables", nutation_tables.load_iers_2010_tables()))
    sources.append(("Skyfield IAU 2000A series", nutation_tables.iau2000a_tables_from_skyfield()))
    for name, series in sources:
        nutation_tables.register(zn, series)
        rows = len(series.longitude_rows) + len(series.obliquity_rows)

        def fresh() -> np.ndarray:
            # Distinct epochs over 1900-2100, new for every run.
            return 2451545.0 + rng.uniform(-36525.0, 36525.0, N)

        def ours_scalar():
            for jd in fresh().tolist():
                zn.nutation_2000a(jd)

        def erfa_scalar():
            for jd in fresh().tolist():
                erfa.nut06a(jd, 0.0)

        def ours_array():
            zn.nutation_2000a(fresh(), out=out)

        def erfa_array():
            erfa.nut06a(fresh(), 0.0)

        def cached():
            for _ in range(N):
                zn.nutation_2000a(2451545.0)

        out = np.empty((N, 2))
        fns = [ours_scalar, erfa_scalar, cached] + ([ours_array, erfa_array] if array_form else [])
        times = [t / N * 1e9 for t, _ in interleaved_best(fns, REPEATS)]
        print(f"nutation_2000a, {name} ({rows} rows), ns per epoch")
        print(f"  one epoch per call, fresh epochs  ours {times[0]:8.0f}   erfa.nut06a {times[1]:8.0f}   "
              f"ratio {ratio(times[1], times[0]):6.2f}   (aim >= 8)")
        if array_form:
            print(f"  array of {N} fresh epochs         ours {times[3]:8.0f}   erfa.nut06a {times[4]:8.0f}   "
                  f"ratio {ratio(times[4], times[3]):6.2f}   (aim >= 1)")
        else:
            print("  array form: not in this build")
        print(f"  cached (same epoch)               ours {times[2]:8.0f}")
    pipelines()


def pipelines() -> None:
    import warnings

    from skyfield.api import load, load_file, wgs84
    from skyfield.framelib import ecliptic_frame

    nutation_tables.register(zn, nutation_tables.default_series())
    path = de421_path()
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        ts = load.timescale(builtin=True)
    eph = load_file(path)
    bodies = de421_bodies(zn, path)
    chains = de421_chains(path)
    print("pipelines that wait on nutation (DE421)")

    epochs = np.linspace(2451545.0, 2451545.0 + 20000 * 0.73, 20000)
    vector = eph["sun"] - eph["earth"]
    shift = iter(range(1, 10**6))

    def ours_longitudes():
        # Fresh epochs for each run (a shift of a few microseconds).
        zn.ecliptic_longitude_batch(bodies["sun"], bodies["earth"], epochs + next(shift) * 1e-11)

    def skyfield_longitudes():
        vector.at(ts.tdb_jd(epochs)).frame_latlon(ecliptic_frame)

    lat, lon, delta_t = 30.0, 31.0, 69.0
    days = np.arange(366) + 2459000.3
    observer = eph["earth"] + wgs84.latlon(lat, lon)

    def ours_altitudes():
        for jd in (days + next(shift) * 1e-11).tolist():
            zn.target_topocentric_altitude(chains["sun"], jd, lat, lon, use_refraction=False, delta_t=delta_t,
                                           earth_eval=chains["earth"])

    def skyfield_altitudes():
        observer.at(ts.ut1_jd(days)).observe(eph["sun"]).apparent().altaz()

    (t1, _), (t2, _), (t3, _), (t4, _) = interleaved_best(
        [ours_longitudes, skyfield_longitudes, ours_altitudes, skyfield_altitudes], REPEATS)
    print(f"  ecliptic_longitude_batch, 2e4 sorted epochs: ours {t1 * 1e3:8.2f} ms   Skyfield {t2 * 1e3:8.2f} ms   "
          f"ratio {ratio(t2, t1):6.2f}   (aim >= 5)")
    print(f"  Sun altitude, 366 daily calls: ours {t3 / 366 * 1e6:8.2f} us/day   Skyfield vectorised "
          f"{t4 / 366 * 1e6:8.2f} us/day   ratio {ratio(t4, t3):6.2f}   (aim >= 5)")


if __name__ == "__main__":
    main()
