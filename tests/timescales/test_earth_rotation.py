"""Earth rotation angle, Greenwich mean and apparent sidereal time, and the
IAU 2006 mean obliquity.

Oracles: pure-Python models of the same operation order (bit for bit,
tests/models.py) and pyerfa (era00, gmst06, gst06a, obl06).
"""

from __future__ import annotations

import math

import erfa
import numpy as np
import pytest

import _zerin_native as zn
from helpers import angle_diff_deg, hex_of as h, jd_of_year
from models import J2000, era_model, gast_model, gmst_model

# ------------------------------------------------- rotation angle, sidereal time, obliquity


@pytest.mark.parametrize(
    "func, jd, expected",
    [
        (zn.earth_rotation_angle, J2000, 280.46061837504),
        (zn.greenwich_mean_sidereal_time, J2000, 280.4606224044844),
        (zn.mean_obliquity_p03, J2000, 23.439279444444445),
    ],
)
def test_values_at_j2000(func, jd, expected):
    assert func(jd) == expected


EPOCHS = [2451545.0, 2451545.3, 2415020.0, 2460676.5, 2488069.75, 2086308.0, 2816788.123, 1721057.5]


@pytest.mark.parametrize("jd", EPOCHS)
def test_rotation_and_sidereal_time_follow_their_formulas_bit_for_bit(jd):
    assert h(zn.earth_rotation_angle(jd)) == h(era_model(jd))
    assert h(zn.greenwich_mean_sidereal_time(jd)) == h(gmst_model(jd))
    for dpsi, eps in [(0.0, 23.44), (-4.7e-3, 23.4392911), (3.1e-3, 23.5)]:
        assert h(zn.apparent_sidereal_time(jd, dpsi, eps)) == h(gast_model(jd, dpsi, eps))


def test_rotation_angle_and_mean_sidereal_time_agree_with_erfa():
    # ERA is formed in turns as x = Du * 1.0027378119113546 + 0.779... (Du in
    # days from J2000), so its resolution is that of x: two roundings of up
    # to half an ulp of x (1.5e-11 turn = 5e-9 deg at 300 years). ERFA keeps
    # the fraction of the day apart and is exact to ~1e-16 turn. Tolerance:
    # 2 ulp(x) turns plus 1e-10 deg for the GMST polynomial.
    rng = np.random.default_rng(7)
    for jd in rng.uniform(jd_of_year(1700), jd_of_year(2300), 400):
        tol = 2.0 * math.ulp((jd - J2000) * 1.0027378119113546) * 360.0 + 1e-10
        era = math.degrees(erfa.era00(jd, 0.0))
        assert angle_diff_deg(zn.earth_rotation_angle(jd), era) < tol
        gmst = math.degrees(erfa.gmst06(jd, 0.0, jd, 0.0))
        assert angle_diff_deg(zn.greenwich_mean_sidereal_time(jd), gmst) < tol
        assert 0.0 <= zn.earth_rotation_angle(jd) < 360.0
        assert 0.0 <= zn.greenwich_mean_sidereal_time(jd) < 360.0


def test_mean_obliquity_agrees_with_erfa():
    # Same polynomial; only the final scaling differs (/3600 here, *DAS2R in
    # ERFA): 1e-13 deg is a few ulps of 23 deg.
    for jd in np.linspace(jd_of_year(-3000), jd_of_year(7000), 201):
        assert abs(zn.mean_obliquity_p03(jd) - math.degrees(erfa.obl06(jd, 0.0))) < 1e-13
    assert zn.mean_obliquity_p03.__doc__.strip().endswith("IAU 2006 Mean Obliquity (P03 model).")


def test_apparent_sidereal_time_agrees_with_erfa_gst06a():
    # Equation of the equinoxes with ERFA's nutation and obliquity; the
    # complementary terms here are the nine largest of ERFA's 34 (omitted
    # terms < 1 microarcsecond each, a few in sum), ERA/GMST as above.
    # Tolerance 5e-9 deg = 18 microarcseconds.
    for jd in np.linspace(jd_of_year(1900), jd_of_year(2100), 41):
        dpsi, _ = erfa.nut06a(jd, 0.0)
        eps = erfa.obl06(jd, 0.0)
        got = zn.apparent_sidereal_time(jd, math.degrees(dpsi), math.degrees(eps))
        assert angle_diff_deg(got, math.degrees(erfa.gst06a(jd, 0.0, jd, 0.0))) < 5e-9


def test_apparent_sidereal_time_without_nutation_adds_only_complementary_terms():
    for jd in (J2000, jd_of_year(1950.3), jd_of_year(2077.9)):
        diff_arcsec = (zn.apparent_sidereal_time(jd, 0.0, 23.4) - zn.greenwich_mean_sidereal_time(jd)) * 3600.0
        assert 0.0 < abs(diff_arcsec) < 0.003  # 2.6 mas amplitude of the leading term
