"""The six everyday jobs, each in at most five lines of user code (the lines between the markers),
checked against the bounds of the oracle tests."""

from __future__ import annotations

import numpy as np
import pytest

import zerin_native as zn


def test_six_tasks_in_at_most_five_lines_each(eph):
    # -- 1. apparent positions (1 line)
    pos = zn.Ephemeris().apparent("2024-04-08T18:17")
    # --
    assert pos["moon"].longitude_deg == pytest.approx(19.36, abs=0.01) and len(pos) == 10

    # -- 2. chart (1 line)
    ch = zn.Ephemeris().chart("2024-04-08T18:17", 51.4769, -0.0005, "P")
    # --
    assert len(ch.cusps_deg) == 12 and ch.asc_deg == ch.cusps_deg[0]

    # -- 3. stations and lunations (2 lines)
    stations = eph.stations("mercury", "2025-01-01", "2026-01-01")
    phases = eph.moon_phases("2025-01-01", "2025-02-01")
    # --
    assert [s.kind for s in stations[:2]] == ["retrograde", "direct"]
    assert stations[0].time.strftime("%Y-%m-%d %H:%M") == "2025-03-15 06:46"
    assert [p.kind for p in phases] == ["first quarter", "full moon", "last quarter", "new moon"]

    # -- 4. eclipses (2 lines)
    pytest.importorskip("zerin_native._eclipses", reason="the eclipse module is not in this checkout")
    lunar, solar = eph.lunar_eclipses("2025-01-01", "2026-01-01"), eph.solar_eclipses("2025-01-01", "2026-01-01")
    # --
    assert [e.kind for e in lunar] == ["total", "total"] and [e.kind for e in solar] == ["partial", "partial"]
    assert lunar[0].time.strftime("%Y-%m-%d %H:%M") == "2025-03-14 06:58"


def test_heliacal_rising_and_limb_profile_in_at_most_five_lines_each(eph):
    # -- 5. heliacal rising of Sirius at Cairo (1 line)
    rising = eph.heliacal(101.287, -16.716, -1.46, "2025-06-01", 30.04, 31.24, "rising")
    # --
    assert (rising.time.month, rising.time.day) in ((7, 31), (8, 1), (8, 2))

    rng = np.random.default_rng(5)
    d = rng.normal(size=(3, 20000))
    d /= np.linalg.norm(d, axis=0)
    radius = 1737.4 + 3.0 * (d[1] > 0.99)  # a 3-km plateau around the +y limb point
    x, y, z = (d * radius).copy()
    # -- 6. limb profile of a generated cloud seen from far along +x (2 lines)
    cloud = zn.native.LolaPointCloud(x, y, z)
    limb = cloud.project_max_radius_per_pa_bin(zn.native.Vec3(1, 0, 0), zn.native.Vec3(0, 1, 0),
                                               zn.native.Vec3(0, 0, 1), 0.0, 360.0, 2.0)
    # --
    radii = np.array(limb.radii_km)
    centres = np.array(limb.bin_centers_unwrapped_deg)
    east = np.abs(centres - 90.0) < 3.0  # position angle from north through east: +y is at 90
    assert radii[east].max() > 1739.0 and np.median(radii[~east]) < 1737.5
