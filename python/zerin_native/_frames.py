"""Rotation from the ICRS to the true ecliptic and equinox of date, read off the module.

The module applies IAU 2006 precession-bias and IAU 2000A nutation inside
``ecliptic_longitude_batch`` (true ecliptic longitude of date of a vector) but
offers no matrix. This module recovers the whole matrix from three such
longitudes: for three orthonormal probe directions v_k (fixed stars at ecliptic
latitude 35.26 deg, longitudes 0, 120 and 240 deg of J2000, so that their
projections on the ecliptic are well spread) the longitude a_k fixes the
projection (R0 . v_k, R1 . v_k) = s_k (cos a_k, sin a_k) up to the length s_k;
orthonormality of the rows R0, R1 gives three linear equations in s_k^2; the
third row is R0 x R1. The result carries the module's own model; the
reconstruction adds rounding of order 1e-15 rad.
"""

from __future__ import annotations

import math

import numpy as np

import _zerin_native as native

from . import _data

# Per-thread nutation cache of the module: eight epochs. Chunks of at most that many
# distinct epochs let the second and third probes reuse the first probe's nutation.
_CHUNK = 8
_OBLIQUITY_J2000_DEG = 23.439279444444445
_LATITUDE_DEG = math.degrees(math.atan(1.0 / math.sqrt(2.0)))


def _probe_directions() -> list[tuple[float, float]]:
    """(RA, Dec) in degrees of the three probes."""
    eps = math.radians(_OBLIQUITY_J2000_DEG)
    beta = math.radians(_LATITUDE_DEG)
    out = []
    for lam_deg in (0.0, 120.0, 240.0):
        lam = math.radians(lam_deg)
        x, y, z = math.cos(beta) * math.cos(lam), math.cos(beta) * math.sin(lam), math.sin(beta)
        ye, ze = y * math.cos(eps) - z * math.sin(eps), y * math.sin(eps) + z * math.cos(eps)
        out.append((math.degrees(math.atan2(ye, x)) % 360.0, math.degrees(math.asin(ze))))
    return out


_PROBES = [native.FixedStarEvaluator(ra, dec, 0.0, 0.0, 0.0, 0.0) for ra, dec in _probe_directions()]
_ORIGIN = native.RelativeEvaluator(_PROBES[0], _PROBES[0])  # the zero vector at every epoch
# Probe unit vectors exactly as the star evaluator builds them (columns of V).
_V = np.array([[math.cos(math.radians(d)) * math.cos(math.radians(r)),
                math.cos(math.radians(d)) * math.sin(math.radians(r)),
                math.sin(math.radians(d))] for r, d in _probe_directions()]).T


def ecliptic_of_date_matrices(jd_tt: np.ndarray) -> np.ndarray:
    """Rotation matrices (n, 3, 3), ICRS to the true ecliptic and equinox of date, at TT Julian dates."""
    _data.ensure_nutation()
    epochs = np.ascontiguousarray(jd_tt, dtype=np.float64).ravel()
    n = epochs.size
    longitudes = np.empty((n, 3))
    for start in range(0, n, _CHUNK):
        chunk = epochs[start:start + _CHUNK]
        for k, probe in enumerate(_PROBES):
            longitudes[start:start + _CHUNK, k] = native.ecliptic_longitude_batch(probe, _ORIGIN, chunk)
    a = np.radians(longitudes)
    c, s = np.cos(a), np.sin(a)
    system = np.stack([c * c, s * s, s * c], axis=1)  # (n, 3 equations, 3 unknowns s_k^2)
    rhs = np.broadcast_to(np.array([1.0, 1.0, 0.0]), (n, 3))[..., None]
    length = np.sqrt(np.linalg.solve(system, rhs)[..., 0])
    rows01 = np.stack([length * c, length * s], axis=1) @ _V.T  # (n, 2, 3)
    return np.concatenate([rows01, np.cross(rows01[:, 0], rows01[:, 1])[:, None, :]], axis=1)
