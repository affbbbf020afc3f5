"""IAU 2006 precession-bias matrix (with the long-term model beyond fifty
centuries), the nutation matrix and the true ecliptic longitude of date,
reached through the native probe.

Oracles: a pure-Python model of the nutation matrix (bit for bit,
tests/models.py) and pyerfa (pmat06, ltpb, numat, nut06a, obl06).
"""

from __future__ import annotations

import math

import erfa
import numpy as np
import pytest

import _zerin_native as zn
from helpers import angle_diff_deg, as_matrix as matrix, hex_of as h, hexes, jd_of_year
from models import D2R, J2000, numat_model

# ---------------------------------------------------------------- precession and nutation matrices


def test_precession_bias_matrix_agrees_with_erfa(probe):
    # Fukushima-Williams branch: the same polynomials as pmat06; rotation
    # products rounded differently: 1e-14 absolute per element.
    near = [J2000 + 36525.0 * t for t in (-50.0, -12.3, -1.0, 0.0, 0.01, 0.25, 3.0, 27.7, 50.0)]
    far = [J2000 + 36525.0 * t for t in (-2000.0, -400.0, -50.000001, 50.000001, 77.0, 1999.0)]
    results = probe.floats(*[f"pb {h(jd)}" for jd in near + far])
    for jd, values in zip(near, results):
        assert np.max(np.abs(matrix(values) - erfa.pmat06(jd, 0.0))) < 1e-14, jd
    for jd, values in zip(far, results[len(near):]):
        epj = 2000.0 + (jd - J2000) / 365.25
        assert np.max(np.abs(matrix(values) - erfa.ltpb(epj))) < 1e-14, jd


def test_precession_bias_switches_model_beyond_fifty_centuries(probe):
    edge = J2000 + 50.0 * 36525.0
    beyond = np.nextafter(edge, math.inf)
    at, after = probe.floats(f"pb {h(edge)}", f"pb {h(beyond)}")
    epj = 2000.0 + (edge - J2000) / 365.25
    assert np.max(np.abs(matrix(at) - erfa.pmat06(edge, 0.0))) < 1e-14
    assert np.max(np.abs(matrix(after) - erfa.ltpb(epj))) < 1e-14
    assert np.max(np.abs(matrix(at) - matrix(after))) > 1e-9  # the two models really differ there


@pytest.mark.parametrize(
    "eps, dpsi, deps",
    [(0.4090926, -8.0e-5, 4.2e-5), (0.40909260060, 0.0, 0.0), (0.41, 1.2e-4, -3.0e-5), (0.39, -1e-3, 1e-3)],
)
def test_nutation_matrix(probe, eps, dpsi, deps):
    (values,) = probe.floats(f"numat {h(eps)} {h(dpsi)} {h(deps)}")
    assert hexes(values) == hexes(numat_model(eps, dpsi, deps))
    # Same rotation as ERFA's R1(-eps') R3(-dpsi) R1(eps): 1e-15 per element.
    assert np.max(np.abs(matrix(values) - erfa.numat(eps, dpsi, deps))) < 1e-15


def test_true_ecliptic_longitude_of_date_agrees_with_erfa(probe):
    # ERFA's matrices and obliquity: pmat06 then numat, projected on the true
    # ecliptic. Tolerance 1e-11 deg (36 nanoarcseconds): differences are
    # element roundings of the two matrices.
    rng = np.random.default_rng(3)
    cases = []
    for _ in range(40):
        jd = float(rng.uniform(jd_of_year(1600), jd_of_year(2400)))
        p = rng.normal(size=3) * rng.uniform(1e5, 1e9)
        dpsi, deps = erfa.nut06a(jd, 0.0)
        cases.append((p, jd, dpsi, deps))
    lines = probe.floats(*[f"tel {h(p[0])} {h(p[1])} {h(p[2])} {h(jd)} {h(dp)} {h(de)}"
                           for p, jd, dp, de in cases])
    for (p, jd, dpsi, deps), (lon,) in zip(cases, lines):
        epsa = erfa.obl06(jd, 0.0)
        q = erfa.numat(epsa, dpsi, deps) @ erfa.pmat06(jd, 0.0) @ p
        e = epsa + deps
        expected = math.degrees(math.atan2(q[1] * math.cos(e) + q[2] * math.sin(e), q[0]))
        assert -180.0 < lon <= 180.0
        assert angle_diff_deg(lon, expected) < 1e-11


def test_true_ecliptic_longitude_range_ends_at_plus_180(probe):
    # A vector on the negative x axis of the true ecliptic of date gives +180.
    jd = J2000
    epsa = zn.mean_obliquity_p03(jd) * D2R
    pb = matrix(probe.floats(f"pb {h(jd)}")[0])
    n = matrix(probe.floats(f"numat {h(epsa)} 0x0p+0 0x0p+0")[0])
    p = np.linalg.solve(n @ pb, np.array([-1.0, 0.0, 0.0]))
    (lon,) = probe.floats(f"tel {h(p[0])} {h(p[1])} {h(p[2])} {h(jd)} 0x0p+0 0x0p+0")[0]
    # Near the cut, and on its +180 side: -180 itself is outside the range.
    assert -180.0 < lon <= 180.0
    assert 180.0 - abs(lon) < 1e-12
    # Nudged across the axis both ways: +180 - x on one side, -180 + x on the other, never -180.
    for nudge in (1e-9, -1e-9):
        q = p + nudge * np.linalg.solve(n @ pb, np.array([0.0, 1.0, 0.0]))
        (side,) = probe.floats(f"tel {h(q[0])} {h(q[1])} {h(q[2])} {h(jd)} 0x0p+0 0x0p+0")[0]
        assert -180.0 < side <= 180.0 and math.copysign(1.0, side) == math.copysign(1.0, nudge)
