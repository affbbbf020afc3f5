"""Apparent geocentric ecliptic positions from DE421 through an open kernel.

Oracles: Skyfield's apparent positions on the same DE421 file, rotated into
the true ecliptic and equinox of date; a pure-Python model of the same
pipeline fed by the module's own segment positions; finite differences of
the module's own longitudes for the speeds.
"""

from __future__ import annotations

import math
import re

import pytest

import _zerin_native as zn
from helpers import lying_tuple, run_threads, self_clearing_list
from models import model_apparent
from planetary_routes import BODIES, routes_for

MAS = 1.0 / 3.6e6  # one milliarcsecond in degrees
IDENTITY = [[1.0, 0.0, 0.0], [0.0, 1.0, 0.0], [0.0, 0.0, 1.0]]


@pytest.fixture(scope="module")
def evaluator(kernel):
    return zn.NativePlanetaryEvaluator(kernel[0])


@pytest.fixture(scope="module")
def skyfield_env(de421_path):
    import skyfield.api as skyfield_api
    from skyfield.framelib import ecliptic_frame

    ts = skyfield_api.load.timescale(builtin=True)
    eph = skyfield_api.load_file(str(de421_path))
    names = {"Sun": "sun", "Moon": "moon", "Mercury": "mercury", "Venus": "venus",
             "Mars": "mars barycenter", "Jupiter": "jupiter barycenter",
             "Saturn": "saturn barycenter", "Uranus": "uranus barycenter",
             "Neptune": "neptune barycenter", "Pluto": "pluto barycenter"}
    return ts, eph, names, ecliptic_frame


def skyfield_frame(t):
    """Skyfield's precession-nutation matrix and true obliquity (degrees) at t."""
    _, d_eps = t._nutation_angles_radians
    return t.M.tolist(), math.degrees(t._mean_obliquity_radians + d_eps)


def wrap180(x):
    return (x + 180.0) % 360.0 - 180.0


EPOCHS_TDB = [2415020.5 + k * 1371.77 for k in range(41)]  # 1900 to 2050


def test_agrees_with_skyfield_within_one_milliarcsecond(kernel, evaluator, skyfield_env):
    handle, public, bodies = kernel
    ts, eph, names, ecliptic_frame = skyfield_env
    earth = eph["earth"]
    worst = {b: 0.0 for b in BODIES}
    for jd in EPOCHS_TDB:
        t = ts.tdb_jd(jd)
        m, eps = skyfield_frame(t)
        rows = evaluator.evaluate_all_planets_apparent_geocentric_ecliptic(BODIES, public, bodies, jd, eps, m)
        for name, lon, lat, dist, speed, retro in rows:
            apparent = earth.at(t).observe(eph[names[name]]).apparent()
            sf_lat, sf_lon, sf_dist = apparent.frame_latlon(ecliptic_frame)
            dlon = abs(wrap180(lon - sf_lon.degrees)) * math.cos(math.radians(lat))
            dlat = abs(lat - sf_lat.degrees)
            worst[name] = max(worst[name], dlon, dlat)
            assert dlon < MAS and dlat < MAS, (name, jd, dlon / MAS, dlat / MAS)
            # Light-time distances agree to a metre or so (Skyfield iterates light time its own way).
            assert dist == pytest.approx(sf_dist.km, rel=1e-8)
            assert 0.0 <= lon < 360.0 and -90.0 <= lat <= 90.0
            assert retro == (speed < 0.0)
    print("largest difference from Skyfield (mas):", {b: round(v / MAS, 4) for b, v in worst.items()})


def test_identity_frame_gives_right_ascension_and_declination(kernel, evaluator, skyfield_env):
    handle, public, bodies = kernel
    ts, eph, names, _ = skyfield_env
    t = ts.tdb_jd(2455197.5)
    rows = evaluator.evaluate_all_planets_apparent_geocentric_ecliptic(BODIES, public, bodies, t.tdb, 0.0, IDENTITY)
    for name, lon, lat, *_ in rows:
        ra, dec, _ = eph["earth"].at(t).observe(eph[names[name]]).apparent().radec()
        assert abs(wrap180(lon - ra._degrees)) * math.cos(math.radians(lat)) < MAS
        assert abs(lat - dec.degrees) < MAS


# ---- a pure-Python model of the same pipeline (tests/models.py), fed by the same segments ----

@pytest.mark.parametrize("jd", [2433282.5, 2451545.0, 2459000.25, 2469807.5])
def test_matches_a_python_model_of_the_pipeline(kernel, evaluator, skyfield_env, jd):
    handle, public, bodies = kernel
    ts = skyfield_env[0]
    m, eps = skyfield_frame(ts.tdb_jd(jd))
    rows = evaluator.evaluate_all_planets_apparent_geocentric_ecliptic(BODIES, public, bodies, jd, eps, m)
    model = model_apparent(handle, public, bodies, BODIES, jd, eps, m)
    undeflected = model_apparent(handle, public, bodies, BODIES, jd, eps, m, deflect=False)
    for (name, lon, lat, dist, *_), (mlon, mlat, mdist), (ulon, _, _) in zip(rows, model, undeflected):
        assert abs(wrap180(lon - mlon)) < 1e-12, name
        assert abs(lat - mlat) < 1e-12, name
        assert dist == pytest.approx(mdist, rel=1e-15)
        # The Sun and the Moon are never deflected; every other body is.
        deflected = abs(wrap180(lon - ulon)) > 1e-12
        assert deflected == (name not in ("Sun", "Moon")), name


def test_speeds_agree_with_finite_differences(kernel, evaluator, skyfield_env):
    handle, public, bodies = kernel
    ts = skyfield_env[0]
    h = 0.01
    for jd in EPOCHS_TDB[::8]:
        frames = [skyfield_frame(ts.tdb_jd(x)) for x in (jd - h, jd, jd + h)]
        rows = [evaluator.evaluate_all_planets_apparent_geocentric_ecliptic(BODIES, public, bodies, x, f[1], f[0])
                for x, f in zip((jd - h, jd, jd + h), frames)]
        with_speed = evaluator.evaluate_all_planets_apparent_with_speed(
            BODIES, public, bodies, jd, frames[1][1], frames[1][0],
            h, jd - h, frames[0][1], frames[0][0], jd + h, frames[2][1], frames[2][0])
        for i, name in enumerate(BODIES):
            lon_minus, lon_plus = rows[0][i][1], rows[2][i][1]
            delta = math.fmod(lon_plus - lon_minus + 540.0, 360.0)
            if delta < 0.0:
                delta += 360.0
            delta -= 180.0
            # The rate method is exactly the wrapped difference of the same longitudes.
            assert with_speed[i][4] == delta / (2.0 * h), name
            assert with_speed[i][1:4] == rows[1][i][1:4]
            assert with_speed[i][5] == (with_speed[i][4] < 0.0)
            # The geometric rate differs from the apparent one only by the
            # change of light time and aberration over the day.
            geometric = rows[1][i][4]
            assert geometric == pytest.approx(with_speed[i][4], abs=2e-3 + 2e-3 * abs(geometric)), name


def test_rate_step_zero_gives_non_finite_speed_without_error(kernel, evaluator):
    _, public, bodies = kernel
    rows = evaluator.evaluate_all_planets_apparent_with_speed(
        ["Mars"], public, bodies, 2451545.0, 23.4, IDENTITY, 0.0, 2451545.0, 23.4, IDENTITY,
        2451545.0, 23.4, IDENTITY)
    assert not math.isfinite(rows[0][4])


def test_threads_share_one_evaluator(kernel, evaluator):
    _, public, bodies = kernel
    epochs = [2451545.0 + 3.1 * k for k in range(60)]
    expected = [evaluator.evaluate_all_planets_apparent_geocentric_ecliptic(BODIES, public, bodies, jd, 23.44, IDENTITY)
                for jd in epochs]

    def work():
        return [evaluator.evaluate_all_planets_apparent_geocentric_ecliptic(
            BODIES, public, bodies, jd, 23.44, IDENTITY) for jd in epochs]

    results = run_threads([work] * 4, timeout=120)
    assert all(results[k] == expected for k in range(4))


# ---- failures ----

def call(evaluator, bodies, public, routes, matrix=IDENTITY):
    return evaluator.evaluate_all_planets_apparent_geocentric_ecliptic(bodies, public, routes, 2451545.0, 23.4, matrix)


@pytest.mark.parametrize("case, exc, message", [
    ("thirteen", RuntimeError, "admitted planetary evaluator requires 14 public route specs"),
    ("fifteen", RuntimeError, "admitted planetary evaluator requires 14 public route specs"),
    ("earth", RuntimeError, "admitted evaluator received unsupported body: Earth"),
    ("no-mars-route", RuntimeError, "missing admitted route specs for body: Mars"),
    # Every requested name is checked before any route is looked up, and the
    # route count before any name.
    ("no-mars-route-then-earth", RuntimeError, "admitted evaluator received unsupported body: Earth"),
    ("thirteen-and-earth", RuntimeError, "admitted planetary evaluator requires 14 public route specs"),
    ("short-public", RuntimeError, "public segment spec must be a 3-tuple"),
    ("long-body-spec", RuntimeError, "body segment spec must be a 3-tuple"),
    ("two-rows", RuntimeError, "mat3 must have exactly 3 rows"),
    ("short-row", RuntimeError, "mat3 rows must have exactly 3 columns"),
    # Items that do not convert: the binding layer's conversion error.
    ("float-in-public-spec", RuntimeError, "Unable to cast Python instance"),
    ("wide-int-in-body-spec", RuntimeError, "Unable to cast Python instance"),
    ("str-in-listed-spec", RuntimeError, "Unable to cast Python instance"),
    ("int-body-key", RuntimeError, "Unable to cast Python instance"),
    ("str-in-matrix", RuntimeError, "Unable to cast Python instance"),
])
def test_failures(kernel, evaluator, case, exc, message):
    _, public, bodies = kernel
    args = {"bodies": ["Mars"], "public": list(public), "routes": dict(bodies), "matrix": IDENTITY}
    if case == "thirteen":
        args["public"] = public[:13]
    elif case == "fifteen":
        args["public"] = public + public[:1]
    elif case == "earth":
        args["bodies"] = ["Earth"]
    elif case == "no-mars-route":
        del args["routes"]["Mars"]
    elif case == "no-mars-route-then-earth":
        args["bodies"] = ["Mars", "Earth"]
        del args["routes"]["Mars"]
    elif case == "thirteen-and-earth":
        args["public"] = public[:13]
        args["bodies"] = ["Earth"]
    elif case == "short-public":
        args["public"][3] = public[3][:2]
    elif case == "long-body-spec":
        args["routes"]["Venus"] = [bodies["Venus"][0] + (0,)]
    elif case == "two-rows":
        args["matrix"] = IDENTITY[:2]
    elif case == "short-row":
        args["matrix"] = [IDENTITY[0], IDENTITY[1][:2], IDENTITY[2]]
    elif case == "float-in-public-spec":
        args["public"][2] = (float(public[2][0]),) + public[2][1:]
    elif case == "wide-int-in-body-spec":
        args["routes"]["Mars"] = [(2**31,) + bodies["Mars"][0][1:]]
    elif case == "str-in-listed-spec":
        args["public"][5] = [str(public[5][0])] + list(public[5][1:])
    elif case == "int-body-key":
        args["routes"][4] = bodies["Mars"]
    elif case == "str-in-matrix":
        args["matrix"] = [IDENTITY[0], [0.0, "1", 0.0], IDENTITY[2]]
    exact = "" if message.startswith("Unable to cast") else "$"
    with pytest.raises(exc, match=re.escape(message) + exact):
        call(evaluator, args["bodies"], args["public"], args["routes"], args["matrix"])


def test_body_specs_accept_any_iterables_of_three(kernel, evaluator):
    _, public, bodies = kernel
    as_lists = {name: [list(spec) for spec in chain] for name, chain in bodies.items()}
    generator_public = (spec for spec in public)
    assert call(evaluator, ["Venus"], generator_public, as_lists) == call(evaluator, ["Venus"], public, bodies)


@pytest.mark.parametrize("make_spec", [lying_tuple, self_clearing_list])
def test_public_spec_whose_items_vanish_raises_instead_of_crashing(kernel, evaluator, make_spec):
    _, public, bodies = kernel
    specs = list(public)
    specs[0] = make_spec(public[0])
    with pytest.raises(IndexError):
        call(evaluator, ["Sun"], specs, bodies)


class _ClearingRoute:
    """A route whose iteration empties the dictionary that holds it."""

    def __init__(self, owner, route):
        self.owner, self.route = owner, route

    def __iter__(self):
        self.owner.clear()
        return iter(self.route)


def test_route_that_empties_body_specs_is_read_from_a_snapshot(kernel, evaluator):
    _, public, bodies = kernel
    expected = call(evaluator, ["Mars", "Venus"], public, bodies)
    routes = {}
    # Keys built at run time are not interned: the dictionary holds their only reference.
    routes["".join(["Ma", "rs"])] = _ClearingRoute(routes, bodies["Mars"])
    routes["".join(["Ven", "us"])] = list(bodies["Venus"])
    assert call(evaluator, ["Mars", "Venus"], public, routes) == expected


def test_constructor_and_argument_types(kernel):
    with pytest.raises(RuntimeError, match=re.escape(
            "NativePlanetaryEvaluator requires a live NativeSpkKernelHandle")):
        zn.NativePlanetaryEvaluator(None)
    ev = zn.NativePlanetaryEvaluator(kernel[0])
    with pytest.raises(TypeError):
        call(ev, "Mars", kernel[1], kernel[2])


def test_closed_handle_fails_on_first_load(de421_path):
    handle = zn.open_spk_kernel(str(de421_path))
    public, bodies = routes_for(handle.catalog())
    ev = zn.NativePlanetaryEvaluator(handle)
    handle.close()
    with pytest.raises(RuntimeError, match="native SPK kernel handle is closed"):
        call(ev, ["Sun"], public, bodies)


# ---------------------------------------------------------------- the batch pipeline


@pytest.fixture(scope="module")
def registered_nutation():
    import nutation_tables

    nutation_tables.register(zn, nutation_tables.default_series())


def test_batch_rows_equal_the_single_epoch_call_with_its_frames(kernel, evaluator, registered_nutation):
    import numpy as np
    _, public, bodies = kernel
    # Unsorted, repeated and fractional epochs, more than one group of four.
    epochs = np.array([2451545.0, 2460000.5, 2415020.5, 2460000.5, 2433282.75, 2469807.5, 2451545.125],
                      dtype=np.float64)
    frames = np.full((len(epochs), 10), np.nan)
    out = np.full((len(epochs), len(BODIES), 5), np.nan)
    assert evaluator.evaluate_apparent_batch(BODIES, public, bodies, epochs, out=out, frames_out=frames) is out
    for e, jd in enumerate(epochs):
        matrix = frames[e, :9].reshape(3, 3).tolist()
        rows = evaluator.evaluate_all_planets_apparent_geocentric_ecliptic(BODIES, public, bodies, float(jd),
                                                                            float(frames[e, 9]), matrix)
        want = [[lon, lat, dist, speed, 1.0 if retro else 0.0] for _, lon, lat, dist, speed, retro in rows]
        assert out[e].tolist() == want
    # Without out= the same values in a new array; a list of floats is read alike.
    again = evaluator.evaluate_apparent_batch(BODIES, public, bodies, epochs.tolist())
    assert again.shape == out.shape and (again == out).all()
    # Epochs read in place from the memory of out itself (the first epoch's
    # rows): they are copied before the first row is written.
    shared = np.empty_like(out)
    flat = shared.reshape(-1)
    flat[:len(epochs)] = epochs
    evaluator.evaluate_apparent_batch(BODIES, public, bodies, flat[:len(epochs)], out=shared)
    assert (shared == out).all()


def test_batch_frames_are_the_true_equator_and_obliquity_of_date(kernel, evaluator, registered_nutation):
    # The frame of the batch against ERFA's IAU 2006/2000A precession-nutation
    # matrix and true obliquity: the nutation series differ by under 0.1 mas.
    import numpy as np
    import erfa
    _, public, bodies = kernel
    epochs = np.array([2415020.5, 2451545.0, 2460000.5, 2469807.5])
    frames = np.zeros((len(epochs), 10))
    evaluator.evaluate_apparent_batch(["Sun"], public, bodies, epochs, frames_out=frames)
    for jd, frame in zip(epochs, frames):
        dpsi, deps = erfa.nut06a(jd, 0.0)
        eps_true = math.degrees(erfa.obl06(jd, 0.0) + deps)
        assert abs(frame[9] - eps_true) < 0.1 * MAS
        assert np.abs(frame[:9].reshape(3, 3) - erfa.pnm06a(jd, 0.0)).max() < 1e-9


def test_batch_refuses_a_wrong_out_and_keeps_the_single_call_errors(kernel, evaluator, registered_nutation):
    import numpy as np
    _, public, bodies = kernel
    epochs = np.array([2451545.0, 2451546.0])
    wrong = np.zeros((2, len(BODIES), 6))
    with pytest.raises(ValueError, match=re.escape("out must be a writable C-contiguous float64 buffer of shape "
                                                   f"(2, {len(BODIES)}, 5)")):
        evaluator.evaluate_apparent_batch(BODIES, public, bodies, epochs, out=wrong)
    assert not wrong.any()
    with pytest.raises(ValueError, match=re.escape("evaluate_apparent_batch: frames_out must be a writable C-contiguous "
                                                   "float64 buffer of shape (2, 10)")):
        evaluator.evaluate_apparent_batch(BODIES, public, bodies, epochs, frames_out=np.zeros((2, 9)))
    with pytest.raises(RuntimeError, match="admitted evaluator received unsupported body: Earth"):
        evaluator.evaluate_apparent_batch(["Earth"], public, bodies, epochs)
    with pytest.raises(RuntimeError, match="admitted planetary evaluator requires 14 public route specs"):
        evaluator.evaluate_apparent_batch(BODIES, public[:13], bodies, epochs)
    empty = evaluator.evaluate_apparent_batch(BODIES, public, bodies, np.zeros(0))
    assert empty.shape == (0, len(BODIES), 5)


def test_apparent_speed_is_the_rate_of_the_batchs_own_apparent_longitude(kernel, evaluator, registered_nutation):
    """apparent_speed=True: the speed column against the batch's own apparent longitudes. Away
    from the Sun the reference is the slope at the centre of a degree-10 least-squares polynomial
    through 81 longitudes over +-1 day (the Moon's carries the +-0.35 mas sawtooth of its float64
    epochs, hence its looser bound). Within 5 degrees of the Sun the deflection turns quickly and
    no polynomial follows it: there the reference is the central quotient over +-0.01 day, whose
    own error reaches 1e-7 deg/day for Mercury near inferior conjunction. The
    epochs include a superior conjunction of Venus (1.3 degrees from the Sun) and, by the seed,
    Mercury 0.35 degrees from the Sun's centre, where the deflection alone moves the rate by
    some 6e-4 deg/day. The other columns keep their bits; the retrograde flag follows the new
    speed; the geometric rate it replaces is up to 9e-4 deg/day away."""
    import numpy as np
    from helpers import hexes
    _, public, bodies = kernel
    rng = np.random.default_rng(41)
    epochs = np.concatenate([rng.uniform(2415030.5, 2469790.5, 20), [2459299.79]])
    plain = evaluator.evaluate_apparent_batch(BODIES, public, bodies, epochs)
    rows = evaluator.evaluate_apparent_batch(BODIES, public, bodies, epochs, apparent_speed=True)
    assert hexes(rows[..., :3].ravel()) == hexes(plain[..., :3].ravel())
    assert (rows[..., 4] == (rows[..., 3] < 0.0)).all()

    def longitudes(jd):
        return evaluator.evaluate_apparent_batch(BODIES, public, bodies, jd)[..., 0]

    offsets = np.linspace(-1.0, 1.0, 81)
    sampled = longitudes((epochs[:, None] + offsets[None, :]).ravel())
    sampled = np.unwrap(np.radians(sampled.reshape(len(epochs), len(offsets), len(BODIES))), axis=1)
    fitted = np.array([np.degrees(np.polynomial.polynomial.polyfit(offsets, sampled[e], 10)[1])
                       for e in range(len(epochs))])
    quotient = wrap180(longitudes(epochs + 0.01) - longitudes(epochs - 0.01)) / 0.02
    sun = np.radians(plain[:, :1, :2])
    lon, lat = np.radians(plain[..., 0]), np.radians(plain[..., 1])
    elongation = np.degrees(np.arccos(np.clip(np.sin(lat) * np.sin(sun[..., 1]) + np.cos(lat) * np.cos(sun[..., 1])
                                              * np.cos(lon - sun[..., 0]), -1.0, 1.0)))
    near_sun = elongation < 5.0
    near_sun[:, 0] = False
    assert near_sun.sum() >= 2 and elongation[near_sun].min() < 0.5
    moon = np.array(BODIES) == "Moon"
    far_error = np.where(near_sun, 0.0, np.abs(rows[..., 3] - fitted))
    assert far_error[:, ~moon].max() < 5e-9 and far_error[:, moon].max() < 5e-7, far_error.max(axis=0)
    assert np.abs(rows[..., 3] - quotient)[near_sun].max() < 3e-7
    assert np.abs(plain[..., 3] - fitted).max() > 1e-4  # the geometric rate is not what is measured
    with pytest.raises(TypeError):
        evaluator.evaluate_apparent_batch(BODIES, public, bodies, epochs, apparent_speed=1)


def test_speeds_agree_with_skyfields_velocities(kernel, evaluator, skyfield_env):
    """Both speeds against Skyfield. The first method's speed is the geometric
    geocentric velocity projected on the ecliptic (rotated about x by the
    obliquity given): Skyfield's own velocity of the same body, projected the
    same way. The rate method's speed is the wrapped difference of apparent
    longitudes of date: Skyfield's apparent longitudes, differenced alike."""
    handle, public, bodies = kernel
    ts, eph, names, ecliptic_frame = skyfield_env
    earth = eph["earth"]
    h = 0.01
    for jd in EPOCHS_TDB[::5]:
        t = ts.tdb_jd(jd)
        frames = [skyfield_frame(ts.tdb_jd(x)) for x in (jd - h, jd, jd + h)]
        eps = frames[1][1]
        rows = evaluator.evaluate_all_planets_apparent_geocentric_ecliptic(BODIES, public, bodies, jd, eps, frames[1][0])
        with_speed = evaluator.evaluate_all_planets_apparent_with_speed(
            BODIES, public, bodies, jd, eps, frames[1][0],
            h, jd - h, frames[0][1], frames[0][0], jd + h, frames[2][1], frames[2][0])
        ce, se = math.cos(math.radians(eps)), math.sin(math.radians(eps))
        for i, name in enumerate(BODIES):
            g = (eph[names[name]] - earth).at(t)
            (x, y, z), (vx, vy, vz) = g.position.km, g.velocity.km_per_s * 86400.0
            ye, vye = y * ce + z * se, vy * ce + vz * se
            geometric = math.degrees((x * vye - ye * vx) / (x * x + ye * ye))
            assert rows[i][4] == pytest.approx(geometric, rel=1e-9, abs=1e-12), name
            lon = [earth.at(ts.tdb_jd(u)).observe(eph[names[name]]).apparent().frame_latlon(ecliptic_frame)[1].degrees
                   for u in (jd - h, jd + h)]
            apparent_rate = wrap180(lon[1] - lon[0]) / (2.0 * h)
            # One milliarcsecond at either end, over a step of 2h days.
            assert with_speed[i][4] == pytest.approx(apparent_rate, abs=2.0 * MAS / (2.0 * h)), name


def test_a_body_at_the_earths_centre_is_refused(kernel, evaluator):
    """Routes that make the Moon's chain the Earth's own (Moon = EMB + Earth
    relative to EMB): a zero geocentric vector has no direction."""
    handle, public, bodies = kernel
    public = list(public)
    public[3] = public[2]
    routes = dict(bodies, Moon=[public[1], public[2]])
    with pytest.raises(RuntimeError, match=re.escape(
            "native planetary evaluator received a zero-magnitude equatorial vector")):
        evaluator.evaluate_all_planets_apparent_geocentric_ecliptic(["Moon"], public, routes, 2451545.0, 23.44,
                                                                    IDENTITY)
