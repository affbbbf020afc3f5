"""Per-call cost of the calendar and time-scale conversions, with the peers
that offer the same operation from Python: pyerfa (cal2jd, jd2cal, the
utctai -> taitt -> dtdb chain, dtdb), CSPICE through SpiceyPy (utc2et, which
also parses a string) and Skyfield's TDB - TT series.

Every figure is the best of several runs of a loop of scalar Python calls,
so the interpreter's call overhead is part of each number, for us and for the
peers alike. Prints ns/op and the ratio peer / ours (> 1: ours is faster).
"""

from pathlib import Path

import erfa
import spiceypy as spice
from skyfield.timelib import tdb_minus_tt

import _zerin_native as zn
from common import RATIO_NOTE, per_call_ns, ratio

N = 20000
LSK = Path(__file__).resolve().parents[2] / "shared" / "data" / "kernels" / "naif0012.tls"


def report(title, ours, peers):
    print(f"{title:<44} ours {ours:8.0f} ns/op")
    for name, ns in peers:
        print(f"{'':<44} {name:<28} {ns:8.0f} ns/op  ratio {ratio(ns, ours):5.2f}")


def main():
    print(RATIO_NOTE)
    dates = [(1800 + (k % 400), 1 + k % 12, 1 + k % 28) for k in range(N)]
    jds = [2440000.5 + 0.37 * k for k in range(N)]

    report("julian_day", per_call_ns(zn.julian_day, dates),
           [("erfa.cal2jd", per_call_ns(erfa.cal2jd, dates))])
    report("calendar_from_jd", per_call_ns(zn.calendar_from_jd, [(j,) for j in jds]),
           [("erfa.jd2cal", per_call_ns(erfa.jd2cal, [(j, 0.0) for j in jds]))])

    tt = [(j,) for j in jds]
    report("TtToTdbEvaluator.convert", per_call_ns(zn.TtToTdbEvaluator.convert, tt), [
        ("erfa.dtdb", per_call_ns(erfa.dtdb, [(j, 0.0, 0.0, 0.0, 0.0, 0.0) for j in jds])),
        ("skyfield tdb_minus_tt", per_call_ns(tdb_minus_tt, tt)),
    ])

    if not LSK.is_file():
        print(f"jd_utc_to_et_seconds_past_j2000: skipped, {LSK} not present")
        return
    zn.load_naif_lsk(str(LSK))
    spice.furnsh(str(LSK))
    try:
        utc = [j for j in jds if j >= 2441317.5][: N // 4]

        def erfa_chain(jd):
            tai1, tai2 = erfa.utctai(jd, 0.0)
            tt1, tt2 = erfa.taitt(tai1, tai2)
            return ((tt1 - 2451545.0) + tt2) * 86400.0 + erfa.dtdb(tt1, tt2, 0.0, 0.0, 0.0, 0.0)

        strings = [(f"JD {j!r}",) for j in utc]
        report("jd_utc_to_et_seconds_past_j2000",
               per_call_ns(zn.jd_utc_to_et_seconds_past_j2000, [(j,) for j in utc]), [
                   ("erfa utctai+taitt+dtdb", per_call_ns(erfa_chain, [(j,) for j in utc])),
                   ("spice.utc2et (with parsing)", per_call_ns(spice.utc2et, strings)),
               ])
    finally:
        spice.unload(str(LSK))


if __name__ == "__main__":
    main()
