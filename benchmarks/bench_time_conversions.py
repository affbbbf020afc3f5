"""Calendar and time-scale conversions against the peers that offer the same
operation from Python: pyerfa (cal2jd, jd2cal, the utctai -> taitt -> dtdb
chain, dtdb), CSPICE through SpiceyPy (utc2et, which also parses a string)
and Skyfield's TDB - TT series.

Two rows per operation, each the best of the same number of interleaved
repeats after a warm-up, in ns per date:
  - one call per date (a loop of scalar Python calls on both sides, the
    interpreter's call overhead included), where single calls are a real use;
  - the array call: ours over a float64/int64 array against the peer's array
    call on the same array (pyerfa and Skyfield take arrays; SpiceyPy's
    utc2et does not, so it has the single-call row only). Skipped when this
    build has no array form of the function.
Prints the ratio peer / ours (above 1: ours is faster).
"""

from pathlib import Path

import erfa
import numpy as np
import spiceypy as spice
from skyfield.timelib import tdb_minus_tt

import _zerin_native as zn
from common import RATIO_NOTE, interleaved_best, ratio

N = 20000
REPEATS = 5
LSK = Path(__file__).resolve().parents[2] / "shared" / "data" / "kernels" / "naif0012.tls"


def loop(fn, args):
    def run():
        for a in args:
            fn(*a)
    return run


def array_call(fn):
    """fn itself when it runs (the module has the array form), else None."""
    try:
        fn()
    except TypeError:
        return None
    return fn


def report(title, n, ours_single, peers_single, ours_array=None, peers_array=()):
    singles = [ours_single] + [f for _, f in peers_single]
    arrays = ([ours_array] + [f for _, f in peers_array]) if ours_array is not None else []
    times = [t / n * 1e9 for t, _ in interleaved_best(singles + arrays, REPEATS)]
    print(f"{title}")
    print(f"  one call per date   ours {times[0]:8.0f} ns")
    for (name, _), ns in zip(peers_single, times[1:len(singles)]):
        print(f"  {'':20s}{name:<30} {ns:8.0f} ns  ratio {ratio(ns, times[0]):6.2f}")
    if ours_array is None:
        print("  array call          (no array form in this build)")
        return
    ours = times[len(singles)]
    print(f"  array of {n:<10} ours {ours:8.1f} ns")
    for (name, _), ns in zip(peers_array, times[len(singles) + 1:]):
        print(f"  {'':20s}{name:<30} {ns:8.1f} ns  ratio {ratio(ns, ours):6.2f}")


def main():
    print(RATIO_NOTE)
    years = np.array([1800 + (k % 400) for k in range(N)], dtype=np.int64)
    months = np.array([1 + k % 12 for k in range(N)], dtype=np.int64)
    days = np.array([1 + k % 28 for k in range(N)], dtype=np.int64)
    dates = list(zip(years.tolist(), months.tolist(), days.tolist()))
    jd_array = 2440000.5 + 0.37 * np.arange(N)
    jds = jd_array.tolist()
    out = np.empty(N)

    report("julian_day", N, loop(zn.julian_day, dates), [("erfa.cal2jd", loop(erfa.cal2jd, dates))],
           array_call(lambda: zn.julian_day(years, months, days, out=out)),
           [("erfa.cal2jd", lambda: erfa.cal2jd(years, months, days))])
    report("calendar_from_jd", N, loop(zn.calendar_from_jd, [(j,) for j in jds]),
           [("erfa.jd2cal", loop(erfa.jd2cal, [(j, 0.0) for j in jds]))],
           array_call(lambda: zn.calendar_from_jd(jd_array)),
           [("erfa.jd2cal", lambda: erfa.jd2cal(jd_array, 0.0))])
    report("TtToTdbEvaluator.convert", N, loop(zn.TtToTdbEvaluator.convert, [(j,) for j in jds]), [
        ("erfa.dtdb", loop(erfa.dtdb, [(j, 0.0, 0.0, 0.0, 0.0, 0.0) for j in jds])),
        ("skyfield tdb_minus_tt", loop(tdb_minus_tt, [(j,) for j in jds])),
    ], array_call(lambda: zn.TtToTdbEvaluator.convert(jd_array, out=out)), [
        ("erfa.dtdb", lambda: erfa.dtdb(jd_array, 0.0, 0.0, 0.0, 0.0, 0.0)),
        ("skyfield tdb_minus_tt", lambda: tdb_minus_tt(jd_array)),
    ])

    if not LSK.is_file():
        print(f"jd_utc_to_et_seconds_past_j2000: skipped, {LSK} not present")
        return
    zn.load_naif_lsk(str(LSK))
    spice.furnsh(str(LSK))
    try:
        utc_array = jd_array[jd_array >= 2441317.5][: N // 4]
        utc = utc_array.tolist()
        n = len(utc)
        utc_out = np.empty(n)

        def erfa_chain(jd):
            tai1, tai2 = erfa.utctai(jd, 0.0)
            tt1, tt2 = erfa.taitt(tai1, tai2)
            return ((tt1 - 2451545.0) + tt2) * 86400.0 + erfa.dtdb(tt1, tt2, 0.0, 0.0, 0.0, 0.0)

        strings = [(f"JD {j!r}",) for j in utc]
        report("jd_utc_to_et_seconds_past_j2000", n,
               loop(zn.jd_utc_to_et_seconds_past_j2000, [(j,) for j in utc]), [
                   ("erfa utctai+taitt+dtdb", loop(erfa_chain, [(j,) for j in utc])),
                   ("spice.utc2et (with parsing)", loop(spice.utc2et, strings)),
               ], array_call(lambda: zn.jd_utc_to_et_seconds_past_j2000(utc_array, out=utc_out)),
               [("erfa utctai+taitt+dtdb", lambda: erfa_chain(utc_array))])
    finally:
        spice.unload(str(LSK))


if __name__ == "__main__":
    main()
