"""Lunar and solar eclipses from geocentric Sun and Moon evaluators.

The extension module screens the syzygies (``find_lunar_syzygy_candidates``,
``find_solar_syzygy_candidates``), refines extrema and roots
(``brent_minimize``, ``brent_root``) and decides whether a cone of the Moon's
shadow touches the WGS-84 ellipsoid (``penumbral_lawful_azimuth_interval``).
This module supplies what those pieces leave to the caller: the apparent
positions, the shadow geometry, the magnitudes and the classification.

Conventions (see ``docs/eclipses.md``):

* Epochs are TDB Julian dates; positions are the evaluators' geocentric ICRF
  states in km and km/day.
* Solar eclipses use apparent positions: each body is taken at the retarded
  epoch ``t - |r(t)|/c``.  For a geocentric vector this equals, to first
  order in v/c, the light-time corrected position plus annual aberration (the
  Earth's barycentric motion cancels between the two), so the Sun lags its
  geometric place by about 20.5 arcsec and the Moon by about 0.6 arcsec.
* Lunar eclipses: the Earth's shadow is cast along the geometric Sun-Earth
  line (the Sun barely moves in the 499 s its light takes), and the Moon is
  taken at its geometric place (its light time is the same for the Moon and
  the shadow on it); greatest eclipse is the least angle between the Moon and
  the point opposite the Sun's aberrated place, the almanac convention, which
  puts it about 40 s from the geometric closest approach.
* Lunar shadow: the Earth's umbra and penumbra in the small-angle form of the
  Explanatory Supplement to the Astronomical Almanac (3rd ed., 11.2.3), with
  the Moon's horizontal parallax enlarged by 1 % for the atmosphere (Danjon's
  rule): penumbra = 1.01 pi_moon + pi_sun + s_sun, umbra = 1.01 pi_moon +
  pi_sun - s_sun, Earth radius 6378.1366 km, Sun radius 696340 km, Moon
  radius 1737.1 km.  Magnitudes are the fraction of the Moon's diameter inside
  the shadow at greatest eclipse (negative umbral magnitude: the Moon misses
  the umbra).
* Solar shadow: the Moon's penumbral and umbral cones tangent to the Sun
  (696340 km) and the Moon (1738.09 km = 0.2725076 equatorial Earth radii),
  met with the WGS-84 ellipsoid (a = 6378.137 km, 1/f = 298.257223563)
  whose axis is the IAU 2006 mean pole of date (the polynomial part of the
  CIP coordinates X, Y; nutation, at most about 20 arcsec, is neglected).
  Greatest eclipse is the instant when the shadow axis passes closest to the
  Earth's centre.

The extension's ``find_solar_eclipses`` is something else: it reports overlaps
of the Sun's and Moon's disks as seen from the Earth's centre, which misses
most eclipses that are visible from the surface (5 of the 14 of 2025-2030).  ``solar_eclipses`` below finds
every eclipse seen anywhere on the Earth.

Threading: the syzygy scans and the cone test release the interpreter lock;
the Brent searches call back into Python for every evaluation, so most of a
search holds it.  The functions keep no state; the evaluators passed in
serialise their own one-entry caches, so threads searching at the same time
should each have their own evaluators.
"""

from __future__ import annotations

import math
from dataclasses import dataclass
from datetime import datetime
from typing import Callable

import numpy as np

import _zerin_native as native

__all__ = [
    "LunarEclipse",
    "SolarEclipse",
    "lunar_eclipses",
    "solar_eclipses",
    "EARTH_RADIUS_KM",
    "WGS84_A_KM",
    "WGS84_INVERSE_FLATTENING",
    "SUN_RADIUS_KM",
    "MOON_RADIUS_LUNAR_KM",
    "MOON_RADIUS_SOLAR_KM",
    "SHADOW_ENLARGEMENT",
]

#: Speed of light, km per day.
C_KM_PER_DAY = 299792.458 * 86400.0
#: Equatorial Earth radius of the lunar-eclipse shadow (IERS 2010), km.
EARTH_RADIUS_KM = 6378.1366
#: WGS-84 semi-major axis, km, and inverse flattening (solar eclipses).
WGS84_A_KM = 6378.137
WGS84_INVERSE_FLATTENING = 298.257223563
#: Solar radius, km (IAU 2015 nominal).
SUN_RADIUS_KM = 696340.0
#: Moon radius for the Earth's shadow on the Moon, km.
MOON_RADIUS_LUNAR_KM = 1737.1
#: Moon radius for the Moon's shadow on the Earth, km: k = 0.2725076 equatorial
#: Earth radii (the IAU 1982 ratio of the Besselian elements).
MOON_RADIUS_SOLAR_KM = 0.2725076 * WGS84_A_KM
#: Enlargement of the Moon's parallax for the Earth's atmosphere (Danjon).
SHADOW_ENLARGEMENT = 1.01

_ARCSEC = math.pi / 648000.0
_RAD_TO_DEG = 180.0 / math.pi


@dataclass(frozen=True, slots=True)
class LunarEclipse:
    """One lunar eclipse.

    ``kind`` is "penumbral", "partial" or "total".  Epochs are TDB Julian
    dates; a contact that does not occur (no umbral phase, no totality) is
    ``None``.  ``time`` is the greatest eclipse as an aware UTC ``datetime``
    when the caller supplied a TDB-to-UTC converter, else ``None``.
    Magnitudes are fractions of the Moon's diameter; the separation is the
    geocentric angle from the Moon's centre to the shadow axis in degrees.
    """

    kind: str
    jd_tdb: float
    umbral_magnitude: float
    penumbral_magnitude: float
    separation_deg: float
    moon_radius_deg: float
    umbra_radius_deg: float
    penumbra_radius_deg: float
    penumbral_start_jd_tdb: float
    penumbral_end_jd_tdb: float
    partial_start_jd_tdb: float | None
    partial_end_jd_tdb: float | None
    total_start_jd_tdb: float | None
    total_end_jd_tdb: float | None
    time: datetime | None = None


@dataclass(frozen=True, slots=True)
class SolarEclipse:
    """One solar eclipse seen from somewhere on the Earth.

    ``kind`` is "partial", "annular", "total" or "hybrid" (total along part of
    the central line and annular along the rest).  ``jd_tdb`` is greatest
    eclipse (TDB Julian date): the shadow axis closest to the Earth's centre.
    ``gamma`` is that least distance in equatorial Earth radii, signed
    positive when the axis passes north of the centre.  ``central`` tells
    whether the shadow axis meets the ellipsoid.  ``magnitude`` is the
    greatest magnitude for central eclipses (ratio of the apparent lunar to
    solar diameter on the central line at greatest eclipse); ``None``
    otherwise.  ``time``: as for ``LunarEclipse``.
    """

    kind: str
    jd_tdb: float
    gamma: float
    central: bool
    magnitude: float | None
    time: datetime | None = None


# --------------------------------------------------------------------------
# positions

def _states(evaluator, jd: np.ndarray) -> np.ndarray:
    """States (n, 6) at the epochs jd (1-D array), km and km/day."""
    return np.asarray(evaluator.evaluate_batch(jd.tolist()), dtype=float).reshape(-1, 6)


def _apparent(evaluator, jd) -> np.ndarray:
    """Geocentric positions (n, 3) at the retarded epochs t - |r(t)|/c, km."""
    jd = np.atleast_1d(np.asarray(jd, dtype=float))
    r = _states(evaluator, jd)[:, :3]
    tau = np.linalg.norm(r, axis=1) / C_KM_PER_DAY
    return _states(evaluator, jd - tau)[:, :3]


def _geometric(evaluator, jd) -> np.ndarray:
    """Geocentric positions (n, 3) at the epochs jd, km."""
    return _states(evaluator, np.atleast_1d(np.asarray(jd, dtype=float)))[:, :3]


def _angle(u: np.ndarray, v: np.ndarray) -> np.ndarray:
    """Angle between rows of u and v, radians (atan2 form: exact near 0)."""
    cross = np.linalg.norm(np.cross(u, v), axis=-1)
    return np.arctan2(cross, np.sum(u * v, axis=-1))


def _utc(to_utc: Callable[[float], datetime] | None, jd: float) -> datetime | None:
    return None if to_utc is None else to_utc(jd)


def _check_interval(sun, moon, start: float, end: float) -> tuple[float, float]:
    if sun is None or moon is None:
        raise ValueError("eclipse searches need geocentric Sun and Moon evaluators")
    start = float(start)
    end = float(end)
    if not (math.isfinite(start) and math.isfinite(end)):
        raise ValueError("eclipse search bounds must be finite TDB Julian dates")
    return start, end


def _root(f: Callable[[float], float], a: float, b: float) -> float | None:
    """Root of f in [a, b] through the module's Brent search, None without a sign change.

    The search runs on the offset from a, because the module's tolerance is
    relative to the abscissa (1e-10 of a Julian date would be 20 s).
    """
    fa, fb = f(a), f(b)
    if fa == 0.0:
        return a
    if fb == 0.0:
        return b
    if fa * fb > 0.0:
        return None
    return a + native.brent_root(lambda x: f(a + x), 0.0, b - a, 1e-12, 100)


def _minimum(f: Callable[[float], float], t0: float, half_width: float) -> float:
    """Epoch of the least f within half_width days of t0 (module's Brent search on the offset)."""
    return t0 + native.brent_minimize(lambda x: f(t0 + x), -half_width, half_width, 1e-12, 100)


# --------------------------------------------------------------------------
# lunar eclipses

def _apparent_anti_sun_separation(sun, moon, jd: float) -> float:
    """Angle (radians) from the Moon to the point opposite the Sun's apparent place.

    The Sun is aberrated by the module's ``apply_aberration_velocity`` with
    the Earth's barycentric velocity taken as minus the Sun's geocentric
    velocity (the Sun's own barycentric motion, about 13 m/s, is neglected).
    """
    s = _states(sun, np.array([jd]))[0]
    m = _states(moon, np.array([jd]))[0, :3]
    s_app = np.asarray(native.apply_aberration_velocity(s[:3].tolist(), (-s[3:]).tolist()))
    return float(_angle(-s_app, m))


def _lunar_geometry(sun, moon, jd) -> dict[str, np.ndarray]:
    """The Earth's geometric shadow at the Moon's distance (radians).

    Keys: "separation" (Moon's centre from the shadow axis), "moon" (its
    semi-diameter), "umbra" and "penumbra" (shadow radii).
    """
    s = _geometric(sun, jd)
    m = _geometric(moon, jd)
    ds = np.linalg.norm(s, axis=1)
    dm = np.linalg.norm(m, axis=1)
    pi_m = SHADOW_ENLARGEMENT * EARTH_RADIUS_KM / dm
    pi_s = EARTH_RADIUS_KM / ds
    s_s = SUN_RADIUS_KM / ds
    return {
        "separation": _angle(-s, m),
        "moon": np.arcsin(MOON_RADIUS_LUNAR_KM / dm),
        "umbra": pi_m + pi_s - s_s,
        "penumbra": pi_m + pi_s + s_s,
    }


def lunar_eclipses(
    sun_geo,
    moon_geo,
    start_jd_tdb: float,
    end_jd_tdb: float,
    *,
    tdb_to_utc: Callable[[float], datetime] | None = None,
) -> list[LunarEclipse]:
    """Lunar eclipses with greatest eclipse in [start_jd_tdb, end_jd_tdb].

    ``sun_geo`` and ``moon_geo`` are geocentric evaluators (TDB Julian date to
    ICRF km, km/day).  Method: the module's ``find_lunar_syzygy_candidates``
    lists the full moons passing within 2.5 degrees of the anti-Sun point;
    ``brent_minimize`` places greatest eclipse at the least separation of the
    Moon from the point opposite the Sun's aberrated place; the magnitudes
    and, through ``brent_root``, the contacts come from the geometric shadow
    with the radii of the module docstring (Danjon's 1 % enlargement of the
    lunar parallax).  Returns ``LunarEclipse``
    records in time order.  ``tdb_to_utc`` (keyword-only), when given, maps a
    TDB Julian date to an aware UTC ``datetime`` stored in ``time``.
    """
    start, end = _check_interval(sun_geo, moon_geo, start_jd_tdb, end_jd_tdb)
    if end < start:
        return []
    candidates = native.find_lunar_syzygy_candidates(
        sun_geo, moon_geo, start - 1.0, end + 1.0, 2.5, 2.0)

    def separation(t: float) -> float:
        return _apparent_anti_sun_separation(sun_geo, moon_geo, t)

    def contact(kind: str, sign: float) -> Callable[[float], float]:
        def f(t: float) -> float:
            g = _lunar_geometry(sun_geo, moon_geo, t)
            return float(g["separation"][0] - (g[kind][0] + sign * g["moon"][0]))
        return f

    out: list[LunarEclipse] = []
    for t0 in candidates:
        tg = _minimum(separation, t0, 0.5)
        if not start <= tg <= end or (out and tg - out[-1].jd_tdb < 5.0):
            continue
        g = {k: float(v[0]) for k, v in _lunar_geometry(sun_geo, moon_geo, tg).items()}
        sep, rm = g["separation"], g["moon"]
        if sep >= g["penumbra"] + rm:
            continue
        umbral = (g["umbra"] + rm - sep) / (2.0 * rm)
        penumbral = (g["penumbra"] + rm - sep) / (2.0 * rm)
        partial = sep < g["umbra"] + rm
        total = sep < g["umbra"] - rm
        kind = "total" if total else "partial" if partial else "penumbral"

        def contacts(f: Callable[[float], float]) -> tuple[float | None, float | None]:
            return _root(f, tg - 0.3, tg), _root(f, tg, tg + 0.3)

        p1, p4 = contacts(contact("penumbra", 1.0))
        u1, u4 = contacts(contact("umbra", 1.0)) if partial else (None, None)
        u2, u3 = contacts(contact("umbra", -1.0)) if total else (None, None)
        out.append(LunarEclipse(
            kind=kind, jd_tdb=tg, umbral_magnitude=umbral, penumbral_magnitude=penumbral,
            separation_deg=sep * _RAD_TO_DEG, moon_radius_deg=rm * _RAD_TO_DEG,
            umbra_radius_deg=g["umbra"] * _RAD_TO_DEG, penumbra_radius_deg=g["penumbra"] * _RAD_TO_DEG,
            penumbral_start_jd_tdb=tg if p1 is None else p1,
            penumbral_end_jd_tdb=tg if p4 is None else p4,
            partial_start_jd_tdb=u1, partial_end_jd_tdb=u4,
            total_start_jd_tdb=u2, total_end_jd_tdb=u3,
            time=_utc(tdb_to_utc, tg)))
    return out


# --------------------------------------------------------------------------
# solar eclipses

_A2 = WGS84_A_KM * WGS84_A_KM
_B_KM = WGS84_A_KM * (1.0 - 1.0 / WGS84_INVERSE_FLATTENING)
_B2 = _B_KM * _B_KM
_ELLIPSOID_WEIGHTS = np.array([1.0 / _A2, 1.0 / _A2, 1.0 / _B2])


def _mean_pole_frame(jd_tdb: float) -> np.ndarray:
    """Rotation (3x3, rows) from the ICRS to a frame whose z axis is the mean pole of date.

    The pole is the polynomial part of the IAU 2006/2000A CIP coordinates
    (IERS Conventions 2010, eq. 5.16); x and y complete a right-handed
    triad.  Only the pole matters: the ellipsoid is symmetric about it.
    """
    t = (jd_tdb - 2451545.0) / 36525.0
    x = (-0.016617 + t * (2004.191898 + t * (-0.4297829 + t * -0.19861834))) * _ARCSEC
    y = (-0.006951 + t * (-0.025896 + t * (-22.4072747 + t * 0.00190059))) * _ARCSEC
    z_axis = np.array([x, y, math.sqrt(1.0 - x * x - y * y)])
    x_axis = np.cross([0.0, 1.0, 0.0], z_axis)
    x_axis /= np.linalg.norm(x_axis)
    return np.vstack([x_axis, np.cross(z_axis, x_axis), z_axis])


@dataclass(frozen=True, slots=True)
class _Shadow:
    """The Moon's shadow at one epoch, in the mean-pole frame (km)."""

    moon: np.ndarray      # Moon's centre
    axis: np.ndarray      # unit vector from the Moon towards the Earth (away from the Sun)
    pen_slope: float      # tan f1: penumbral radius growth per km along the axis
    umb_slope: float      # -tan f2: umbral radius change per km along the axis
    pen_at_moon: float    # penumbral radius at the Moon's centre
    umb_at_moon: float    # umbral radius at the Moon's centre

    def radius(self, umbral: bool, s: np.ndarray | float) -> np.ndarray | float:
        """Cone radius at axial distance s (km) beyond the Moon's centre."""
        if umbral:
            return self.umb_at_moon + self.umb_slope * s
        return self.pen_at_moon + self.pen_slope * s

    def gamma(self) -> float:
        """Least distance of the axis from the Earth's centre, equatorial radii, signed by north."""
        foot = self.moon - np.dot(self.moon, self.axis) * self.axis
        return math.copysign(float(np.linalg.norm(foot)) / WGS84_A_KM, foot[2])

    def axis_quadratic(self) -> tuple[float, float, float]:
        """(qa, qb, qc) of the axis X(s) = moon + s axis on the ellipsoid: qa s^2 + 2 qb s + qc = 0."""
        qa = float(np.sum(_ELLIPSOID_WEIGHTS * self.axis * self.axis))
        qb = float(np.sum(_ELLIPSOID_WEIGHTS * self.moon * self.axis))
        qc = float(np.sum(_ELLIPSOID_WEIGHTS * self.moon * self.moon)) - 1.0
        return qa, qb, qc

    def axis_reach(self) -> float:
        """Squared half-chord of the axis through the ellipsoid, in squared equatorial radii;
        negative when the axis misses the Earth."""
        qa, qb, qc = self.axis_quadratic()
        return (qb * qb - qa * qc) / (qa * qa) / _A2

    def axis_hit(self) -> float | None:
        """Axial distance (km from the Moon) where the axis first meets the ellipsoid, or None."""
        qa, qb, qc = self.axis_quadratic()
        disc = qb * qb - qa * qc
        if disc < 0.0:
            return None
        return (-qb - math.sqrt(disc)) / qa

    def geometry_row(self, umbral: bool) -> list[float]:
        """The 15-number cone description of the module's penumbral geometry.

        The plane point is the foot of the Earth's centre on the axis, so the
        Moon's axial coordinate is negative.
        """
        s_foot = -float(np.dot(self.moon, self.axis))
        foot = self.moon + s_foot * self.axis
        u = np.cross(self.axis, [0.0, 0.0, 1.0])
        u /= np.linalg.norm(u)
        v = np.cross(self.axis, u)
        return [*foot, *self.axis, -s_foot, float(self.radius(umbral, s_foot)),
                self.umb_slope if umbral else self.pen_slope, *u, *v]

    def touches_earth(self, umbral: bool) -> bool:
        """Whether a generator of the cone pierces the WGS-84 ellipsoid (module's lawful-arc test)."""
        try:
            native.penumbral_lawful_azimuth_interval(self.geometry_row(umbral))
        except ArithmeticError:
            return False
        return True


def _shadow(sun, moon, jd: float, frame: np.ndarray) -> _Shadow:
    s = frame @ _apparent(sun, jd)[0]
    m = frame @ _apparent(moon, jd)[0]
    d = m - s
    dist = float(np.linalg.norm(d))
    sin_f1 = (SUN_RADIUS_KM + MOON_RADIUS_SOLAR_KM) / dist
    sin_f2 = (SUN_RADIUS_KM - MOON_RADIUS_SOLAR_KM) / dist
    cos_f1 = math.sqrt(1.0 - sin_f1 * sin_f1)
    cos_f2 = math.sqrt(1.0 - sin_f2 * sin_f2)
    return _Shadow(moon=m, axis=d / dist,
                   pen_slope=sin_f1 / cos_f1, umb_slope=-sin_f2 / cos_f2,
                   pen_at_moon=MOON_RADIUS_SOLAR_KM / cos_f1, umb_at_moon=MOON_RADIUS_SOLAR_KM / cos_f2)


def _central_kinds(sun, moon, tg: float, frame: np.ndarray) -> tuple[set[str], float]:
    """Kinds ("total"/"annular") met along the central line, and the magnitude at greatest eclipse.

    The central line runs between the roots of the axis-ellipsoid
    discriminant on either side of greatest eclipse; it is sampled at 41
    epochs, with the ends pulled in by a millionth of a day so the axis still
    meets the ellipsoid there.
    """
    def reach(t: float) -> float:
        return _shadow(sun, moon, t, frame).axis_reach()

    t_in = _root(reach, tg - 0.2, tg) or tg
    t_out = _root(reach, tg, tg + 0.2) or tg
    kinds: set[str] = set()
    magnitude = float("nan")
    for t in np.concatenate([np.linspace(t_in + 1e-6, t_out - 1e-6, 41), [tg]]):
        sh = _shadow(sun, moon, float(t), frame)
        s = sh.axis_hit()
        if s is None:
            continue
        r_umb = float(sh.radius(True, s))
        kinds.add("total" if r_umb > 0.0 else "annular")
        if t == tg:
            r_pen = float(sh.radius(False, s))
            magnitude = (r_pen + r_umb) / (r_pen - r_umb)
    return kinds, magnitude


def solar_eclipses(
    sun_geo,
    moon_geo,
    start_jd_tdb: float,
    end_jd_tdb: float,
    *,
    tdb_to_utc: Callable[[float], datetime] | None = None,
) -> list[SolarEclipse]:
    """Solar eclipses seen anywhere on the Earth, greatest eclipse in [start_jd_tdb, end_jd_tdb].

    ``sun_geo`` and ``moon_geo`` are geocentric evaluators (TDB Julian date to
    ICRF km, km/day).  Method: the module's ``find_solar_syzygy_candidates``
    lists the new moons within 2 degrees of the Sun (geocentric; a surface
    observer's parallax reaches about 1 degree); ``brent_minimize`` places
    greatest eclipse where the shadow axis of the apparent Sun and Moon passes
    closest to the Earth's centre; the module's
    ``penumbral_lawful_azimuth_interval`` tells whether the penumbral cone,
    and then the umbral cone, touches the WGS-84 ellipsoid (mean pole of
    date).  A central eclipse is total where the umbral cone's radius is
    positive where the axis meets the ellipsoid and annular where it is
    negative; the central line is sampled and an eclipse showing both is
    "hybrid".  A non-central eclipse whose umbral cone grazes the Earth takes
    the kind of the cone at the Earth's limb.  Returns ``SolarEclipse``
    records in time order.  ``tdb_to_utc``: as in ``lunar_eclipses``.

    Unlike the module's ``find_solar_eclipses`` (disks overlapping as seen
    from the Earth's centre), this finds eclipses seen only from the surface.
    """
    start, end = _check_interval(sun_geo, moon_geo, start_jd_tdb, end_jd_tdb)
    if end < start:
        return []
    candidates = native.find_solar_syzygy_candidates(
        sun_geo, moon_geo, start - 1.0, end + 1.0, 2.0, 2.0)
    out: list[SolarEclipse] = []
    for t0 in candidates:
        frame = _mean_pole_frame(t0)

        def axis_distance(t: float) -> float:
            return abs(_shadow(sun_geo, moon_geo, t, frame).gamma())

        tg = _minimum(axis_distance, t0, 0.5)
        if not start <= tg <= end or (out and tg - out[-1].jd_tdb < 5.0):
            continue
        sh = _shadow(sun_geo, moon_geo, tg, frame)
        if not sh.touches_earth(umbral=False):
            continue
        central = sh.axis_hit() is not None
        magnitude = None
        if central:
            kinds, magnitude = _central_kinds(sun_geo, moon_geo, tg, frame)
            kind = "hybrid" if len(kinds) > 1 else kinds.pop()
        elif sh.touches_earth(umbral=True):
            # Non-central: judge the umbra at the limb point, whose axial
            # distance is that of the Earth's centre (the foot of the axis).
            s_limb = -float(np.dot(sh.moon, sh.axis))
            kind = "total" if sh.radius(True, s_limb) > 0.0 else "annular"
        else:
            kind = "partial"
        out.append(SolarEclipse(kind=kind, jd_tdb=tg, gamma=sh.gamma(), central=central,
                                magnitude=magnitude, time=_utc(tdb_to_utc, tg)))
    return out
