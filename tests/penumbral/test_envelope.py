"""Penumbral envelope on the WGS-84 ellipsoid: lawful arc and envelope points.

Cones of the 2024 April 8 eclipse (DE421 Sun and Moon, Earth rotation angle
only) give real geometry: candidates must lie on the ellipsoid and on the
cone, satisfy the envelope condition, and carry the geodetic coordinates
pyerfa's gc2gd gives for their points.
"""

from __future__ import annotations

import math
import re

import numpy as np
import pytest

import _zerin_native as zn
import penumbral_shadow as ps
from native_build import run_native

lawful_arc = zn.penumbral_lawful_azimuth_interval
candidates = zn.penumbral_envelope_candidates
TWO_PI = 6.283185307179586
MINUTE = 1.0 / 1440.0


def epoch(minutes):
    return ps.JD_GREATEST_TT + minutes * MINUTE


def neighbours(t, step=MINUTE):
    return ps.shadow_row(t - step), ps.shadow_row(t + step)


def quadratic_form(x):
    return (x[0] ** 2 + x[1] ** 2) / ps.A2 + x[2] ** 2 / ps.B2


def half_chord_sq(g, theta):
    """Signed squared half-chord, km^2, by NumPy (independent of the native order)."""
    c = np.array(g)
    p, a, length, slope, u, v = c[0:3], c[3:6], c[7], c[8], c[9:12], c[12:15]
    e = math.cos(theta) * u + math.sin(theta) * v
    b, d = p + length * e, a + slope * e
    w = np.array([1 / ps.A2, 1 / ps.A2, 1 / ps.B2])
    qd, beta, qb = np.sum(w * d * d), np.sum(w * b * d), np.sum(w * b * b)
    return float(d @ d) * (beta * beta - qd * (qb - 1.0)) / qd ** 2


# ---- lawful arc ----

def test_full_circle_near_greatest_eclipse():
    g = ps.geometry_row(epoch(0))
    start, end, full = lawful_arc(g)
    assert full == 1.0 and end == start + TWO_PI and 0.0 <= start < TWO_PI
    # The start is the generator of the longest chord.
    values = [half_chord_sq(g, k * math.pi / 180) for k in range(360)]
    assert half_chord_sq(g, start) >= max(values) * (1 - 1e-9)
    assert min(values) > 0.0


@pytest.mark.parametrize("minutes", [-154.3, -150, -90, -60, 60, 120, 150, 155.7, 155.75])
def test_partial_arc_ends_are_limb_generators(minutes):
    g = ps.geometry_row(epoch(minutes))
    left, right, full = lawful_arc(g)
    assert full == 0.0 and left < right and right - left < TWO_PI
    if abs(minutes) > 154:  # grazing: a narrow arc, down to under one degree
        assert right - left < math.radians(5)
        assert candidates(g, *neighbours(epoch(minutes))) == []
    scale = max(half_chord_sq(g, k * math.pi / 180) for k in range(360))
    for end in (left, right):
        assert abs(half_chord_sq(g, end)) < 1e-9 * scale
    inside = np.linspace(left, right, 50)[1:-1]
    assert all(half_chord_sq(g, t) > 0.0 for t in inside)
    assert half_chord_sq(g, left - 1e-3) < 0.0 and half_chord_sq(g, right + 1e-3) < 0.0


def test_arc_bounds_are_unwrapped_around_the_maximum():
    # At -60 min the arc crosses azimuth 0: its start is negative; at -90 min
    # it crosses 2 pi: its end exceeds 2 pi.
    left, right, _ = lawful_arc(ps.geometry_row(epoch(-60)))
    assert left < 0.0 < right
    left, right, _ = lawful_arc(ps.geometry_row(epoch(-90)))
    assert left < TWO_PI < right


def test_narrow_cone_through_the_geocentre_is_a_full_circle():
    # Axis along -z through the geocentre, 1000 km cone radius, Moon above
    # the north pole.
    g = [0.0, 0.0, 0.0, 0.0, 0.0, -1.0, -384000.0, 1000.0, 0.0046, 1.0, 0.0, 0.0, 0.0, 1.0, 0.0]
    start, end, full = lawful_arc(g)
    assert full == 1.0 and end == start + TWO_PI
    # Moving the cone along its axis by 100 km changes every clearance by the
    # same 0.46 km: the objective never vanishes, so there is no candidate.
    before = [0.0, 0.0, 0.0, 0.0, 0.0, -1.0, 1000.0, 0.0046]
    after = [0.0, 0.0, -100.0, 0.0, 0.0, -1.0, 1000.0, 0.0046]
    assert candidates(g, before, after) == []
    # Moving it sideways by 10 km along x: the cone before and the cone after
    # cross in the plane x = 5, on two generators near azimuths pi/2 and 3 pi/2.
    after = [10.0, 0.0, 0.0, 0.0, 0.0, -1.0, 1000.0, 0.0046]
    found = candidates(g, before, after)
    assert [c.azimuth_rad for c in found] == pytest.approx([math.pi / 2, 3 * math.pi / 2], abs=0.01)
    for c in found:
        assert c.xyz_itrf_km[0] == pytest.approx(5.0, abs=1e-6)
        assert quadratic_form(c.xyz_itrf_km) == pytest.approx(1.0, abs=1e-12)
        assert c.latitude_deg > 80.0


# ---- envelope candidates ----

@pytest.mark.parametrize("minutes", [-90, -60, 0, 60])
def test_candidates_lie_on_the_ellipsoid_and_the_cone(minutes):
    import erfa

    t = epoch(minutes)
    g = ps.geometry_row(t)
    before, after = neighbours(t)
    found = candidates(g, before, after)
    assert found, "the eclipse cone has envelope points on the Earth"
    row = ps.shadow_row(t)
    for c in found:
        x = np.array(c.xyz_itrf_km)
        assert isinstance(c, zn.PenumbralEnvelopeCandidate)
        assert 0.0 <= c.azimuth_rad < TWO_PI
        assert quadratic_form(x) == pytest.approx(1.0, abs=1e-12)
        # On the cone surface (its clearance is 0) and on the generator of its azimuth.
        assert abs(ps.clearance_numpy(row, x[None, :])[0]) < 1e-6
        cone = ps.cone(t)
        e = math.cos(c.azimuth_rad) * cone["U"] + math.sin(c.azimuth_rad) * cone["V"]
        base, direction = cone["P"] + cone["L"] * e, cone["A"] + cone["T"] * e
        off_line = np.cross(x - base, direction / np.linalg.norm(direction))
        assert np.linalg.norm(off_line) < 1e-6
        # The envelope condition: equal clearance against both neighbours.
        diff = ps.clearance_numpy(after, x[None, :])[0] - ps.clearance_numpy(before, x[None, :])[0]
        assert abs(diff) < 1e-6
        assert c.signed_half_chord_sq_km2 == pytest.approx(half_chord_sq(g, c.azimuth_rad), rel=1e-6)
        # Geodetic coordinates as pyerfa computes them for the WGS-84 point.
        elong, phi, height = erfa.gc2gd(1, x * 1000.0)
        assert c.latitude_deg == pytest.approx(math.degrees(phi), abs=1e-9)
        assert c.longitude_deg == pytest.approx(math.degrees(elong), abs=1e-9)
        assert abs(height) < 1e-3
        assert -180.0 <= c.longitude_deg < 180.0
    azimuths = [c.azimuth_rad for c in found]
    assert azimuths == sorted(azimuths)


def test_candidates_are_the_penumbral_limits_at_greatest_eclipse():
    # One northern and one southern limit of the partial eclipse, on opposite
    # sides of the central line, both in the Americas / eastern Pacific.
    found = candidates(ps.geometry_row(epoch(0)), *neighbours(epoch(0)))
    assert len(found) == 2
    lats = sorted(c.latitude_deg for c in found)
    assert lats[0] < 10.0 and lats[1] > 45.0
    assert all(-160.0 < c.longitude_deg < -60.0 for c in found)


def test_flat_objective_is_reported_not_searched():
    # The same cone before and after: every azimuth satisfies the condition.
    t = epoch(0)
    row = ps.shadow_row(t)
    message = "penumbral envelope objective is flat: its roots are not isolated"
    with pytest.raises(RuntimeError, match=f"^{re.escape(message)}$"):
        candidates(ps.geometry_row(t), row, row)
    # The same cone described from another axis point: zero up to rounding.
    p, a = np.array(row[0:3]), np.array(row[3:6])
    moved = [*map(float, p + 1000.0 * a), *row[3:6], row[6] + 1000.0 * row[7], row[7]]
    with pytest.raises(RuntimeError, match=f"^{re.escape(message)}$"):
        candidates(ps.geometry_row(t), row, moved)
    # A sub-micrometre displacement: rounding noise everywhere; the work is
    # bounded and the same error is raised.
    nudged = [row[0] + 1e-9, *row[1:]]
    with pytest.raises(RuntimeError, match=f"^{re.escape(message)}$"):
        candidates(ps.geometry_row(t), row, nudged)


def test_two_roots_on_an_arc_narrower_than_a_degree_are_found():
    # A grazing cone at first contact: its lawful arc is under a degree, one
    # sample interval. The cone after is the same cone moved 100 km across
    # its axis towards the arc's middle generator, with a radius chosen so
    # that the condition holds at two azimuths inside the arc. Two isolated
    # roots are not a flat objective.
    t = epoch(-154.318828125)
    g = ps.geometry_row(t)
    start, end, full = lawful_arc(g)
    assert full == 0.0 and 0.0 < end - start < math.radians(1.0)
    cone = ps.cone(t)
    middle = (start + end) / 2
    shift = 100.0 * (math.cos(middle) * cone["U"] + math.sin(middle) * cone["V"])
    before = ps.shadow_row(t)
    after = [*map(float, cone["P"] + shift), *before[3:6], before[6] - 99.99956214514668, before[7]]
    found = candidates(g, before, after)
    assert len(found) == 2
    for c in found:
        assert start < c.azimuth_rad < end
        x = np.array(c.xyz_itrf_km)[None, :]
        assert abs(ps.clearance_numpy(after, x)[0] - ps.clearance_numpy(before, x)[0]) < 1e-9


def test_cone_missing_the_earth():
    g = ps.geometry_row(epoch(-200))
    before, after = neighbours(epoch(-200))
    message = "penumbral cone has no strict WGS-84 intersection"
    with pytest.raises(ArithmeticError, match=f"^{re.escape(message)}$") as error:
        lawful_arc(g)
    assert type(error.value) is ArithmeticError
    with pytest.raises(RuntimeError, match=f"^{re.escape(message)}$"):
        candidates(g, before, after)


def test_degenerate_generator_direction():
    # A slope of 1e300 makes Q(D) overflow: the generators have no finite direction.
    g = [0.0, 0.0, 7000.0, 0.0, 0.0, -1.0, -380000.0, 10.0, 1e300, 1.0, 0.0, 0.0, 0.0, 1.0, 0.0]
    message = "ellipsoid-intersection line has no finite direction"
    with pytest.raises(ArithmeticError, match=f"^{re.escape(message)}$"):
        lawful_arc(g)
    with pytest.raises(RuntimeError, match=f"^{re.escape(message)}$"):
        candidates(g, ps.shadow_row(epoch(0)), ps.shadow_row(epoch(1)))


def test_moon_beyond_the_earth_intersection():
    # The Moon's axial coordinate sits just before the Earth point: the
    # intersection is closer than one lunar radius.
    g = ps.geometry_row(epoch(0))
    start = lawful_arc(g)[0]
    c = ps.cone(epoch(0))
    e = math.cos(start) * c["U"] + math.sin(start) * c["V"]
    b, d = c["P"] + c["L"] * e, c["A"] + c["T"] * e
    w = np.array([1 / ps.A2, 1 / ps.A2, 1 / ps.B2])
    qd, beta, qb = np.sum(w * d * d), np.sum(w * b * d), np.sum(w * b * b) - 1.0
    near = (-beta - math.sqrt(beta * beta - qd * qb)) / qd
    g[6] = near - 100.0  # the first sampled generator meets the Earth 100 km past the Moon's centre
    before, after = neighbours(epoch(0))
    with pytest.raises(RuntimeError, match="^penumbral generator has no physical Earth intersection beyond the Moon$"):
        candidates(g, before, after)


# ---- validation ----

def base_row():
    return ps.geometry_row(epoch(0))


def with_(row, **changes):
    row = list(row)
    for index, value in changes.items():
        row[int(index[1:])] = value
    return row


def orthogonal_offset(row, size):
    """U tilted towards A so that U.A = size (still unit to 1e-24)."""
    row = list(row)
    a, u = np.array(row[3:6]), np.array(row[9:12])
    row[9:12] = list(map(float, u + size * a))
    return row


@pytest.mark.parametrize("row, message", [
    (with_(base_row(), i0=math.nan), "penumbral shadow plane point must be finite"),
    (with_(base_row(), i4=math.inf), "penumbral shadow axis must be finite"),
    (with_(base_row(), i5=0.0, i4=0.0, i3=1.0 + 1e-12), "penumbral shadow axis must be unit length"),
    (with_(base_row(), i6=math.nan), "penumbral shadow axis projection must be finite"),
    (with_(base_row(), i7=math.inf), "penumbral shadow cone terms must be finite"),
    (with_(base_row(), i8=math.nan), "penumbral shadow cone terms must be finite"),
    (with_(base_row(), i10=math.nan), "penumbral shadow basis must be finite"),
    (with_(base_row(), i14=math.inf), "penumbral shadow basis must be finite"),
    (with_(base_row(), i9=0.0, i10=0.0, i11=0.0), "penumbral shadow basis must be unit length"),
    (orthogonal_offset(base_row(), 2e-12), "penumbral shadow basis must be axis-orthogonal"),
    (with_(base_row(), i12=base_row()[9], i13=base_row()[10], i14=base_row()[11]),
     "penumbral shadow basis must be orthogonal"),
])
def test_geometry_validation(row, message):
    before, after = neighbours(epoch(0))
    with pytest.raises(ValueError, match=f"^{re.escape(message)}$"):
        lawful_arc(row)
    with pytest.raises(ValueError, match=f"^{re.escape(message)}$"):
        candidates(row, before, after)


def test_basis_axis_tolerance_is_inclusive_of_small_offsets():
    lawful_arc(orthogonal_offset(base_row(), 5e-13))


def test_neighbour_rows_are_validated_after_the_geometry():
    g = base_row()
    before, after = neighbours(epoch(0))
    with pytest.raises(ValueError, match="^penumbral shadow axis must be finite$"):
        candidates(g, with_(before, i3=math.nan), after)
    with pytest.raises(ValueError, match="^penumbral shadow cone terms must be finite$"):
        candidates(g, before, with_(after, i7=math.inf))
    with pytest.raises(ValueError, match="^penumbral shadow axis projection must be finite$"):
        candidates(with_(g, i6=math.nan), with_(before, i3=math.nan), after)


def test_index_six_is_the_moon_axis_projection():
    g = base_row()
    assert g[6] < -300000.0 and 3000.0 < g[7] < 5000.0 and 0.0 < g[8] < 0.01
    # The lawful arc does not use the Moon's position; the cone radius at index 7 it does.
    assert lawful_arc(with_(g, i6=g[6] / 2))[0] == lawful_arc(g)[0]
    assert lawful_arc(with_(g, i7=g[7] / 2))[0] != lawful_arc(g)[0]
    # Swapping index 6 with the cone radius makes L = -384000 km: no generator
    # comes near the Earth.
    with pytest.raises(ArithmeticError, match="^penumbral cone has no strict WGS-84 intersection$"):
        lawful_arc(with_(g, i6=g[7], i7=g[6]))
    # A Moon placed beyond the Earth leaves the generators no crossing past it.
    with pytest.raises(RuntimeError, match="^penumbral envelope root escaped its cone arc$"):
        candidates(with_(g, i6=20000.0), *neighbours(epoch(0)))


def test_fixed_sizes_and_no_constructor():
    with pytest.raises(TypeError):
        lawful_arc(base_row()[:14])
    with pytest.raises(TypeError):
        candidates(base_row(), ps.shadow_row(epoch(0))[:7], ps.shadow_row(epoch(0)))
    with pytest.raises(TypeError):
        zn.PenumbralEnvelopeCandidate()


def test_envelope_steps_in_a_native_program():
    assert run_native("penumbral_envelope_steps").stdout == ""
