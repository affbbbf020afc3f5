"""IAU 2000A nutation per call: _zerin_native.nutation_2000a against pyerfa.

The native call is timed with its per-thread cache defeated (every epoch
distinct), once with the IERS 2010 R06 tables when ../shared/data is present
and once with the IAU 2000A series built from Skyfield's coefficients.
Rivals: erfa.nut06a (IAU 2000A with the IAU 2006 adjustments) and, for scale,
the truncated erfa.nut00b. A cached call (same epoch again) is shown too.
Prints ns per call and the ratios peer time / our time (above 1: we are faster).
"""

from __future__ import annotations

import erfa
import numpy as np

import _zerin_native as zn
from common import RATIO_NOTE, best_seconds, per_call_ns, ratio

import nutation_tables

N = 20000
REPEATS = 5


def main() -> None:
    rng = np.random.default_rng(2024)
    # Distinct epochs over 1900-2100; each repeat gets fresh ones so that the
    # 8-slot cache never hits.
    epochs = (2451545.0 + rng.uniform(-36525.0, 36525.0, N)).tolist()
    fresh = iter(range(1, 1000))

    def distinct():
        k = next(fresh)
        return [jd + k * 1e-6 for jd in epochs]

    nut06a = per_call_ns(lambda jd: erfa.nut06a(jd, 0.0), epochs, REPEATS)
    nut00b = per_call_ns(lambda jd: erfa.nut00b(jd, 0.0), epochs, REPEATS)
    print(f"erfa.nut06a                       {nut06a:9.0f} ns/call")
    print(f"erfa.nut00b                       {nut00b:9.0f} ns/call")
    print(RATIO_NOTE)

    sources = []
    if nutation_tables.iers_2010_tables_available():
        sources.append(("IERS 2010 R06 tables", nutation_tables.load_iers_2010_tables()))
    sources.append(("Skyfield IAU 2000A series", nutation_tables.iau2000a_tables_from_skyfield()))
    for name, series in sources:
        nutation_tables.register(zn, series)
        rows = len(series.longitude_rows) + len(series.obliquity_rows)

        def uncached(batch):
            for jd in batch:
                zn.nutation_2000a(jd)

        best = best_seconds(uncached, REPEATS, setup=distinct) / N * 1e9
        cached = per_call_ns(lambda jd: zn.nutation_2000a(2451545.0), epochs[:2000], REPEATS)
        print(f"nutation_2000a, {name} ({rows} rows)")
        print(f"  uncached                        {best:9.0f} ns/call   ratio nut06a/ours {ratio(nut06a, best):5.2f}"
              f"   nut00b/ours {ratio(nut00b, best):6.2f}")
        print(f"  cached (same epoch)             {cached:9.0f} ns/call")


if __name__ == "__main__":
    main()
