"""zerin_native jobs against the peers, in the form a user would pick (peer time / our time).

- Apparent positions of the ten bodies at 2,000 instants: ``Ephemeris.apparent`` on an array of
  Julian dates against Skyfield's array call (``observe().apparent().frame_latlon(ecliptic_frame)``
  for each body on one fresh ``Time`` array); ours with the longitude rate (three frame matrices
  per instant) and without (``speed=False``, one). Aim: at least 5x.
- One chart (angles and Placidus cusps) against pyswisseph ``houses_ex``.
Both sides are warmed and take the best of the same number of interleaved repeats.
"""

from __future__ import annotations

import warnings

import numpy as np

from common import RATIO_NOTE, best_seconds, de421_path, ratio

import zerin_native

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
    eph.apparent(epochs[:8])

    def skyfield(jd):
        t = ts.tt_jd(jd + 69.184 / 86400.0)  # a fresh Time each run
        e = earth.at(t)
        return [e.observe(kernel[name]).apparent().frame_latlon(ecliptic_frame) for name in SKYFIELD_NAMES]

    repeats = 3
    times = {"skyfield": np.inf, "ours": np.inf, "ours_nospeed": np.inf}
    for r in range(repeats):  # interleaved, fresh epochs every run
        jd = epochs + 1e-3 * (r + 1)
        times["skyfield"] = min(times["skyfield"], best_seconds(lambda: skyfield(jd), 1))
        times["ours"] = min(times["ours"], best_seconds(lambda: eph.apparent(jd), 1))
        times["ours_nospeed"] = min(times["ours_nospeed"], best_seconds(lambda: eph.apparent(jd, speed=False), 1))
    print(RATIO_NOTE)
    print(f"apparent, 10 bodies x {n} instants: Skyfield {times['skyfield'] * 1e6 / n:.1f} us/instant")
    print(f"  Ephemeris.apparent            {times['ours'] * 1e6 / n:8.1f} us/instant  ratio "
          f"{ratio(times['skyfield'], times['ours']):.2f}  (aim >= 5)")
    print(f"  Ephemeris.apparent(speed=False) {times['ours_nospeed'] * 1e6 / n:6.1f} us/instant  ratio "
          f"{ratio(times['skyfield'], times['ours_nospeed']):.2f}  (aim >= 5)")

    when = "2024-04-08T18:17"
    chart = eph.chart(when, 51.4769, -0.0005, "P")
    ours = best_seconds(lambda: eph.chart(when, 51.4769, -0.0005, "P"), 200)
    peer = best_seconds(lambda: swe.houses_ex(chart.jd_ut1, 51.4769, -0.0005, b"P"), 200)
    print(f"chart (angles + Placidus cusps): ours {ours * 1e6:.1f} us, pyswisseph houses_ex {peer * 1e6:.1f} us, "
          f"ratio {ratio(peer, ours):.2f}  (no aim; ours includes the UTC conversions)")


if __name__ == "__main__":
    main()
