"""Occultations and transits, EventType, SearchResult and SearchPool.

Synthetic passages (a body on a unit circle passing a fixed one, Chebyshev
payloads) show the contact windows and the totality flag; DE421 lunar
occultations of planets are compared with Skyfield's minima of the angle
between the geometric geocentric vectors, with the same asin(r / d) radii.
"""

from __future__ import annotations

import math
import pickle
import re
import threading
import time

import numpy as np
import pytest

import _zerin_native as zn
from de421_evaluators import de421_bodies
from search_models import at_longitude, circular, constant

A = 2451545.0
RADII = {"moon": 1737.1, "venus": 6051.8, "mars": 3389.5, "jupiter": 69911.0}
SKYFIELD_NAMES = {"venus": "venus", "mars": "mars barycenter", "jupiter": "jupiter barycenter"}


def radius_for(angle_deg):
    """Physical radius at unit distance whose angular radius is angle_deg."""
    return math.sin(math.radians(angle_deg))


@pytest.fixture(scope="module")
def geocentric(de421_path):
    bodies = de421_bodies(zn, de421_path)
    earth = bodies["earth"]
    out = {name: zn.RelativeEvaluator(bodies[name], earth) for name in ("sun", "moon", "venus", "mars", "jupiter")}
    out["origin"] = constant(0.0, 0.0, 0.0)
    out["bodies"] = bodies
    return out


# ---------------------------------------------------------------------------
# Synthetic passages


def passage(lat_deg=0.0, rate=10.0):
    """A body crossing longitude 0 at A + 1 (at `rate` degrees a day) and a
    fixed body at longitude 0 and latitude lat_deg, seen from the origin."""
    mover = circular(A - 2.0, 12.0, -rate * 3.0, rate)
    return mover, at_longitude(0.0, lat_deg), constant(0.0, 0.0, 0.0)


def test_central_passage_is_total_with_both_contacts():
    mover, fixed, origin = passage()
    # Angular radii 0.2 and 0.5 degrees: contacts 0.7 degrees (0.07 day) either side.
    events = zn.find_occultations(mover, radius_for(0.2), fixed, radius_for(0.5), origin, A - 2.0, A + 8.0, 0.5)
    assert len(events) == 1
    e = events[0]
    assert e.t_mid == pytest.approx(A + 1.0, abs=1e-8)
    assert e.separation_min == pytest.approx(0.0, abs=1e-6)
    assert e.is_total is True
    assert e.t_start == pytest.approx(A + 1.0 - 0.07, abs=1e-8)
    assert e.t_end == pytest.approx(A + 1.0 + 0.07, abs=1e-8)
    assert e.t_start < e.t_mid < e.t_end


def test_contacts_are_searched_within_min_dt_and_a_tenth_of_a_day():
    mover, fixed, origin = passage()
    # With dt = 0.05 the window is 0.05 day: the contacts at 0.07 day are not reached.
    events = zn.find_occultations(mover, radius_for(0.2), fixed, radius_for(0.5), origin, A - 2.0, A + 8.0, 0.05)
    assert len(events) == 1
    assert events[0].t_start == events[0].t_mid == events[0].t_end
    # Slower motion (1 degree a day): contacts 0.7 day away lie outside the 0.1 day window.
    mover = circular(A - 2.0, 12.0, -3.0, 1.0)
    events = zn.find_occultations(mover, radius_for(0.2), fixed, radius_for(0.5), origin, A - 2.0, A + 8.0, 0.5)
    assert len(events) == 1 and events[0].t_start == events[0].t_mid == events[0].t_end


def test_grazing_passage_is_not_total():
    mover, fixed, origin = passage(lat_deg=0.6)
    events = zn.find_occultations(mover, radius_for(0.2), fixed, radius_for(0.5), origin, A - 2.0, A + 8.0, 0.5)
    assert len(events) == 1
    assert events[0].is_total is False
    assert events[0].separation_min == pytest.approx(0.6, abs=1e-9)


def test_no_overlap_and_point_sources():
    mover, fixed, origin = passage(lat_deg=0.8)
    assert zn.find_occultations(mover, radius_for(0.2), fixed, radius_for(0.5), origin, A - 2.0, A + 8.0, 0.5) == []
    # A point source (radius 0) is occulted when it comes within the other disk.
    events = zn.find_occultations(mover, 0.0, fixed, radius_for(0.9), origin, A - 2.0, A + 8.0, 0.5)
    assert len(events) == 1 and events[0].is_total is True
    assert zn.find_occultations(mover, 0.0, fixed, radius_for(0.7), origin, A - 2.0, A + 8.0, 0.5) == []


def test_occultation_event_is_read_only_and_has_no_constructor():
    mover, fixed, origin = passage()
    e = zn.find_occultations(mover, radius_for(0.2), fixed, radius_for(0.5), origin, A - 2.0, A + 8.0, 0.5)[0]
    with pytest.raises(AttributeError):
        e.t_mid = 0.0
    with pytest.raises(TypeError, match="No constructor defined"):
        zn.OccultationEvent()


def test_find_occultations_failures():
    mover, fixed, origin = passage()
    with pytest.raises(ValueError, match="find_occultations: target1 evaluator must not be None"):
        zn.find_occultations(None, 1.0, fixed, 1.0, origin, A, A + 1.0, 0.5)
    with pytest.raises(ValueError, match=re.escape("find_occultations: dt must be positive")):
        zn.find_occultations(mover, 1.0, fixed, 1.0, origin, A, A + 1.0, 0.0)
    with pytest.raises(ValueError, match="outside payload coverage"):
        zn.find_occultations(mover, 1.0, fixed, 1.0, origin, A, A + 30.0, 0.5)


# ---------------------------------------------------------------------------
# DE421: the Moon over Venus, Mars and Jupiter, against Skyfield


@pytest.mark.parametrize("planet", ["venus", "mars", "jupiter"])
def test_lunar_occultations_against_skyfield_minima(geocentric, de421_path, planet):
    import skyfield.api as api
    import skyfield.searchlib as searchlib
    ts = api.load.timescale(builtin=True)
    eph = api.load_file(str(de421_path))
    a, b = 2451544.5, 2453371.5  # 2000 to 2005
    got = zn.find_occultations(geocentric["moon"], RADII["moon"], geocentric[planet], RADII[planet],
                               geocentric["origin"], a, b, 1.0)
    moon = eph["moon"] - eph["earth"]
    other = eph[SKYFIELD_NAMES[planet]] - eph["earth"]

    def separation(t):
        return moon.at(t).separation_from(other.at(t)).degrees

    separation.step_days = 1.0
    times, values = searchlib.find_minima(ts.tdb_jd(a), ts.tdb_jd(b), separation)
    dm = moon.at(times).distance().km
    dp = other.at(times).distance().km
    rho_m = np.degrees(np.arcsin(RADII["moon"] / dm))
    rho_p = np.degrees(np.arcsin(RADII[planet] / dp))
    keep = rho_m + rho_p > values
    want_t = times.tdb[keep]
    want_total = (np.abs(rho_m - rho_p) > values)[keep]
    assert len(got) == len(want_t) > 0
    assert np.max(np.abs(np.array([e.t_mid for e in got]) - want_t)) * 86400.0 < 1.0
    assert [e.is_total for e in got] == want_total.tolist()
    for e in got:
        assert e.t_start < e.t_mid < e.t_end


# ---------------------------------------------------------------------------
# EventType and SearchResult


def test_event_type_is_an_integer_enumeration():
    assert [int(zn.EventType.STATION), int(zn.EventType.INGRESS), int(zn.EventType.OCCULTATION)] == [0, 1, 2]
    assert zn.EventType(2) == zn.EventType.OCCULTATION
    assert zn.EventType.INGRESS.value == 1
    assert [10, 11, 12][zn.EventType.OCCULTATION] == 12  # usable as an index
    assert zn.EventType.STATION != zn.EventType.INGRESS
    assert zn.EventType.STATION != "STATION"
    # An integer enumeration: members equal their integer values (both ways),
    # and hash like them, so they can stand in for the ints as keys.
    assert zn.EventType.OCCULTATION == 2 and 1 == zn.EventType.INGRESS
    assert zn.EventType.STATION != 1 and not (zn.EventType.STATION != 0)
    assert zn.EventType.STATION != None  # noqa: E711 - the comparison itself is tested
    assert {0: "s", 1: "i", 2: "o"}[zn.EventType.INGRESS] == "i"
    for member in (zn.EventType.STATION, zn.EventType.INGRESS, zn.EventType.OCCULTATION):
        assert pickle.loads(pickle.dumps(member)) == member
    assert not hasattr(zn, "STATION") and not hasattr(zn, "OCCULTATION")


def test_search_result_is_read_only():
    mover, fixed, origin = passage()
    pool = zn.SearchPool()
    pool.add_occultation_task(mover, radius_for(0.2), fixed, radius_for(0.5), origin)
    (result,) = pool.run(A - 2.0, A + 8.0, 0.5)
    assert result.type == zn.EventType.OCCULTATION and result.description == "OCCULTATION"
    assert result.value == pytest.approx(0.0, abs=1e-6)
    with pytest.raises(AttributeError):
        result.jd = 0.0
    with pytest.raises(TypeError, match="No constructor defined"):
        zn.SearchResult()


# ---------------------------------------------------------------------------
# SearchPool


def test_pool_returns_the_union_of_the_searches_in_jd_order(geocentric):
    g = geocentric
    bodies = g["bodies"]
    a, b, dt = 2451544.5, 2452275.5, 1.0  # 2000 and 2001
    pool = zn.SearchPool()
    pool.add_station_task(bodies["mercury"], bodies["earth"])
    pool.add_ingress_task(bodies["sun"], bodies["earth"])
    pool.add_occultation_task(g["moon"], RADII["moon"], g["venus"], RADII["venus"], g["origin"])
    got = pool.run(a, b, dt)
    stations = zn.find_stations(bodies["mercury"], bodies["earth"], a, b, dt)
    ingresses = zn.find_ingresses(bodies["sun"], bodies["earth"], a, b, dt)
    occultations = zn.find_occultations(g["moon"], RADII["moon"], g["venus"], RADII["venus"], g["origin"], a, b, dt)
    want = sorted([(t, "STATION", 0.0) for t in stations] + [(t, "INGRESS", 0.0) for t in ingresses]
                  + [(e.t_mid, "OCCULTATION", e.separation_min) for e in occultations])
    assert [(r.jd, r.description, r.value) for r in got] == want
    assert all(r.type == getattr(zn.EventType, r.description) for r in got)
    assert len(occultations) > 0 and len(stations) > 0
    # A run leaves the pool as it was: the same list again.
    again = pool.run(a, b, dt)
    assert [(r.jd, r.description) for r in again] == [(r.jd, r.description) for r in got]


def test_empty_pool_and_failures():
    pool = zn.SearchPool()
    assert pool.run(A, A + 10.0, 1.0) == []
    body = at_longitude(10.0)
    for call, message in [
        (lambda: pool.add_station_task(None, body), "SearchPool.add_station_task: body evaluator must not be None"),
        (lambda: pool.add_ingress_task(body, None), "SearchPool.add_ingress_task: observer evaluator must not be None"),
        (lambda: pool.add_occultation_task(body, 1.0, None, 1.0, body),
         "SearchPool.add_occultation_task: target2 evaluator must not be None"),
        (lambda: pool.run(A, A + 10.0, -1.0), "SearchPool.run: dt must be positive"),
        (lambda: pool.add_occultation_task(body, math.nan, body, 1.0, body),
         "SearchPool.add_occultation_task: r1_km must be finite and non-negative"),
        (lambda: pool.add_occultation_task(body, 1.0, body, -1.0, body),
         "SearchPool.add_occultation_task: r2_km must be finite and non-negative"),
        (lambda: zn.find_occultations(body, math.inf, body, 1.0, body, A, A + 10.0, 1.0),
         "find_occultations: r1_km must be finite and non-negative"),
        (lambda: zn.find_occultations(body, 1.0, body, math.nan, body, A, A + 10.0, 1.0),
         "find_occultations: r2_km must be finite and non-negative"),
    ]:
        with pytest.raises(ValueError, match=re.escape(message)):
            call()
    assert pool.run(A, A + 10.0, 1.0) == []  # the refused tasks were not added
    pool.add_station_task(body, zn.ChebyshevEvaluator(0.0, 86400.0, 1, 3, 1, [0.0, 0.0, 0.0]))
    with pytest.raises(ValueError, match="outside payload coverage"):
        pool.run(A, A + 10.0, 1.0)


def test_adding_tasks_while_another_thread_runs_the_pool():
    a = A
    body = circular(a, 64.0, 0.5, 1.0)
    origin = constant(0.0, 0.0, 0.0)
    pool = zn.SearchPool()
    pool.add_ingress_task(body, origin)
    errors, counts = [], []
    stop = threading.Event()

    def runner():
        try:
            while not stop.is_set():
                counts.append(len(pool.run(a, a + 60.0, 1.0)))
        except Exception as exc:  # noqa: BLE001 - reported below
            errors.append(exc)

    thread = threading.Thread(target=runner)
    thread.start()
    try:
        for i in range(200):
            pool.add_ingress_task(body, origin)
            if i % 20 == 19:
                # Let the runner finish a run between batches, so that its
                # runs are spread over the adding.
                seen = len(counts)
                deadline = time.monotonic() + 30.0
                while len(counts) == seen and not errors and time.monotonic() < deadline:
                    time.sleep(0.001)
    finally:
        stop.set()
        thread.join(timeout=60.0)
    assert not thread.is_alive()
    assert errors == []
    per_task = len(zn.find_ingresses(body, origin, a, a + 60.0, 1.0))
    assert per_task > 0 and counts
    # Every run saw a whole number of tasks, from a snapshot, and the runs
    # saw the pool at several sizes: they really ran while tasks were added.
    assert all(c % per_task == 0 for c in counts)
    assert len(set(counts)) >= 5
    assert len(pool.run(a, a + 60.0, 1.0)) == 201 * per_task
