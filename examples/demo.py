"""The main jobs through the zerin_native package, now or at a given UTC: apparent
geocentric positions of the Sun, Moon and planets, the chart angles and Placidus
cusps at Greenwich, and the stations, lunations, sign ingresses and eclipses of
the following year.

    python examples/demo.py                      # the current moment
    python examples/demo.py 2024-04-08T18:17     # a UTC date and time

Each job is one call; the package loads its data on first need (DE421 from
skyfield-data, leap seconds from astropy-iers-data, the IAU 2000A nutation
series shipped with it). ``true_of_date_frame`` below shows the same frame
built by hand from the module's calls and pyerfa (the road the package spares a
caller; the planetary benchmark times it).
"""

from __future__ import annotations

import datetime as dt
import math
import sys

import _zerin_native as zn

import zerin_native

SIGNS = ["Ari", "Tau", "Gem", "Cnc", "Leo", "Vir", "Lib", "Sco", "Sgr", "Cap", "Aqr", "Psc"]


def parse_utc(argv: list[str]) -> dt.datetime:
    if len(argv) > 1:
        return dt.datetime.fromisoformat(argv[1]).replace(tzinfo=dt.timezone.utc)
    return dt.datetime.now(dt.timezone.utc)


def zodiac(lon: float) -> str:
    sign = int(lon // 30.0)
    within = lon - 30.0 * sign
    deg = int(within)
    minutes = (within - deg) * 60.0
    return f"{deg:2d} {SIGNS[sign]} {minutes:05.2f}'"


def true_of_date_frame(jd_tt: float) -> tuple[list[list[float]], float]:
    """Precession-nutation matrix (ICRS to true equator and equinox of date) and true obliquity (degrees)."""
    import erfa

    dpsi, deps = zn.nutation_2000a(jd_tt)  # degrees
    eps_mean = zn.mean_obliquity_p03(jd_tt)  # degrees
    eps_true = eps_mean + deps
    # N = R1(-eps_true) R3(-dpsi) R1(eps_mean) with frame rotations.
    n = zn.Mat3.mul_mat(zn.Mat3.rot_x(-math.radians(eps_true)),
                        zn.Mat3.mul_mat(zn.Mat3.rot_z(-math.radians(dpsi)), zn.Mat3.rot_x(math.radians(eps_mean))))
    pb = erfa.pmat06(jd_tt, 0.0).tolist()
    return [list(row) for row in zn.rotation_matrix_multiply(n.data, pb)], eps_true


GREENWICH = (51.4769, -0.0005)  # latitude, longitude in degrees (east positive)


def main(argv: list[str]) -> None:
    when = parse_utc(argv)
    year_later = when + dt.timedelta(days=365)
    eph = zerin_native.Ephemeris()                                   # DE421 from skyfield-data

    positions = eph.apparent(when)                                   # ten bodies, true ecliptic of date
    print(f"{zn.__doc__}  (AVX2 kernels: {zn._runtime_avx2_available()})")
    print(f"UTC {when:%Y-%m-%d %H:%M:%S}   JD(TDB) {zerin_native.jd_tdb(when):.6f}   "
          f"Delta T {zerin_native.delta_t(when):.3f} s")
    print("apparent geocentric, true ecliptic and equinox of date (DE421)\n")
    print(f"{'body':8s} {'longitude':>12s} {'':14s} {'latitude':>10s} {'distance km':>16s} {'speed deg/d':>12s}")
    for name, p in positions.items():
        flag = " R" if p.speed_deg_per_day < 0 else ""
        print(f"{name:8s} {p.longitude_deg:12.6f} {zodiac(p.longitude_deg):14s} {p.latitude_deg:+10.6f} "
              f"{p.distance_km:16.1f} {p.speed_deg_per_day:+12.6f}{flag}")

    chart = eph.chart(when, *GREENWICH, "P")                         # angles and Placidus cusps
    print(f"\nGreenwich ({GREENWICH[0]:.4f} N): ARMC {chart.armc_deg:.4f}  Asc {zodiac(chart.asc_deg)}  "
          f"MC {zodiac(chart.mc_deg)}  Vertex {zodiac(chart.vertex_deg)}  East Point {zodiac(chart.east_point_deg)}")
    print("Placidus cusps: " + "  ".join(f"{i + 1}:{zodiac(c).strip()}" for i, c in enumerate(chart.cusps_deg)))

    events = (eph.stations("mercury", when, year_later) + eph.moon_phases(when, year_later)
              + eph.ingresses("sun", when, year_later))
    try:
        events += eph.lunar_eclipses(when, year_later) + eph.solar_eclipses(when, year_later)
    except ImportError:  # a checkout without the eclipse module
        pass
    print("\nthe next 365 days (UTC):")
    for event in sorted(events, key=lambda e: e.jd_tdb):
        what = {"Station": lambda e: f"Mercury station {e.kind}",
                "Ingress": lambda e: f"Sun enters {e.sign}",
                "LunarEclipse": lambda e: f"{e.kind} lunar eclipse, umbral magnitude {e.umbral_magnitude:.3f}",
                "SolarEclipse": lambda e: f"{e.kind} solar eclipse"}.get(type(event).__name__, lambda e: e.kind)
        print(f"  {event.time:%Y-%m-%d %H:%M}  {what(event)}")


if __name__ == "__main__":
    main(sys.argv)
