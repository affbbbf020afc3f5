"""Annual aberration and the frame bias.

Oracles: a pure-Python model of the aberration formula (bit for bit,
tests/models.py) and pyerfa (ab, bp00).
"""

from __future__ import annotations

import math
import re

import erfa
import numpy as np
import pytest

import _zerin_native as zn
from helpers import as_matrix as matrix, hexes
from models import J2000, aberration_model

# ---------------------------------------------------------------- aberration and frame bias


def test_aberration_agrees_with_erfa_ab():
    # ERFA's ab with the Sun far away (no deflection term) and bm1 from v.
    # The two formulas differ in O(beta^3) ~ 1e-12 rad for beta ~ 1e-4;
    # tolerance 1e-11 rad (2 microarcseconds) on the direction.
    rng = np.random.default_rng(11)
    c = 25902068371.199997
    worst = 0.0
    for _ in range(300):
        p = rng.normal(size=3) * rng.uniform(1e6, 1e10)
        v = rng.normal(size=3)
        v *= rng.uniform(0.0, 2.6e6) / np.linalg.norm(v)  # up to ~30 km/s
        got = np.array(zn.apply_aberration_velocity(p.tolist(), v.tolist()))
        assert hexes(got) == hexes(aberration_model(p.tolist(), v.tolist()))
        assert abs(np.linalg.norm(got) - np.linalg.norm(p)) <= 4e-16 * np.linalg.norm(p)
        beta = v / c
        expected = erfa.ab(p / np.linalg.norm(p), beta, 1e12, math.sqrt(1.0 - beta @ beta))
        worst = max(worst, np.linalg.norm(got / np.linalg.norm(got) - expected))
    assert worst < 1e-11


@pytest.mark.parametrize(
    "p, v",
    [
        ([1e-11, -2e-11, 3e-12], [1e6, 2e6, 0.0]),  # shorter than 1e-10 km: unchanged
        ([0.0, 0.0, 0.0], [1e6, 0.0, 0.0]),
        ([1.5e8, -2.0e7, 3.0e6], [0.0, 0.0, 0.0]),  # no motion: same direction and length
    ],
)
def test_aberration_edge_cases(p, v):
    got = zn.apply_aberration_velocity(p, v)
    assert isinstance(got, tuple)
    if v == [0.0, 0.0, 0.0]:
        assert np.allclose(got, p, rtol=1e-15, atol=0.0)
    else:
        assert got == tuple(p)


def test_frame_bias_takes_icrs_to_the_mean_j2000_frame(probe):
    # B is the first-order frame bias of IERS 2010 eq. 5.21 (ICRS to mean
    # J2000 dynamical frame), the matrix of the precession chain. ERFA's rb
    # of bp00 is the same rotation built from the IAU 2000 offsets
    # (xi0 = dpsi_b sin(84381.448"), 0.14 microarcsecond from -16.617 mas)
    # and exact to second order: agreement within 1e-12 rad per element,
    # while an arrangement with a wrong sign or axis would be off by ~1e-7.
    rb, _, _ = erfa.bp00(J2000, 0.0)
    (b,) = probe.floats("bias")
    assert np.max(np.abs(matrix(b) - rb)) < 1e-12
    rng = np.random.default_rng(5)
    for p in rng.normal(size=(20, 3)) * 1.5e8:
        got = np.array(zn.apply_frame_bias(p.tolist()))
        assert hexes(got) == hexes([
            (p[0] + b[1] * p[1]) + b[2] * p[2],
            (b[3] * p[0] + p[1]) + b[5] * p[2],
            (b[6] * p[0] + b[7] * p[1]) + p[2],
        ])
        assert np.max(np.abs(got - rb @ p)) < 1e-12 * np.linalg.norm(p)
    # The mean J2000 pole lies at (xi0, eta0) = (-16.617, -6.8192) mas in the
    # ICRS (IERS 2010 section 5.5.4), so the ICRS pole lands at (-xi0, -eta0).
    x, y, _ = zn.apply_frame_bias([0.0, 0.0, 1.0])
    assert (x, y) == (8.056148938997159e-8, 3.3060414542221477e-8)


@pytest.mark.parametrize("bad", [[1.0, 2.0], [1.0, 2.0, 3.0, 4.0], []])
def test_vector_arguments_need_three_components(bad):
    msg = "vec3 must have exactly 3 components"
    with pytest.raises(RuntimeError, match=re.escape(msg)):
        zn.apply_frame_bias(bad)
    with pytest.raises(RuntimeError, match=re.escape(msg)):
        zn.apply_aberration_velocity(bad, [0.0, 0.0, 0.0])
    with pytest.raises(RuntimeError, match=re.escape(msg)):
        zn.apply_aberration_velocity([1.0, 0.0, 0.0], bad)


@pytest.mark.parametrize(
    "call, msg",
    [
        (lambda: zn.apply_frame_bias([1.0, "2", 3.0]), "Unable to cast Python instance"),
        (lambda: zn.apply_aberration_velocity([1.0, None, 3.0], [0.0, 0.0, 0.0]), "Unable to cast Python instance"),
        (lambda: zn.apply_aberration_velocity([1.0, 2.0, 3.0], [0.0, 0.0, "0"]), "Unable to cast Python instance"),
    ],
)
def test_vector_items_that_do_not_convert_fail_in_the_binding_layer(call, msg):
    with pytest.raises(RuntimeError, match=re.escape(msg)):
        call()
