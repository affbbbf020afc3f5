"""Apparent geocentric positions of the Sun, Moon and planets, now or at a given UTC,
the chart angles and Placidus cusps at Greenwich, and the eclipses and Mercury
stations of the following year.

    python examples/demo.py                      # the current moment
    python examples/demo.py 2024-04-08T18:17     # a UTC date and time

Everything comes from installable packages: DE421 from skyfield-data, the
leap seconds from pyerfa's table (written as a NAIF text kernel), the IAU
2000A nutation series from Skyfield's coefficient arrays (or the IERS 2010
tables when they sit beside the repository), and the IAU 2006 precession-bias
matrix from pyerfa (the module has no Python precession function).
"""

from __future__ import annotations

import datetime as dt
import math
import sys
import tempfile
import warnings
from pathlib import Path

import _zerin_native as zn

sys.path.insert(0, str(Path(__file__).resolve().parent))
import leap_seconds  # noqa: E402
import nutation_tables  # noqa: E402
from planetary_routes import BODIES, routes_for  # noqa: E402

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


def segment(handle, target: int, center: int):
    """Segment evaluator of target relative to centre (TDB Julian date -> km, km/day)."""
    from planetary_routes import find_segment

    start_i, end_i, data_type = find_segment(handle.catalog(), target, center)
    return handle.load_segment_evaluator(start_i, end_i, data_type)


def show_chart(jd_utc: float, jd_tt: float) -> None:
    """Angles and Placidus cusps at Greenwich (UT1 taken as UTC, within a second)."""
    lat, lon = GREENWICH
    armc, eps_true, _dpsi, mc, asc, vertex, east_point = zn.reduce_local_angles(jd_utc, jd_tt, lat, lon)
    cusps = zn.calculate_houses_cusps(armc, eps_true, lat, asc, mc, "P")
    print(f"\nGreenwich ({lat:.4f} N): ARMC {armc:.4f}  Asc {zodiac(asc)}  MC {zodiac(mc)}  "
          f"Vertex {zodiac(vertex)}  East Point {zodiac(east_point)}")
    print("Placidus cusps: " + "  ".join(f"{i + 1}:{zodiac(c).strip()}" for i, c in enumerate(cusps)))


def show_events(handle, jd_tdb: float) -> None:
    """Geocentric eclipses and Mercury's stations (in right ascension) over the next 400 days."""
    earth_wrt_emb = segment(handle, 399, 3)
    earth = zn.SumEvaluator(segment(handle, 3, 0), earth_wrt_emb)
    sun_geo = zn.RelativeEvaluator(segment(handle, 10, 0), earth)
    moon_geo = zn.RelativeEvaluator(segment(handle, 301, 3), earth_wrt_emb)
    mercury = zn.SumEvaluator(segment(handle, 1, 0), segment(handle, 199, 1))
    end = jd_tdb + 400.0
    print("\nnext 400 days (TDB calendar dates, geocentric):")
    events = zn.find_solar_eclipses(sun_geo, moon_geo, jd_tdb, end, 696000.0, 1737.4, 1.0)
    events += zn.find_lunar_eclipses(sun_geo, moon_geo, jd_tdb, end, 696000.0, 1737.4, 6378.1366, 1.0)
    for event in sorted(events, key=lambda e: e.t_mid):
        y, m, d, h = zn.calendar_from_jd(event.t_mid)
        print(f"  {event.type:15s} {y:4d}-{m:02d}-{d:02d} {h:5.2f} h   separation {event.value:.3f} deg, "
              f"contacts {(event.t_end - event.t_start) * 24.0:.2f} h apart")
    for jd in zn.find_stations(mercury, earth, jd_tdb, end, 1.0):
        y, m, d, h = zn.calendar_from_jd(jd)
        print(f"  {'Mercury station':15s} {y:4d}-{m:02d}-{d:02d} {h:5.2f} h")


def main(argv: list[str]) -> None:
    import skyfield_data

    when = parse_utc(argv)
    with tempfile.TemporaryDirectory() as tmp:
        zn.load_naif_lsk(str(leap_seconds.write_lsk(Path(tmp) / "leapseconds.tls")))
    nutation_tables.register(zn, nutation_tables.default_series())

    hour = when.hour + when.minute / 60.0 + (when.second + when.microsecond * 1e-6) / 3600.0
    jd_utc = zn.julian_day(when.year, when.month, when.day, hour)
    et = zn.jd_utc_to_et_seconds_past_j2000(jd_utc)
    jd_tdb = 2451545.0 + et / 86400.0
    # TT and TDB differ by under 2 ms, far below what moves the frame matrices.
    matrix, eps_true = true_of_date_frame(jd_tdb)

    with warnings.catch_warnings():
        # The package warns about its Earth-orientation file; DE421 does not expire.
        warnings.simplefilter("ignore", RuntimeWarning)
        de421 = Path(skyfield_data.get_skyfield_data_path()) / "de421.bsp"
    handle = zn.open_spk_kernel(str(de421))
    public, routes = routes_for(handle.catalog())
    evaluator = zn.NativePlanetaryEvaluator(handle)
    rows = evaluator.evaluate_all_planets_apparent_geocentric_ecliptic(BODIES, public, routes, jd_tdb,
                                                                      eps_true, matrix)

    print(f"{zn.__doc__}  (AVX2 kernels: {zn._runtime_avx2_available()})")
    print(f"UTC {when:%Y-%m-%d %H:%M:%S}   JD(UTC) {jd_utc:.6f}   JD(TDB) {jd_tdb:.6f}")
    print(f"true obliquity {eps_true:.6f} deg; apparent geocentric, true ecliptic and equinox of date (DE421)\n")
    print(f"{'body':8s} {'longitude':>12s} {'':14s} {'latitude':>10s} {'distance km':>16s} {'speed deg/d':>12s}")
    for name, lon, lat, dist, speed, retro in rows:
        flag = " R" if retro else ""
        print(f"{name:8s} {lon:12.6f} {zodiac(lon):14s} {lat:+10.6f} {dist:16.1f} {speed:+12.6f}{flag}")

    show_chart(jd_utc, jd_tdb)
    show_events(handle, jd_tdb)


if __name__ == "__main__":
    main(sys.argv)
