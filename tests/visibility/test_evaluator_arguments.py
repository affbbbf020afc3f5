"""Every evaluator argument of the heliacal functions refuses None with
ValueError "<function>: <role> evaluator must not be None" before any work;
the optional Earth evaluator accepts None."""

from __future__ import annotations

import math
import re

import pytest

import _zerin_native as zn

E = zn.ChebyshevEvaluator(-1e11, 2e11, 1, 3, 1, [1.0, 2.0, 3.0])
JD = 2451545.0

TABLE = [
    ("target_topocentric_altitude", ("target",), lambda t: zn.target_topocentric_altitude(t, JD, 30.0, 31.0)),
    ("find_sun_at_alt", ("sun",), lambda s: zn.find_sun_at_alt(s, JD, 30.0, 31.0, -10.0, True)),
    ("search_heliacal_rising", ("star", "sun"),
     lambda t, s: zn.search_heliacal_rising(t, s, JD, 30.0, 31.0, 10.0, 5)),
    ("search_heliacal_setting", ("star", "sun"),
     lambda t, s: zn.search_heliacal_setting(t, s, JD, 30.0, 31.0, 10.0, 5)),
    ("heliacal_signed_elongation", ("star", "sun"), lambda t, s: zn.heliacal_signed_elongation(t, s, JD)),
]

CASES = [(name, k, role, call) for name, roles, call in TABLE for k, role in enumerate(roles)]


@pytest.mark.parametrize("name, position, role, call", CASES, ids=[f"{c[0]}-{c[2]}" for c in CASES])
def test_none_evaluator_is_a_value_error(name, position, role, call):
    args = [E] * call.__code__.co_argcount
    args[position] = None
    message = f"{name}: {role} evaluator must not be None"
    with pytest.raises(ValueError, match=f"^{re.escape(message)}$"):
        call(*args)


def test_none_comes_before_the_search_checks():
    """A missing evaluator is reported even when other arguments are also wrong."""
    with pytest.raises(ValueError, match="search_heliacal_rising: star evaluator must not be None"):
        zn.search_heliacal_rising(None, E, math.nan, 91.0, 31.0, 10.0, 0)


@pytest.mark.parametrize("name", ["HeliacalEvent", "arcus_visionis", "target_topocentric_altitude",
                                  "find_sun_at_alt", "search_heliacal_rising", "search_heliacal_setting",
                                  "heliacal_signed_elongation"])
def test_every_evaluator_taking_function_is_in_the_table(name):
    doc = getattr(zn, name).__doc__ or ""
    if any("IEvaluator" in line for line in doc.splitlines() if "->" in line):
        assert name in {n for n, _, _ in TABLE}
