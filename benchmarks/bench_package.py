"""zerin_native jobs against the peers, in the form a user would pick (peer time / our time).

- Apparent positions of the ten bodies at 2,000 instants: ``Ephemeris.apparent`` on an array of
  Julian dates (one ``evaluate_apparent_batch`` call) against Skyfield's array call
  (``observe().apparent().frame_latlon(ecliptic_frame)`` for each body on one fresh ``Time``
  array); ours with the rate of the apparent longitude (the batch's ``apparent_speed=True``) and
  without (``speed=False``). Aim: at least 5x.
- The same at one instant per call (no aim; reported so that a slower single call shows).
- One chart (angles and Placidus cusps) against pyswisseph ``houses_ex``.
Both sides are warmed and take the best of the same number of interleaved repeats.
"""

from __future__ import annotations

import warnings

import numpy as np

from common import RATIO_NOTE, best_seconds, de421_path, interleaved_best, ratio

import zerin_native

REPEATS = 5
SINGLE = 40  # instants timed one call at a time

SKYFIELD_NAMES = ["sun", "moon", "mercury", "venus", "mars barycenter", "jupiter barycenter",
                  "saturn barycenter", "uranus barycenter", "neptune barycenter", "pluto barycenter"]


def main() -> None:
    from skyfield.api import load, load_file
    from skyfield.framelib import ecliptic_frame
    import swisseph as swe

    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        ts = load.timescale(builtin=True)
    kernel = load_file(de421_path())
    earth = kernel["earth"]
    eph = zerin_native.Ephemeris(de421_path())
    n = 2000
    epochs = 2460000.5 + np.arange(n) * 0.731
    fresh = iter(range(1, 10**6))

    def skyfield(jd):
        t = ts.tt_jd(jd + 69.184 / 86400.0)  # a fresh Time each run
        e = earth.at(t)
        return [e.observe(kernel[name]).apparent().frame_latlon(ecliptic_frame) for name in SKYFIELD_NAMES]

    # Interleaved best of REPEATS after a warm-up; every run takes new instants (no cache helps).
    (sky, _), (ours, _), (nospeed, _) = interleaved_best(
        [lambda: skyfield(epochs + 1e-3 * next(fresh)), lambda: eph.apparent(epochs + 1e-3 * next(fresh)),
         lambda: eph.apparent(epochs + 1e-3 * next(fresh), speed=False)], repeats=REPEATS)
    print(RATIO_NOTE)
    print(f"apparent, 10 bodies x {n} instants: Skyfield {sky * 1e6 / n:.1f} us/instant")
    print(f"  Ephemeris.apparent              {ours * 1e6 / n:6.1f} us/instant  ratio {ratio(sky, ours):.2f}  (aim >= 5)")
    print(f"  Ephemeris.apparent(speed=False) {nospeed * 1e6 / n:6.1f} us/instant  ratio "
          f"{ratio(sky, nospeed):.2f}  (aim >= 5)")

    # One instant per call, a new instant every call.
    singles = 2460000.5 + np.arange(SINGLE) * 0.37
    (sky1, _), (ours1, _), (nospeed1, _) = interleaved_best(
        [lambda: [skyfield(jd) for jd in singles + 1e-3 * next(fresh)],
         lambda: [eph.apparent(float(jd)) for jd in singles + 1e-3 * next(fresh)],
         lambda: [eph.apparent(float(jd), speed=False) for jd in singles + 1e-3 * next(fresh)]], repeats=REPEATS)
    print(f"apparent, 10 bodies at one instant per call: Skyfield {sky1 * 1e6 / SINGLE:.0f} us/call")
    print(f"  Ephemeris.apparent              {ours1 * 1e6 / SINGLE:6.0f} us/call  ratio {ratio(sky1, ours1):.2f}  "
          "(no aim)")
    print(f"  Ephemeris.apparent(speed=False) {nospeed1 * 1e6 / SINGLE:6.0f} us/call  ratio "
          f"{ratio(sky1, nospeed1):.2f}  (no aim)")

    when = "2024-04-08T18:17"
    chart = eph.chart(when, 51.4769, -0.0005, "P")
    ours = best_seconds(lambda: eph.chart(when, 51.4769, -0.0005, "P"), 200)
    peer = best_seconds(lambda: swe.houses_ex(chart.jd_ut1, 51.4769, -0.0005, b"P"), 200)
    print(f"chart (angles + Placidus cusps): ours {ours * 1e6:.1f} us, pyswisseph houses_ex {peer * 1e6:.1f} us, "
          f"ratio {ratio(peer, ours):.2f}  (no aim; ours includes the UTC conversions)")


if __name__ == "__main__":
    main()
