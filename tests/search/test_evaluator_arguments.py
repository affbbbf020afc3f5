"""Every evaluator argument of the search functions refuses None with a
ValueError naming the function and the role (or the message of the syzygy
candidate search), before any work."""

from __future__ import annotations

import re

import pytest

import _zerin_native as zn

E = zn.ChebyshevEvaluator(-1e11, 2e11, 1, 3, 1, [1.0, 2.0, 3.0])
A, B = 2451545.0, 2451547.0


def pool_call(method, *args):
    return getattr(zn.SearchPool(), method)(*args)


# (function, roles in argument order, call with evaluators standing in the roles)
TABLE = [
    ("longitude_difference", ("body1", "body2", "observer"), lambda b1, b2, o: zn.longitude_difference(b1, b2, o, A)),
    ("longitude_difference_batch", ("body1", "body2", "observer"),
     lambda b1, b2, o: zn.longitude_difference_batch(b1, b2, o, [A])),
    ("ecliptic_longitude_batch", ("body", "observer"), lambda b, o: zn.ecliptic_longitude_batch(b, o, [A])),
    ("declination_batch", ("body", "observer"), lambda b, o: zn.declination_batch(b, o, [A])),
    ("find_aspects_to_longitude", ("body", "observer"),
     lambda b, o: zn.find_aspects_to_longitude(b, o, 0.0, 0.0, A, B, 1.0)),
    ("angular_separation", ("target1", "target2", "observer"), lambda t1, t2, o: zn.angular_separation(t1, t2, o, A)),
    ("find_conjunctions", ("body1", "body2", "observer"), lambda b1, b2, o: zn.find_conjunctions(b1, b2, o, A, B, 1.0)),
    ("find_aspects", ("body1", "body2", "observer"), lambda b1, b2, o: zn.find_aspects(b1, b2, o, 90.0, A, B, 1.0)),
    ("find_stations", ("body", "observer"), lambda b, o: zn.find_stations(b, o, A, B, 1.0)),
    ("find_ingresses", ("body", "observer"), lambda b, o: zn.find_ingresses(b, o, A, B, 1.0)),
    ("find_occultations", ("target1", "target2", "observer"),
     lambda t1, t2, o: zn.find_occultations(t1, 1.0, t2, 1.0, o, A, B, 1.0)),
    ("SearchPool.add_station_task", ("body", "observer"), lambda b, o: pool_call("add_station_task", b, o)),
    ("SearchPool.add_ingress_task", ("body", "observer"), lambda b, o: pool_call("add_ingress_task", b, o)),
    ("SearchPool.add_occultation_task", ("target1", "target2", "observer"),
     lambda t1, t2, o: pool_call("add_occultation_task", t1, 1.0, t2, 1.0, o)),
    ("find_solar_eclipses", ("sun", "moon"), lambda s, m: zn.find_solar_eclipses(s, m, A, B, 1.0, 1.0, 1.0)),
    ("find_lunar_eclipses", ("sun", "moon"), lambda s, m: zn.find_lunar_eclipses(s, m, A, B, 1.0, 1.0, 1.0, 1.0)),
    ("find_solar_syzygy_candidates", ("sun", "moon"), lambda s, m: zn.find_solar_syzygy_candidates(s, m, A, B)),
    ("find_lunar_syzygy_candidates", ("sun", "moon"), lambda s, m: zn.find_lunar_syzygy_candidates(s, m, A, B)),
]

SPECIAL = {
    "find_solar_syzygy_candidates": "eclipse syzygy candidates require Sun and Moon evaluators",
    "find_lunar_syzygy_candidates": "eclipse syzygy candidates require Sun and Moon evaluators",
}

CASES = [(name, k, role, call) for name, roles, call in TABLE for k, role in enumerate(roles)]


@pytest.mark.parametrize("name, position, role, call", CASES, ids=[f"{c[0]}-{c[2]}" for c in CASES])
def test_none_evaluator_is_a_value_error(name, position, role, call):
    arity = call.__code__.co_argcount
    args = [E] * arity
    args[position] = None
    message = SPECIAL.get(name, f"{name}: {role} evaluator must not be None")
    with pytest.raises(ValueError, match=f"^{re.escape(message)}$"):
        call(*args)


# The callables the search folder registers.
SEARCH_FOLDER = [
    "longitude_difference", "longitude_difference_batch", "ecliptic_longitude_batch",
    "find_aspects_to_longitude", "declination_batch", "angular_separation", "find_conjunctions",
    "find_aspects", "find_stations", "find_ingresses", "find_occultations",
    "SearchPool.add_station_task", "SearchPool.add_ingress_task", "SearchPool.add_occultation_task",
    "SearchPool.run", "brent_root", "brent_minimize", "newton_safe", "find_roots", "find_extrema",
    "solve_light_time", "find_solar_eclipses", "find_lunar_eclipses", "find_solar_syzygy_candidates",
    "find_lunar_syzygy_candidates",
]


def test_every_evaluator_taking_function_is_in_the_table():
    """Every callable of the folder whose signature takes an evaluator is in the table."""
    listed = {name for name, _, _ in TABLE}
    for name in SEARCH_FOLDER:
        obj = zn
        for part in name.split("."):
            obj = getattr(obj, part)
        signatures = [line for line in obj.__doc__.splitlines() if "(" in line and "->" in line]
        assert signatures, name
        if any("IEvaluator" in line for line in signatures):
            assert name in listed, name
