"""Body routes given to NativePlanetaryEvaluator: a route with no segments has
no position and is refused (summing nothing would put the body at the solar
system barycentre and report the negated Earth position as its place)."""

from __future__ import annotations

import re

import pytest

import _zerin_native as zn
from planetary_routes import BODIES

IDENTITY = [[1.0, 0.0, 0.0], [0.0, 1.0, 0.0], [0.0, 0.0, 1.0]]
EPOCH = 2451545.0
OBLIQUITY = 23.4392911


def evaluate(evaluator, names, public, bodies, with_speed):
    if with_speed:
        return evaluator.evaluate_all_planets_apparent_with_speed(
            names, public, bodies, EPOCH, OBLIQUITY, IDENTITY, 0.5, EPOCH - 0.5, OBLIQUITY, IDENTITY,
            EPOCH + 0.5, OBLIQUITY, IDENTITY)
    return evaluator.evaluate_all_planets_apparent_geocentric_ecliptic(names, public, bodies, EPOCH, OBLIQUITY,
                                                                      IDENTITY)


@pytest.mark.parametrize("with_speed", [False, True])
@pytest.mark.parametrize("empty_body, requested", [
    ("Mars", ["Mars"]),
    ("Mars", BODIES),
    ("Sun", ["Moon"]),  # refused even when the body is not asked for: the input is malformed
])
def test_empty_route_is_refused(kernel, with_speed, empty_body, requested):
    handle, public, bodies = kernel
    evaluator = zn.NativePlanetaryEvaluator(handle)
    broken = dict(bodies)
    broken[empty_body] = []
    with pytest.raises(ValueError, match="^" + re.escape(f"empty admitted route specs for body: {empty_body}") + "$"):
        evaluate(evaluator, requested, public, broken, with_speed)
    # The evaluator is unharmed: the full routes still give the rows they gave before.
    assert evaluate(evaluator, requested, public, bodies, with_speed) == evaluate(
        zn.NativePlanetaryEvaluator(handle), requested, public, bodies, with_speed)


def test_empty_route_check_follows_the_public_route_count(kernel):
    handle, public, bodies = kernel
    evaluator = zn.NativePlanetaryEvaluator(handle)
    with pytest.raises(RuntimeError, match=re.escape("admitted planetary evaluator requires 14 public route specs")):
        evaluate(evaluator, ["Mars"], public[:13], {**bodies, "Mars": []}, False)
