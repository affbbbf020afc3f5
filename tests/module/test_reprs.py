"""Reprs of the record classes: "Name(field=value, ...)" with every field in its declared order,
values as Python's repr gives them (floats round-trip), and an expression that rebuilds an equal
object for the classes Python can construct."""

from __future__ import annotations

import ast
import math

import pytest

import _zerin_native as zn
import nutation_tables
import penumbral_shadow as ps
from de421_evaluators import de421_bodies
from search_models import at_longitude, circular, constant

A = 2451545.0

# Each record class and its fields in declared order (the keyword shown for a field whose
# constructor argument has another name: Mat3's data is built from rows).
FIELDS = {
    "Vec3": ("x", "y", "z"),
    "Mat3": ("rows=data",),
    "Point2D": ("x", "y"),
    "NativeSpeculumPoint": ("name", "lon", "lat", "ra", "dec", "ha", "dsa", "nsa", "upper", "f", "is_eastern"),
    "Event": ("type", "t_mid", "t_start", "t_end", "value", "description"),
    "OccultationEvent": ("t_mid", "separation_min", "t_start", "t_end", "is_total"),
    "SearchResult": ("type", "jd", "description", "value"),
    "HeliacalEvent": ("event_kind", "jd_ut", "is_found", "arcus_visionis", "elongation", "star_altitude",
                      "day_offset"),
    "SphericalCoords": ("lon_deg", "lat_deg", "radius_km"),
    "SkyPlaneProjection": ("east_km", "north_km", "radius_km", "pa_deg"),
    "SkyPlanePaBinMaxima": ("bin_indices", "bin_centers_unwrapped_deg", "radii_km", "point_indices", "bin_count",
                            "admitted_source_point_count"),
    "MaxPerBin": ("bins", "radii_km", "point_indices"),
    "PenumbralClearanceScan": ("sampled_maximum", "local_maximum_brackets"),
    "PenumbralEnvelopeCandidate": ("azimuth_rad", "xyz_itrf_km", "latitude_deg", "longitude_deg",
                                   "signed_half_chord_sq_km2"),
}
# Floats whose shortest repr has 17 digits, a signed zero and a subnormal: all must come back exact.
AWKWARD = (0.1 + 0.2, -0.0, 5e-324)


def fields(name):
    return [tuple(f.split("=")) if "=" in f else (f, f) for f in FIELDS[name]]


@pytest.fixture(scope="module")
def records(de421_path):
    bodies = de421_bodies(zn, de421_path)
    earth = bodies["earth"]
    sun, moon = (zn.RelativeEvaluator(bodies[name], earth) for name in ("sun", "moon"))
    passing, fixed, origin = circular(A, 40.0, -10.0, 1.0), at_longitude(0.0), constant(0.0, 0.0, 0.0)
    radius = math.sin(math.radians(0.5))
    pool = zn.SearchPool()
    pool.add_occultation_task(passing, radius, fixed, radius, origin)
    cloud = zn.LolaPointCloud([1.0, 0.5, -0.25], [0.1, 0.75, 0.3], [0.2, -0.4, 0.9])
    basis = (zn.Vec3(1.0, 0.0, 0.0), zn.Vec3(0.0, 1.0, 0.0), zn.Vec3(0.0, 0.0, 1.0))
    epochs = [ps.JD_GREATEST_TT + k / 1440.0 for k in range(-30, 31, 5)]
    scanner = zn.PenumbralClearanceScanner(epochs, [ps.shadow_row(t) for t in epochs])
    t0 = ps.JD_GREATEST_TT
    nutation_tables.register(zn, nutation_tables.default_series())  # the heliacal search needs them
    star = zn.RelativeEvaluator(zn.FixedStarEvaluator(101.287, -16.716, -546.0, -1223.0, 379.0, -5.5), earth)
    return {
        "Vec3": zn.Vec3(*AWKWARD),
        "Mat3": zn.Mat3([list(AWKWARD), [1.0, 2.0, 3.0], [-4.5, 1e300, -1e-300]]),
        "Point2D": zn.Point2D(0.1 + 0.2, -0.0),
        "NativeSpeculumPoint": zn.NativeSpeculumPoint("Sun's 'point'", 0.1 + 0.2, -0.0, 5e-324, 1.5, -2.25,
                                                      95.5, 84.5, False, 1 / 3, True),
        "Event": zn.find_lunar_eclipses(sun, moon, 2451560.0, 2451570.0, 696000.0, 1737.4, 6378.1366, 1.0)[0],
        "OccultationEvent": zn.find_occultations(passing, radius, fixed, radius, origin, A, A + 20.0, 0.5)[0],
        "SearchResult": pool.run(A, A + 20.0, 0.5)[0],
        "HeliacalEvent": zn.search_heliacal_rising(star, sun, 2460150.5, 30.0, 31.0, 10.0, 60),
        "SphericalCoords": cloud.to_spherical(),
        "SkyPlaneProjection": cloud.project_to_sky_plane(*basis),
        "SkyPlanePaBinMaxima": cloud.project_max_radius_per_pa_bin(*basis, 0.0, 360.0, 45.0),
        "MaxPerBin": zn.select_max_radius_per_bin([1, 1, 2], [3.0, 4.0, 0.1 + 0.2]),
        "PenumbralClearanceScan": scanner.scan(list(ps.axis_ellipsoid_point(t0)), t0, ps.shadow_row(t0)),
        "PenumbralEnvelopeCandidate": zn.penumbral_envelope_candidates(
            ps.geometry_row(t0), ps.shadow_row(t0 - 1 / 1440), ps.shadow_row(t0 + 1 / 1440))[0],
    }


def test_every_record_class_is_covered():
    """The classes whose attributes are all plain data fields, as the module defines them."""
    records = {name for name, cls in vars(zn).items()
               if isinstance(cls, type) and "__repr__" in vars(cls) and "__members__" not in vars(cls)}
    assert records == set(FIELDS)


@pytest.mark.parametrize("name", FIELDS)
def test_repr_shows_the_class_and_every_field_in_order(records, name):
    obj = records[name]
    assert type(obj) is getattr(zn, name)
    expected = ", ".join(f"{keyword}={getattr(obj, attribute)!r}" for keyword, attribute in fields(name))
    assert repr(obj) == f"{name}({expected})"
    # The fields are the class's properties, in the order the class defines them.
    properties = [k for k, v in vars(type(obj)).items() if isinstance(v, property)]
    assert properties == [attribute for _, attribute in fields(name)]


@pytest.mark.parametrize("name", [n for n in FIELDS if n != "SearchResult"])
def test_repr_is_a_call_whose_values_read_back_exactly(records, name):
    """Each value is a literal that reads back as the field's value bit for bit (floats by their
    shortest repr, -0.0 and subnormals included). SearchResult shows its EventType member as the
    enum's own repr, which is not a literal."""
    obj = records[name]
    call = ast.parse(repr(obj), mode="eval").body
    assert isinstance(call, ast.Call) and call.func.id == name and not call.args
    assert [k.arg for k in call.keywords] == [keyword for keyword, _ in fields(name)]
    for k, (_, attribute) in zip(call.keywords, fields(name)):
        value, expected = ast.literal_eval(k.value), getattr(obj, attribute)
        assert value == expected and repr(value) == repr(expected)


def test_search_result_shows_its_kind_as_the_enum_member(records):
    assert repr(records["SearchResult"]).startswith("SearchResult(type=<EventType.OCCULTATION: 2>, jd=")


@pytest.mark.parametrize("name", ["Vec3", "Mat3", "Point2D", "NativeSpeculumPoint"])
def test_repr_of_a_constructible_record_rebuilds_it(records, name):
    obj = records[name]
    again = eval(repr(obj), vars(zn))  # noqa: S307  (the repr of our own object)
    assert type(again) is type(obj)
    for _, attribute in fields(name):
        assert repr(getattr(again, attribute)) == repr(getattr(obj, attribute))
