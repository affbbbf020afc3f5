"""Penumbral shadow cones of the total solar eclipse of 2024 April 8.

Geocentric Sun and Moon from DE421 (jplephem), turned into an Earth-fixed
frame by the Earth rotation angle alone (erfa.era00; precession, nutation and
polar motion left out) - a simple but self-consistent model for geometric
checks. The penumbral cone is the cone tangent to the Sun and the Moon that
widens beyond the Moon: half-angle f with sin f = (R_sun + R_moon) / |Moon - Sun|,
apex on the sunward side of the Moon at R_moon / sin f from its centre.
"""

from __future__ import annotations

import math

import numpy as np

from reference_data import de421_file

R_SUN = 696000.0  # km
R_MOON = 1737.4  # km
DELTA_T = 69.2  # TT - UT1 in 2024, s
JD_GREATEST_TT = 2460409.2627  # near greatest eclipse, 2024-04-08 18:18 TT
A2 = 40680631.59076899  # WGS-84 a^2, km^2
B2 = 40408299.98466144  # WGS-84 b^2, km^2

_kernel = None


def _segments():
    global _kernel
    if _kernel is None:
        from jplephem.spk import SPK

        _kernel = SPK.open(str(de421_file()))
    return _kernel


def sun_moon_itrf(jd_tt: float) -> tuple[np.ndarray, np.ndarray]:
    """Geocentric Sun and Moon, km, in the Earth-fixed frame of the model."""
    import erfa

    k = _segments()
    earth = k[0, 3].compute(jd_tt) + k[3, 399].compute(jd_tt)
    sun = k[0, 10].compute(jd_tt) - earth
    moon = k[3, 301].compute(jd_tt) - k[3, 399].compute(jd_tt)
    era = erfa.era00(jd_tt, -DELTA_T / 86400.0)
    c, s = math.cos(era), math.sin(era)
    rot = np.array([[c, s, 0.0], [-s, c, 0.0], [0.0, 0.0, 1.0]])
    return rot @ sun, rot @ moon


def cone(jd_tt: float) -> dict:
    """The penumbral cone, its plane point P the axis point nearest the
    geocentre (the fundamental plane through the Earth's centre)."""
    sun, moon = sun_moon_itrf(jd_tt)
    axis = moon - sun
    distance = float(np.linalg.norm(axis))
    axis = axis / distance
    sin_f = (R_SUN + R_MOON) / distance
    tan_f = sin_f / math.sqrt(1.0 - sin_f * sin_f)
    apex_distance = R_MOON / sin_f
    s_moon = float(moon @ axis)  # the Moon's axial coordinate from P (negative)
    plane_point = moon - s_moon * axis
    u = np.cross(axis, [0.0, 0.0, 1.0])
    u /= np.linalg.norm(u)
    v = np.cross(axis, u)
    return {"P": plane_point, "A": axis, "s_moon": s_moon, "L": (apex_distance - s_moon) * tan_f,
            "T": tan_f, "U": u, "V": v}


def shadow_row(jd_tt: float) -> list[float]:
    """The 8 numbers P, A, L, T."""
    c = cone(jd_tt)
    return [*map(float, c["P"]), *map(float, c["A"]), c["L"], c["T"]]


def geometry_row(jd_tt: float) -> list[float]:
    """The 15 numbers P, A, s_moon, L, T, U, V."""
    c = cone(jd_tt)
    return [*map(float, c["P"]), *map(float, c["A"]), c["s_moon"], c["L"], c["T"],
            *map(float, c["U"]), *map(float, c["V"])]


def axis_ellipsoid_point(jd_tt: float) -> np.ndarray | None:
    """Where the cone's axis first meets the WGS-84 ellipsoid, km."""
    c = cone(jd_tt)
    w = np.array([1.0 / A2, 1.0 / A2, 1.0 / B2])
    p, a = c["P"], c["A"]
    qa, qpa, qp = np.sum(w * a * a), np.sum(w * p * a), np.sum(w * p * p) - 1.0
    disc = qpa * qpa - qa * qp
    if disc < 0:
        return None
    s = (-qpa - math.sqrt(disc)) / qa
    return p + s * a


def axis_distance_from_geocentre(jd_tt: float) -> float:
    c = cone(jd_tt)
    p, a = c["P"], c["A"]
    return float(np.linalg.norm(p - np.dot(p, a) * a))


def clearance_numpy(row: list[float], sites: np.ndarray) -> np.ndarray:
    """T G + L - rho for an array of sites (n, 3), km."""
    p, a = np.array(row[0:3]), np.array(row[3:6])
    d = sites - p
    g = d @ a
    rho = np.linalg.norm(d - np.outer(g, a), axis=1)
    return row[7] * g + row[6] - rho
