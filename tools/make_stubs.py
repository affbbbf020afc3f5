"""Write the type stub of the extension module, python/_zerin_native.pyi, from the built module.

Usage (after `make install`, so that .venv holds the module built from the current bindings):

    .venv/bin/python tools/make_stubs.py            # rewrite python/_zerin_native.pyi
    .venv/bin/python tools/make_stubs.py --check    # exit 1, with a diff, if the file is out of date

The test suite runs the --check form and mypy.stubtest (tests/package/test_stubs.py), so a
binding change without a new stub fails there. The stub is installed next to the extension
(CMakeLists.txt) and ships in the wheel.

Everything comes from the running module, in its attribute order: classes with their bases,
methods, static methods, properties (read-only or settable) and enum members; functions with
every overload. Parameter names, kinds (positional-only, keyword-only), defaults and the
docstrings (which state the units) are taken from the signature lines pybind11 writes at the
head of each docstring. Its types are rewritten where they would not type-check or say too
little:

* `typing.SupportsFloat | typing.SupportsIndex` (how pybind11 names a C++ double parameter)
  becomes the alias `_Float`, the int form `_Int`;
* a parameter whose default is None but whose type does not admit None gets `| None`;
* the output buffers of the array forms (`out=`, `rates_out=`, ...; typed `object`) become
  `collections.abc.Buffer | None`; where OUT_RETURNS names what the call returns without
  them, the signature is split into two overloads, one without the buffer (returning that
  type, for example a NumPy float64 array) and one with it (returning the buffer passed in);
* defaults that are not literals (`inf`) become `...`;
* the hand-kept tables below give the types pybind11 cannot know (`object` parameters read
  as sequences, bare `list`/`tuple`/`dict` results, callables) and docstrings of fields
  that have none at run time. A table entry whose name is no longer in the module stops
  the script, so the tables cannot go stale silently.

A result typed `object` that no table covers is written as `typing.Any` and listed on
stderr, as a reminder to give it a precise type.
"""

from __future__ import annotations

import argparse
import ast
import difflib
import importlib
import inspect
import re
import sys
from dataclasses import dataclass, field, replace
from pathlib import Path
from types import ModuleType

ROOT = Path(__file__).resolve().parents[1]
STUB_PATH = ROOT / "python" / "_zerin_native.pyi"
MODULE = "_zerin_native"


def is_output_buffer(name: str) -> bool:
    """The keyword-only output buffers of the array forms: out=, out_<field>= and <field>_out=."""
    return name == "out" or name.startswith("out_") or name.endswith("_out")


ARRAY_F64 = "_npt.NDArray[_np.float64]"
ARRAY_I64 = "_npt.NDArray[_np.int64]"
FLOATS = "_Floats"
VEC = "_Floats"
ROWS3 = "collections.abc.Sequence[_Floats] | _npt.NDArray[_np.number[typing.Any]]"
STATE = "list[float]"
XYZ = "tuple[float, float, float]"
MATRIX_ROWS = "tuple[tuple[float, float, float], tuple[float, float, float], tuple[float, float, float]]"
FLOAT_FN = "collections.abc.Callable[[float], float]"

# ---- hand-kept tables ----
# Keys are "name" or "Class.name"; "name#2" is the second overload only (1-based, in the
# order of the docstring).

# Results: replaces the type pybind11 wrote.
RETURNS: dict[str, str] = {
    "_marriage_chebyshev_enclosure": "tuple[tuple[float, float], tuple[float, float]]",
    "IEvaluator.evaluate": STATE,
    "PenumbralClearanceScan.local_maximum_brackets": "list[list[float]]",
    "PenumbralEnvelopeCandidate.xyz_itrf_km": "list[float]",
    "SpkSegmentEvaluator.chebyshev_records": "tuple[tuple[tuple[float, ...], ...], ...]",
    "SpkSegmentEvaluator.position": "list[float]",
    "SpkSegmentEvaluator.position_and_velocity": "tuple[list[float], list[float]]",
    "NativeSpkKernelHandle.catalog": "dict[str, typing.Any]",
    "NativeSpkKernelHandle.segment_position": "list[float]",
    "NativeSpkKernelHandle.segment_position_and_velocity": "tuple[list[float], list[float]]",
    "NativePckKernelHandle.catalog": "dict[str, typing.Any]",
    "NativePckKernelHandle.rotation_matrix": MATRIX_ROWS,
    "NativePlanetaryEvaluator.evaluate_all_planets_apparent_geocentric_ecliptic":
        "list[tuple[str, float, float, float, float, bool]]",
    "NativePlanetaryEvaluator.evaluate_all_planets_apparent_with_speed":
        "list[tuple[str, float, float, float, float, bool]]",
    "find_aspects_to_longitude": "list[float]",
    "find_conjunctions": "list[float]",
    "find_aspects": "list[float]",
    "find_stations": "list[float]",
    "find_ingresses": "list[float]",
    "Mat3.data": "list[list[float]]",
    "rotation_matrix_multiply": MATRIX_ROWS,
    "rotation_matrix_apply": XYZ,
    "apply_aberration_velocity": XYZ,
    "apply_frame_bias": XYZ,
    "reduce_local_angles": "tuple[float, float, float, float, float, float, float]",
    "calculate_houses_cusps": "list[float]",
    "compute_under_pole_pair_arcs": "tuple[float, float]",
    "compute_placidian_pair_arcs": "tuple[float, float]",
    "spk_chebyshev_record": "list[float]",
    "spk_chebyshev_record_with_derivative": "tuple[list[float], list[float]]",
    "spk_chebyshev_series_record": "list[float]",
    "spk_chebyshev_series_record_with_derivative": "tuple[list[float], list[float]]",
    "spk_type13_record": "list[list[float]]",
    "read_daf_catalog": "dict[str, typing.Any]",
    "read_spk_chebyshev_segment_payload": "dict[str, typing.Any]",
    "read_spk_type13_segment_payload": "dict[str, typing.Any]",
    "find_roots": "list[float]",
    "find_extrema": "list[float]",
    "find_solar_syzygy_candidates": "list[float]",
    "find_lunar_syzygy_candidates": "list[float]",
    "vec3_to_radec": XYZ,
    "vec3_to_lonlat": XYZ,
    "vec3_to_lonlat_signed": XYZ,
    "ecliptic_to_equatorial": "tuple[float, float]",
    "equatorial_to_ecliptic": "tuple[float, float]",
    "CubicSmoothingSpline.get_knots": "list[float]",
    "CubicSmoothingSpline.get_y_hat": "list[float]",
    "CubicSmoothingSpline.get_M": "list[float]",
    "LolaPointCloud.get_x": "list[float]",
    "LolaPointCloud.get_y": "list[float]",
    "LolaPointCloud.get_z": "list[float]",
    "_PhysicalVisibilityDirectExtinctionKernel.interpolate": "tuple[tuple[float, ...], tuple[float, ...]]",
    "_physical_visibility_resolve_response_weights": "tuple[float, tuple[float, ...], tuple[float, ...]]",
    "harmogram_intensity_components": "tuple[float, list[tuple[int, float, float]]]",
}

# Parameters: {key: {parameter: type}}.
PARAMETERS: dict[str, dict[str, str]] = {
    "NativeSpkKernelHandle.batch_segment_position_and_velocity": {
        "specs": "collections.abc.Iterable[collections.abc.Sequence[int]] | collections.abc.Buffer"},
    "NativeSpkKernelHandle.batch_segment_position_requests": {
        "requests": "collections.abc.Iterable[collections.abc.Sequence[_Float]] | collections.abc.Buffer"},
    "NativePlanetaryEvaluator.evaluate_all_planets_apparent_geocentric_ecliptic": {
        "public_specs": "collections.abc.Sequence[collections.abc.Sequence[int]]",
        "body_specs": "dict[str, collections.abc.Sequence[collections.abc.Sequence[int]]]",
        "rotation_matrix": ROWS3},
    "NativePlanetaryEvaluator.evaluate_all_planets_apparent_with_speed": {
        "public_specs": "collections.abc.Sequence[collections.abc.Sequence[int]]",
        "body_specs": "dict[str, collections.abc.Sequence[collections.abc.Sequence[int]]]",
        "rotation_matrix": ROWS3, "rate_minus_rotation_matrix": ROWS3,
        "rate_plus_rotation_matrix": ROWS3},
    "NativePlanetaryEvaluator.evaluate_apparent_batch": {
        "public_specs": "collections.abc.Sequence[collections.abc.Sequence[int]]",
        "body_specs": "dict[str, collections.abc.Sequence[collections.abc.Sequence[int]]]",
        "epochs_tdb": FLOATS},
    "julian_day#1": {"hour": "_Float | collections.abc.Buffer"},
    "set_nutation_2000a_tables": {"ls_terms": ROWS3, "pl_terms": ROWS3},
    "rotation_matrix_multiply": {"a": ROWS3, "b": ROWS3},
    "rotation_matrix_apply": {"matrix": ROWS3, "vector": VEC},
    "apply_aberration_velocity": {"xyz": VEC, "velocity": VEC},
    "apply_frame_bias": {"xyz": VEC},
    "compute_under_pole_pair_arcs": {"sig": "NativeSpeculumPoint", "prom": "NativeSpeculumPoint"},
    "compute_under_pole_arcs_matrix": {"points": "collections.abc.Sequence[NativeSpeculumPoint]"},
    "compute_placidian_pair_arcs": {"sig": "NativeSpeculumPoint", "prom": "NativeSpeculumPoint"},
    "compute_placidian_arcs_matrix": {"points": "collections.abc.Sequence[NativeSpeculumPoint]"},
    "horner": {"coeffs": FLOATS},
    "lagrange_interpolate": {"x_pts": FLOATS, "y_pts": FLOATS},
    "spk_chebyshev_record": {"coeff_record": ROWS3},
    "spk_chebyshev_record_with_derivative": {"coeff_record": ROWS3},
    "spk_type13_record": {"epochs": FLOATS, "states": FLOATS},
    "brent_root": {"f": FLOAT_FN},
    "brent_minimize": {"f": FLOAT_FN},
    "newton_safe": {"f": FLOAT_FN, "df": FLOAT_FN},
    "find_roots": {"f": FLOAT_FN},
    "find_extrema": {"f": FLOAT_FN},
    "solve_light_time": {"target_ephemeris": "collections.abc.Callable[[float], Vec3]"},
    "_physical_visibility_resolve_response_weights": {
        "band_wavelength_nm": FLOATS, "band_differential_magnitude": FLOATS,
        "spectral_bin_start_nm": FLOATS, "base_photopic": FLOATS, "base_scotopic": FLOATS},
}

# Array forms: what the call returns when no output buffer is given. The signature is split
# into an overload without the buffers (returning this type) and one with them (returning
# the buffer passed as out=, or the type given by OUT_GIVEN_RETURNS for several buffers).
OUT_RETURNS: dict[str, str] = {
    "IEvaluator.evaluate_batch": "list[list[float]]",
    "NativeSpkKernelHandle.batch_segment_position_and_velocity": "list[tuple[list[float], list[float]]]",
    "NativeSpkKernelHandle.batch_segment_position_requests": "list[list[float]]",
    "NativePlanetaryEvaluator.evaluate_apparent_batch": ARRAY_F64,
    "longitude_difference_batch": "list[float]",
    "ecliptic_longitude_batch": "list[float]",
    "declination_batch": "list[float]",
    "TtToTdbEvaluator.convert#1": ARRAY_F64,
    "julian_day#1": ARRAY_F64,
    "calendar_from_jd#1": "tuple[" + ARRAY_I64 + ", " + ARRAY_F64 + "]",
    "jd_utc_to_et_seconds_past_j2000#1": ARRAY_F64,
    "earth_rotation_angle#1": ARRAY_F64,
    "greenwich_mean_sidereal_time#1": ARRAY_F64,
    "nutation_2000a#1": ARRAY_F64,
    "mean_obliquity_p03#1": ARRAY_F64,
    "compute_under_pole_arcs_matrix": "list[list[tuple[float, float]]]",
    "compute_placidian_arcs_matrix": "list[list[tuple[float, float]]]",
    "spk_chebyshev_series_bulk_evaluate": "tuple[list[list[float]], list[list[float]] | None]",
    "LolaPointCloud.to_spherical": "SphericalCoords",
    "LolaPointCloud.project_to_sky_plane": "SkyPlaneProjection",
    "LolaPointCloud.project_max_radius_per_pa_bin": "SkyPlanePaBinMaxima",
    "normalize_vectors_bulk": "tuple[list[float], list[float], list[float]]",
    "dot_product_bulk": "list[float]",
    "cross_product_bulk": "tuple[list[float], list[float], list[float]]",
    "project_onto_plane_bulk": "tuple[list[float], list[float], list[float]]",
    "cartesian_to_spherical_bulk": "tuple[list[float], list[float], list[float]]",
    "spherical_to_cartesian_bulk": "tuple[list[float], list[float], list[float]]",
    "normalize_longitude_bulk": "list[float]",
    "bin_by_position_angle": "list[int]",
    "select_max_radius_per_bin": "MaxPerBin",
    "lexsort_by_bin_and_radius": "list[int]",
    "harmogram_compute_components": "list[tuple[int, float, float]]",
    "harmogram_trace_batch": "tuple[list[float], list[list[tuple[int, float, float]]]]",
}
# Calls with several buffers: (what the overload with buffers returns, the buffers it
# requires). The others stay optional in it; the overload without buffers has the required
# ones (all, when none is required) set to None. "_BufferT" returns the first required one.
OUT_GIVEN_RETURNS: dict[str, tuple[str, tuple[str, ...]]] = {
    "NativePlanetaryEvaluator.evaluate_apparent_batch": ("_BufferT", ("out",)),
    "calendar_from_jd#1": ("tuple[typing.Any, typing.Any]", ()),
    "nutation_2000a#1": ("_BufferT", ("out",)),  # rates_out= is filled beside it
    "spk_chebyshev_series_bulk_evaluate": ("tuple[typing.Any, typing.Any]", ("out",)),
    "LolaPointCloud.project_max_radius_per_pa_bin": (
        "tuple[int, int]", ("out_bin_indices", "out_bin_centers_unwrapped_deg", "out_radii_km", "out_point_indices")),
    "select_max_radius_per_bin": ("int", ("out_bins", "out_radii_km", "out_point_indices")),
    "harmogram_trace_batch": ("tuple[typing.Any, typing.Any]", ()),
}

# Docstrings of fields that have none at run time (units as the functions that fill them use).
FIELD_DOCS: dict[str, str] = {
    "PenumbralEnvelopeCandidate.azimuth_rad": "Azimuth of the cone generator, radians in [0, 2 pi).",
    "PenumbralEnvelopeCandidate.xyz_itrf_km": "The generator's point on the Earth, [x, y, z] ITRF km.",
    "PenumbralEnvelopeCandidate.latitude_deg": "Geodetic latitude of the point (WGS-84), degrees.",
    "PenumbralEnvelopeCandidate.longitude_deg": "Longitude of the point, degrees in [-180, 180).",
    "PenumbralEnvelopeCandidate.signed_half_chord_sq_km2":
        "Signed square of the half chord through the ellipsoid, km^2; negative when the line misses.",
    "Vec3.x": "x component.",
    "Vec3.y": "y component.",
    "Vec3.z": "z component.",
    "NativeSpeculumPoint.name": "Name of the point.",
    "NativeSpeculumPoint.lon": "Ecliptic longitude, degrees.",
    "NativeSpeculumPoint.lat": "Ecliptic latitude, degrees.",
    "NativeSpeculumPoint.ra": "Right ascension, degrees.",
    "NativeSpeculumPoint.dec": "Declination, degrees.",
    "NativeSpeculumPoint.ha": "Hour angle (ARMC - ra; negative in the east), degrees.",
    "NativeSpeculumPoint.dsa": "Diurnal semi-arc, degrees.",
    "NativeSpeculumPoint.nsa": "Nocturnal semi-arc, degrees.",
    "NativeSpeculumPoint.upper": "True above the horizon.",
    "NativeSpeculumPoint.f": "Placidian temporal fraction of the semi-arc.",
    "NativeSpeculumPoint.is_eastern": "True in the eastern half of the sky.",
    "HeliacalEvent.event_kind": '"heliacal_rising" or "heliacal_setting".',
    "HeliacalEvent.jd_ut": "UT Julian date when the Sun is at minus the arcus visionis; 0 when not found.",
    "HeliacalEvent.is_found": "True when the event was found within the search days.",
    "HeliacalEvent.arcus_visionis": "Arcus visionis, degrees; 0 when not found.",
    "HeliacalEvent.elongation": "Signed elongation at local noon, degrees; 0 when not found.",
    "HeliacalEvent.star_altitude": "Altitude of the target at jd_ut, degrees; 0 when not found.",
    "HeliacalEvent.day_offset": "Event day counted from the day of jd_start.",
    "SphericalCoords.lon_deg": "Longitudes, degrees in (-180, 180].",
    "SphericalCoords.lat_deg": "Latitudes, degrees.",
    "SphericalCoords.radius_km": "Radii, km.",
    "SkyPlaneProjection.east_km": "Sky-plane east coordinates, km.",
    "SkyPlaneProjection.north_km": "Sky-plane north coordinates, km.",
    "SkyPlaneProjection.radius_km": "Perspective-equivalent radii, km.",
    "SkyPlaneProjection.pa_deg": "Position angles, degrees in [0, 360).",
    "SkyPlanePaBinMaxima.bin_indices": "Occupied bins, ascending.",
    "SkyPlanePaBinMaxima.bin_centers_unwrapped_deg": "Bin centres, unwrapped position angles in degrees.",
    "SkyPlanePaBinMaxima.radii_km": "Largest perspective-equivalent radius per bin, km.",
    "SkyPlanePaBinMaxima.point_indices": "Index of the point that gave each radius.",
    "SkyPlanePaBinMaxima.bin_count": "Bins in the window, occupied or not.",
    "SkyPlanePaBinMaxima.admitted_source_point_count": "Points assigned to a bin.",
    "MaxPerBin.bins": "Distinct bins, ascending.",
    "MaxPerBin.radii_km": "Largest radius per bin, km.",
    "MaxPerBin.point_indices": "Index of the point that gave each radius.",
    "Point2D.x": "Eastward coordinate, km.",
    "Point2D.y": "Northward coordinate, km.",
}

HEADER = '''\
# Type stub of the extension module _zerin_native, written by tools/make_stubs.py from the
# built module: edit the bindings or that script's tables, then run it; do not edit by hand.
import collections.abc
import typing

import numpy as _np
import numpy.typing as _npt

_Float: typing.TypeAlias = typing.SupportsFloat | typing.SupportsIndex
_Int: typing.TypeAlias = typing.SupportsInt | typing.SupportsIndex
# Sequence parameters also take NumPy arrays (one-dimensional float64 ones are read in place).
_Floats: typing.TypeAlias = collections.abc.Sequence[_Float] | _npt.NDArray[_np.number[typing.Any]]
_Items: typing.TypeAlias = collections.abc.Sequence[typing.Any] | _npt.NDArray[typing.Any]
_BufferT = typing.TypeVar("_BufferT", bound=collections.abc.Buffer)


class _pybind11_type(type):
    """The metaclass of the module's classes (pybind11_builtins.pybind11_type)."""
'''


@dataclass
class Param:
    text: str              # "*", "/", "*args", "**kwargs", or a name
    type: str | None = None
    default: str | None = None

    @property
    def marker(self) -> bool:
        return self.text in ("*", "/") or self.text.startswith("*")


@dataclass
class Signature:
    params: list[Param]
    ret: str
    doc: str
    key: str = ""          # table key of this signature ("name" or "name#i")
    extra_keys: list[str] = field(default_factory=list)


class StubError(Exception):
    pass


# ---- reading pybind11's signature lines ----

def split_top_level(text: str) -> list[str]:
    """The items of a parameter list: split at commas outside brackets and quotes."""
    parts, depth, start, quote = [], 0, 0, None
    for i, ch in enumerate(text):
        if quote:
            if ch == quote:
                quote = None
        elif ch in "'\"":
            quote = ch
        elif ch in "[(":
            depth += 1
        elif ch in "])":
            depth -= 1
        elif ch == "," and depth == 0:
            parts.append(text[start:i].strip())
            start = i + 1
    if text[start:].strip():
        parts.append(text[start:].strip())
    return parts


def parse_param(text: str) -> Param:
    if text in ("*", "/") or text.startswith("*"):
        return Param(text.split(":", 1)[0].strip())
    name, _, rest = text.partition(":")
    default = None
    if " = " in rest:
        rest, default = rest.rsplit(" = ", 1)
    return Param(name.strip(), rest.strip() or None, default)


SIGNATURE_LINE = re.compile(r"^(?:(?P<index>\d+)\. )?(?P<name>\w*)\((?P<params>.*)\) -> (?P<ret>.+)$")


def parse_signature(line: str) -> tuple[list[Param], str] | None:
    match = SIGNATURE_LINE.match(line.strip())
    if match is None:
        return None
    return [parse_param(p) for p in split_top_level(match["params"])], match["ret"].strip()


def signatures(obj: object, key: str) -> list[Signature]:
    """The signatures of a pybind11 function, one per overload, with their docstrings."""
    lines = (obj.__doc__ or "").strip("\n").split("\n")
    if len(lines) > 1 and lines[1].strip() == "Overloaded function.":
        result: list[Signature] = []
        heads = [i for i, line in enumerate(lines) if re.match(r"^\d+\. \w*\(", line)]
        for n, start in enumerate(heads):
            end = heads[n + 1] if n + 1 < len(heads) else len(lines)
            parsed = parse_signature(lines[start])
            if parsed is None:
                raise StubError(f"{key}: cannot read overload line {lines[start]!r}")
            text = "\n".join(lines[start + 1:end]).strip()
            result.append(Signature(*parsed, doc=text, key=f"{key}#{n + 1}", extra_keys=[key]))
        return result
    parsed = parse_signature(lines[0])
    if parsed is None:
        raise StubError(f"{key}: no signature line in its docstring: {lines[0]!r}")
    return [Signature(*parsed, doc="\n".join(lines[1:]).strip(), key=key)]


# ---- rewriting types ----

def clean_type(text: str) -> str:
    text = re.sub(r"\b_zerin_native\.", "", text)
    text = re.sub(r"\bzerin::native::(?:\w+::)*(\w+)", r"\1", text)
    text = text.replace("typing.SupportsFloat | typing.SupportsIndex", "_Float")
    text = text.replace("typing.SupportsInt | typing.SupportsIndex", "_Int")
    return text


def clean_parameter_type(text: str) -> str:
    """A parameter's type: sequences of floats (and bare sequences) also admit NumPy arrays."""
    text = clean_type(text)
    text = text.replace("collections.abc.Sequence[_Float]", "_Floats")
    return re.sub(r"\bcollections\.abc\.Sequence\b(?!\[)", "_Items", text)


def clean_default(text: str) -> str:
    try:
        value = ast.literal_eval(text)
    except (ValueError, SyntaxError):
        return "..."
    if isinstance(value, float) and (value != value or value in (float("inf"), float("-inf"))):
        return "..."
    return text


class Tables:
    """The hand-kept tables, with a record of the keys used."""

    def __init__(self) -> None:
        self.used: set[str] = set()
        self.untyped: list[str] = []

    def lookup(self, table: dict, sig: Signature):
        for key in (sig.key, *sig.extra_keys):
            if key in table:
                self.used.add(f"{id(table)}:{key}")
                return table[key]
        return None

    def check_all_used(self) -> None:
        stale = []
        for name, table in (("RETURNS", RETURNS), ("PARAMETERS", PARAMETERS), ("OUT_RETURNS", OUT_RETURNS),
                            ("OUT_GIVEN_RETURNS", OUT_GIVEN_RETURNS), ("FIELD_DOCS", FIELD_DOCS)):
            stale += [f"{name}[{key!r}]" for key in table if f"{id(table)}:{key}" not in self.used]
        if stale:
            raise StubError("table entries that match nothing in the module: " + ", ".join(stale))


def rewrite(sig: Signature, tables: Tables, method: bool) -> list[Signature]:
    """The stub signatures of one runtime signature (two for a split array form)."""
    params = []
    overrides = tables.lookup(PARAMETERS, sig) or {}
    for p in sig.params:
        if p.marker:
            params.append(p)
            continue
        if method and not params and p.text in ("self", "arg0"):
            params.append(Param("self"))
            continue
        type_ = clean_parameter_type(p.type) if p.type else None
        if p.text in overrides:
            type_ = overrides[p.text]
        default = clean_default(p.default) if p.default is not None else None
        if is_output_buffer(p.text) and type_ == "object":
            type_ = "collections.abc.Buffer | None"
        if p.default == "None" and type_ and not re.search(r"\bNone\b", type_) and type_ != "object":
            type_ += " | None"
        params.append(Param(p.text, type_, default))
    unknown = set(overrides) - {p.text for p in params}
    if unknown:
        raise StubError(f"PARAMETERS[{sig.key!r}] names no parameter of it: {sorted(unknown)}")
    ret = clean_type(sig.ret)
    override = tables.lookup(RETURNS, sig)
    if override is not None:
        ret = override
    sig = replace(sig, params=params, ret=ret)

    out_none = tables.lookup(OUT_RETURNS, sig)
    if out_none is None:
        if sig.ret == "object":
            tables.untyped.append(sig.key)
            sig.ret = "typing.Any"
        return [sig]
    outs = [p.text for p in params if is_output_buffer(p.text)]
    if not outs:
        raise StubError(f"OUT_RETURNS[{sig.key!r}]: the signature has no output buffer")
    given = tables.lookup(OUT_GIVEN_RETURNS, sig)
    if given is None:
        if len(outs) != 1:
            raise StubError(f"{sig.key}: several output buffers; OUT_GIVEN_RETURNS must say what it returns")
        given = ("_BufferT", (outs[0],))
    given_ret, required = given
    unknown = set(required) - set(outs)
    if unknown:
        raise StubError(f"OUT_GIVEN_RETURNS[{sig.key!r}] names no buffer of it: {sorted(unknown)}")
    none_outs = set(required) or set(outs)

    def buffer_param(p: Param) -> Param:
        if p.text not in required:
            return p
        if given_ret == "_BufferT" and p.text == required[0]:
            return replace(p, type="_BufferT", default=None)
        return replace(p, type="collections.abc.Buffer", default=None)

    without = replace(sig, params=[replace(p, type="None") if p.text in none_outs else p for p in params],
                      ret=out_none)
    with_ = replace(sig, params=[buffer_param(p) for p in params], ret=given_ret)
    return [without, with_]


# ---- writing ----

def render_params(params: list[Param]) -> str:
    out = []
    for p in params:
        if p.marker:
            out.append(p.text)
            continue
        text = p.text
        if p.type:
            text += f": {p.type}"
        if p.default is not None:
            text += f" = {p.default}" if p.type else f"={p.default}"
        out.append(text)
    return ", ".join(out)


def render_doc(doc: str, indent: str) -> list[str]:
    doc = doc.strip()
    if not doc:
        return []
    doc = doc.replace("\\", "\\\\").replace('"""', '\\"\\"\\"')
    lines = doc.split("\n")
    if len(lines) == 1:
        return [f'{indent}"""{lines[0]}"""']
    return [f'{indent}"""{lines[0]}'] + [f"{indent}{line}" if line else "" for line in lines[1:]] + [f'{indent}"""']


def render_function(name: str, sigs: list[Signature], indent: str, decorator: str | None = None) -> list[str]:
    out: list[str] = []
    overloaded = len(sigs) > 1
    for sig in sigs:
        if overloaded:
            out.append(f"{indent}@typing.overload")
        if decorator:
            out.append(f"{indent}{decorator}")
        head = f"{indent}def {name}({render_params(sig.params)}) -> {sig.ret}:"
        body = render_doc(sig.doc, indent + "    ")
        if body:
            out += [head] + body
        else:
            out.append(head + " ...")
    return out


def property_type(prop: property, key: str, tables: Tables) -> str:
    parsed = parse_signature((prop.fget.__doc__ or "").split("\n")[0])
    if parsed is None:
        raise StubError(f"{key}: no signature on the property getter")
    sig = Signature(parsed[0], parsed[1], "", key=key)
    override = tables.lookup(RETURNS, sig)
    return override if override is not None else clean_type(parsed[1])


def render_class(name: str, cls: type, tables: Tables) -> list[str]:
    bases = [b.__name__ for b in cls.__bases__ if b.__module__ == MODULE]
    if not bases:
        # Every class of the module has pybind11's metaclass (subclasses inherit it).
        if type(cls).__name__ != "pybind11_type":
            raise StubError(f"{name}: metaclass {type(cls).__name__}, not pybind11_type")
        bases = ["metaclass=_pybind11_type"]
    out = [f"class {name}({', '.join(bases)}):"]
    body: list[str] = render_doc(cls.__doc__ or "", "    ")
    is_enum = "__members__" in vars(cls)
    if is_enum:
        members = [k for k, v in vars(cls).items() if isinstance(v, cls)]
        body = render_doc((cls.__doc__ or "").split("\n\nMembers:")[0], "    ")
        body += [f"    {member}: typing.ClassVar[{name}]" for member in members]
        body.append(f"    __members__: typing.ClassVar[dict[str, {name}]]")
    for key, value in vars(cls).items():
        qual = f"{name}.{key}"
        if key in ("__module__", "__doc__", "__dict__", "__weakref__", "_pybind11_conduit_v1_",
                   "__entries", "__members__") or (is_enum and isinstance(value, cls)):
            continue
        if isinstance(value, property):
            type_ = property_type(value, qual, tables)
            doc = value.__doc__ or ""
            if doc == (value.fget.__doc__ or ""):  # pybind11 puts the getter's signature there
                doc = ""
            field_doc = FIELD_DOCS.get(qual)
            if field_doc is not None:
                tables.used.add(f"{id(FIELD_DOCS)}:{qual}")
                if doc:
                    raise StubError(f"FIELD_DOCS[{qual!r}]: the field has a docstring at run time now")
                doc = field_doc
            body += ["    @property"]
            docs = render_doc(doc, "        ")
            head = f"    def {key}(self) -> {type_}:"
            body += [head] + docs if docs else [head + " ..."]
            if value.fset is not None:
                body += [f"    @{key}.setter", f"    def {key}(self, value: {setter_type(type_)}) -> None: ..."]
            continue
        if type(value).__name__ == "wrapper_descriptor":
            # No constructor of its own: pybind11's slot takes anything and raises TypeError.
            # Never-typed parameters keep type checkers from accepting arguments.
            body += ["    def __init__(self, *args: typing.Never, **kwargs: typing.Never) -> None:",
                     '        """Not constructible from Python: instances come from the module\'s functions."""']
            continue
        attribute = getattr(cls, key)
        if isinstance(value, staticmethod):
            sigs = [s for sig in signatures(attribute, qual) for s in rewrite(sig, tables, method=False)]
            body += render_function(key, sigs, "    ", "@staticmethod")
        elif callable(attribute):
            sigs = [s for sig in signatures(attribute, qual) for s in rewrite(sig, tables, method=True)]
            body += render_function(key, sigs, "    ")
        else:
            raise StubError(f"{qual}: no rule for {type(value).__name__}")
    return out + (body or ["    ..."])


def setter_type(getter_type: str) -> str:
    """What the setter of a def_readwrite field accepts: sequences and float-likes for lists and floats."""
    return {"float": "_Float", "int": "_Int", "list[float]": FLOATS,
            "list[int]": "collections.abc.Sequence[_Int]",
            "list[list[float]]": ROWS3}.get(getter_type, getter_type)


def render_module(module: ModuleType) -> str:
    tables = Tables()
    lines = [HEADER]
    if module.__doc__:
        lines.insert(0, f'"""{module.__doc__}"""\n')
    seen: dict[int, str] = {}
    for name, value in vars(module).items():
        if name.startswith("__") and name.endswith("__"):
            continue
        if inspect.isclass(value):
            if id(value) in seen:
                lines.append(f"{name} = {seen[id(value)]}\n")
                continue
            seen[id(value)] = name
            lines.append("\n".join(render_class(name, value, tables)) + "\n")
        elif callable(value):
            sigs = [s for sig in signatures(value, name) for s in rewrite(sig, tables, method=False)]
            lines.append("\n".join(render_function(name, sigs, "")) + "\n")
        elif isinstance(value, (bool, int, float, str)):
            lines.append(f"{name}: {type(value).__name__}\n")
        else:
            raise StubError(f"{name}: no rule for a module attribute of type {type(value).__name__}")
    lines.append("__version__: str\n")
    tables.check_all_used()
    if tables.untyped:
        print("results typed typing.Any (no table entry): " + ", ".join(tables.untyped), file=sys.stderr)
    return "\n\n".join(lines)


def main(argv: list[str] | None = None) -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--check", action="store_true", help="compare with the file instead of writing it")
    parser.add_argument("--output", type=Path, default=STUB_PATH)
    args = parser.parse_args(argv)
    text = render_module(importlib.import_module(MODULE))
    if args.check:
        current = args.output.read_text() if args.output.exists() else ""
        if current != text:
            sys.stdout.writelines(difflib.unified_diff(current.splitlines(True), text.splitlines(True),
                                                       str(args.output), "generated"))
            print(f"{args.output} is out of date: run tools/make_stubs.py", file=sys.stderr)
            return 1
        return 0
    args.output.write_text(text)
    print(f"wrote {args.output}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
