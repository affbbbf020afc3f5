"""Module entry: interpreter check, docstring, registration order, processor query."""

from __future__ import annotations

import importlib.metadata
import os
import shutil
import subprocess
import sys
import sysconfig
import tomllib
from pathlib import Path

import pytest

import _zerin_native as zn
from native_build import FORCED_SCALAR

# Every registered name, in the order the module registers them (base classes
# before subclasses; `angular_separation` is one function with three overloads,
# first registered with the longitude events; `LagrangeEvaluator` is a second
# name of `Type13Evaluator`).
REGISTRATION_ORDER = [
    "_marriage_chebyshev_enclosure",
    "IEvaluator",
    "TtToTdbEvaluator",
    "PenumbralClearanceScan", "PenumbralClearanceScanner",
    "PenumbralEnvelopeCandidate", "penumbral_lawful_azimuth_interval", "penumbral_envelope_candidates",
    "ChebyshevEvaluator",
    "SpkSegmentEvaluator",
    "NativeSpkKernelHandle",
    "NativePckKernelHandle",
    "NativePlanetaryEvaluator",
    "Type13Evaluator", "LagrangeEvaluator",
    "RelativeEvaluator", "SumEvaluator", "NegateEvaluator",
    "longitude_difference", "longitude_difference_batch", "ecliptic_longitude_batch",
    "find_aspects_to_longitude", "declination_batch", "angular_separation", "find_conjunctions",
    "find_aspects", "find_stations", "find_ingresses",
    "OccultationEvent", "find_occultations", "EventType", "SearchResult", "SearchPool",
    "Vec3", "Mat3",
    "julian_day", "calendar_from_jd", "load_naif_lsk", "jd_utc_to_et_seconds_past_j2000",
    "earth_rotation_angle", "greenwich_mean_sidereal_time", "apparent_sidereal_time",
    "set_nutation_2000a_tables", "nutation_2000a",
    "_runtime_avx2_available",
    "nutation_2000r06_series_ready", "NutationEpochCache",
    "rotation_matrix_multiply", "rotation_matrix_apply",
    "apply_aberration_velocity", "apply_frame_bias",
    "mc_from_armc", "asc_from_armc", "vertex_from_armc", "east_point_from_armc",
    "reduce_local_angles", "calculate_houses_cusps",
    "NativeSpeculumPoint", "campanus_regio_sin_zenith_distance", "regiomontanus_pole_height",
    "topocentric_pole_height", "under_pole_w", "under_pole_arc_native", "regiomontanus_under_pole_arc",
    "topocentric_under_pole_arc", "compute_under_pole_pair_arcs", "compute_under_pole_arcs_matrix",
    "placidian_required_ha", "placidian_mundane_arc", "compute_placidian_pair_arcs",
    "compute_placidian_arcs_matrix",
    "horner", "lagrange_interpolate",
    "spk_chebyshev_record", "spk_chebyshev_record_with_derivative", "spk_chebyshev_series_record",
    "spk_chebyshev_series_record_with_derivative", "spk_chebyshev_series_bulk_evaluate",
    "spk_type13_record",
    "read_daf_catalog",
    "open_spk_kernel",
    "open_pck_kernel",
    "read_spk_chebyshev_segment_payload", "load_spk_segment_evaluator", "read_spk_type13_segment_payload",
    "brent_root", "brent_minimize", "newton_safe", "find_roots", "find_extrema", "solve_light_time",
    "find_solar_eclipses", "find_lunar_eclipses", "find_solar_syzygy_candidates",
    "find_lunar_syzygy_candidates", "Event",
    "radec_to_vec3", "vec3_to_radec", "lonlat_to_vec3", "vec3_to_lonlat", "vec3_to_lonlat_signed",
    "geodetic_to_cartesian_wgs84", "ecliptic_to_equatorial", "equatorial_to_ecliptic",
    "TopocentricEvaluator", "FixedStarEvaluator",
    "SphericalCoords",
    "CubicSmoothingSpline",
    "SkyPlaneProjection", "SkyPlanePaBinMaxima",
    "MaxPerBin", "Point2D",
    "LolaPointCloud",
    "normalize_vectors_bulk", "dot_product_bulk", "cross_product_bulk", "project_onto_plane_bulk",
    "cartesian_to_spherical_bulk", "spherical_to_cartesian_bulk", "normalize_longitude_bulk",
    "bin_by_position_angle", "select_max_radius_per_bin", "lexsort_by_bin_and_radius",
    "convex_hull_2d", "ray_hull_intersection",
    "_PhysicalVisibilityDirectExtinctionKernel", "_physical_visibility_resolve_response_weights",
    "HeliacalEvent", "arcus_visionis", "target_topocentric_altitude", "find_sun_at_alt",
    "search_heliacal_rising", "search_heliacal_setting", "heliacal_signed_elongation",
    "mean_obliquity_p03",
    "harmogram_compute_components", "harmogram_trace_batch", "harmogram_intensity_components",
]


def registered_names() -> list[str]:
    return [name for name in vars(zn) if not (name.startswith("__") and name.endswith("__"))]


def test_docstring():
    assert zn.__doc__ == "Zerin Native Backend Forge"


def test_registration_order_follows_the_module_table():
    assert len(set(REGISTRATION_ORDER)) == len(REGISTRATION_ORDER)
    names = registered_names()
    unknown = [n for n in names if n not in REGISTRATION_ORDER]
    assert unknown == [], f"names outside the module table: {unknown}"
    # What is registered so far appears in the table's relative order.
    expected = [n for n in REGISTRATION_ORDER if n in names]
    assert names == expected
    # The frame's own names are always there.
    for name in ("IEvaluator", "Vec3", "Mat3", "_runtime_avx2_available",
                 "rotation_matrix_multiply", "rotation_matrix_apply",
                 "RelativeEvaluator", "SumEvaluator", "NegateEvaluator"):
        assert name in names


def test_only_the_module_entry_is_exported():
    nm = shutil.which("nm")
    if nm is None:
        pytest.skip("nm is not installed")
    out = subprocess.run([nm, "-D", "--defined-only", zn.__file__], capture_output=True, text=True,
                         check=True).stdout
    symbols = [line.split()[-1] for line in out.splitlines() if line.strip()]
    assert symbols == ["PyInit__zerin_native"]


def test_version_is_the_project_version():
    """__version__ (set after every registration, so the order above is unchanged) is the
    version in pyproject.toml, as the installed distribution reports it too."""
    project = tomllib.loads((Path(__file__).resolve().parents[2] / "pyproject.toml").read_text())["project"]
    assert zn.__version__ == project["version"] == importlib.metadata.version(project["name"])
    assert list(vars(zn))[-1] == "__version__"


def test_runtime_avx2_is_a_stable_bool():
    first = zn._runtime_avx2_available()
    assert isinstance(first, bool)
    assert all(zn._runtime_avx2_available() is first for _ in range(100))


def test_runtime_avx2_matches_cpu_flags():
    cpuinfo = Path("/proc/cpuinfo")
    if not cpuinfo.is_file():
        pytest.skip("/proc/cpuinfo is not available")
    flags = next((line.split(":", 1)[1].split() for line in cpuinfo.read_text().splitlines()
                  if line.startswith("flags")), None)
    if flags is None:
        pytest.skip("/proc/cpuinfo lists no flags")
    # Linux clears "avx2" from the flags when it does not enable the YMM state;
    # a module built with ZERIN_FORCE_SCALAR never reports AVX2.
    assert zn._runtime_avx2_available() == ("avx2" in flags and not FORCED_SCALAR)


def test_ievaluator_has_no_constructor():
    with pytest.raises(TypeError, match="IEvaluator: No constructor defined!"):
        zn.IEvaluator()


def find_python313() -> str | None:
    candidates = [shutil.which("python3.13")]
    candidates += [str(p) for p in sorted(Path.home().glob(".pyenv/versions/3.13*/bin/python3.13"))]
    for cand in candidates:
        if cand is None:
            continue
        probe = subprocess.run([cand, "-c", "import sys; print(sys.version_info[:2] == (3, 13))"],
                               capture_output=True, text=True)
        if probe.returncode == 0 and probe.stdout.strip() == "True":
            return cand
    return None


def python313_env() -> dict[str, str]:
    """The environment without this interpreter's PYTHON* settings, selecting 3.13 for pyenv shims."""
    env = {k: v for k, v in os.environ.items() if not k.startswith("PYTHON")}
    env["PYENV_VERSION"] = "3.13"
    return env


LOAD_SCRIPT = """
import importlib.machinery, importlib.util, os, sys
# Lazy binding: symbols of the 3.12 C API that 3.13 no longer has are resolved
# only when called, so the module's own interpreter check gets to run first.
sys.setdlopenflags(os.RTLD_LAZY)
loader = importlib.machinery.ExtensionFileLoader("_zerin_native", sys.argv[1])
spec = importlib.util.spec_from_file_location("_zerin_native", sys.argv[1], loader=loader)
try:
    module = importlib.util.module_from_spec(spec)
    loader.exec_module(module)
except ImportError as exc:
    print("ImportError:", exc)
else:
    print("imported", module.__doc__)
"""


def test_other_interpreter_is_refused_with_version_mismatch(tmp_path):
    """The same shared object loaded by Python 3.13 refuses to initialise."""
    py313 = find_python313()
    if py313 is None:
        pytest.skip("no Python 3.13 interpreter on this machine")
    # 3.13 does not look for cpython-312 file names, so hand it a neutral name.
    so = tmp_path / "_zerin_native.so"
    shutil.copy(zn.__file__, so)
    env = python313_env()
    result = subprocess.run([py313, "-c", LOAD_SCRIPT, str(so)], capture_output=True, text=True,
                            env=env, timeout=60)
    assert result.returncode == 0, result.stderr
    version = subprocess.run([py313, "-c", "import sys; print(sys.version)"], capture_output=True,
                             text=True, env=env).stdout.strip()
    expected = ("ImportError: Python version mismatch: module was compiled for Python 3.12, "
                f"but the interpreter version is incompatible: {version}.")
    assert result.stdout.strip() == expected


def test_plain_import_by_another_interpreter_reaches_the_version_check(tmp_path):
    """`import _zerin_native` under Python 3.13, with the interpreter's own
    (immediate) symbol binding: the dynamic loader accepts the 3.12 build and
    its entry refuses with the version message, not "undefined symbol"."""
    py313 = find_python313()
    if py313 is None:
        pytest.skip("no Python 3.13 interpreter on this machine")
    shutil.copy(zn.__file__, tmp_path / "_zerin_native.so")
    env = python313_env()
    script = ("import sys\n"
              "try:\n    import _zerin_native\n"
              "except ImportError as exc:\n    print('ImportError:', exc)\n"
              "print(sys.version)\n")
    result = subprocess.run([py313, "-c", script], capture_output=True, text=True, env=env,
                            cwd=tmp_path, timeout=60)
    assert result.returncode == 0, result.stderr
    outcome, version = result.stdout.strip().split("\n", 1)
    assert outcome == ("ImportError: Python version mismatch: module was compiled for Python 3.12, "
                       f"but the interpreter version is incompatible: {version}.")


FAKE_VERSION_SOURCE = """
#include <cstdlib>
// Interposes the interpreter's version string (sys.version and the module's
// check both read it) with $FAKE_PY_VERSION.
extern "C" const char* Py_GetVersion() { return std::getenv("FAKE_PY_VERSION"); }
"""

PROBE_SCRIPT = """
import sys
print(sys.version)
try:
    import _zerin_native
except ImportError as exc:
    print("ImportError:", exc)
else:
    print("imported", _zerin_native.__doc__)
"""


@pytest.fixture(scope="module")
def fake_version_library(tmp_path_factory):
    cxx = shutil.which("g++") or shutil.which("c++")
    if cxx is None:
        pytest.skip("no C++ compiler to build the version interposer")
    out = tmp_path_factory.mktemp("fake_version")
    src = out / "fake_version.cpp"
    src.write_text(FAKE_VERSION_SOURCE)
    lib = out / "libfake_version.so"
    subprocess.run([cxx, "-shared", "-fPIC", str(src), "-o", str(lib)], check=True)
    return lib


@pytest.mark.separate_build
@pytest.mark.parametrize("version, accepted", [
    ("3.13.0 (main, Oct  7 2024, 00:00:00) [GCC]", False),
    ("3.120.1 (main)", False),
    ("3.1", False),
    ("3.12.4 (main, Jun  6 2024, 00:00:00) [GCC]", True),
    ("3.12", True),
    ("3.12+ (custom)", True),
])
def test_version_string_check(fake_version_library, version, accepted):
    """The running interpreter is presented with another version string: only
    "3.12" followed by a non-digit (or nothing) initialises the module."""
    env = {**os.environ, "LD_PRELOAD": str(fake_version_library), "FAKE_PY_VERSION": version}
    result = subprocess.run([sys.executable, "-c", PROBE_SCRIPT], capture_output=True, text=True,
                            env=env, timeout=60)
    assert result.returncode == 0, result.stderr
    seen, outcome = result.stdout.splitlines()
    if seen != version:
        pytest.skip("the interpreter's Py_GetVersion cannot be interposed (statically linked)")
    if accepted:
        assert outcome == "imported Zerin Native Backend Forge"
    else:
        assert outcome == ("ImportError: Python version mismatch: module was compiled for Python "
                           f"3.12, but the interpreter version is incompatible: {version}.")


SUBINTERPRETER_SCRIPT = """
import _xxsubinterpreters as interpreters
interp = interpreters.create()
try:
    interpreters.run_string(interp, "import _zerin_native")
except interpreters.RunFailedError as exc:
    print("refused:", exc)
else:
    print("imported")
"""


def test_subinterpreters_are_refused():
    """The module declares that it does not support multiple interpreters."""
    probe = subprocess.run([sys.executable, "-c", "import _xxsubinterpreters"], capture_output=True)
    if probe.returncode != 0:
        pytest.skip("this interpreter has no _xxsubinterpreters module")
    result = subprocess.run([sys.executable, "-c", SUBINTERPRETER_SCRIPT], capture_output=True,
                            text=True, timeout=60)
    assert result.returncode == 0, result.stderr
    assert result.stdout.strip() == (
        "refused: <class 'ImportError'>: module _zerin_native does not support loading in subinterpreters")


def test_import_in_a_fresh_interpreter_succeeds():
    result = subprocess.run([sys.executable, "-c", "import _zerin_native as z; print(z.__doc__)"],
                            capture_output=True, text=True, timeout=60)
    assert result.returncode == 0, result.stderr
    assert result.stdout.strip() == "Zerin Native Backend Forge"
    assert sysconfig.get_config_var("EXT_SUFFIX").startswith(".cpython-312")


# ---- conversion of declared ints and bools ----
# An int parameter takes an int or an object with an integer index (NumPy
# integers) and refuses floats and numbers that only truncate to an int; a
# bool parameter takes True/False or a NumPy bool. Items read from sequences
# follow the same integer rule, failing with the binding layer's cast error.

def test_int_parameters_accept_index_objects_only():
    import numpy as np
    from decimal import Decimal
    from fractions import Fraction

    expected = zn.julian_day(2000, 1, 1)
    assert zn.julian_day(np.int64(2000), np.int32(1), True) == expected
    for bad in (2000.0, Decimal("2000"), Fraction(2000, 1), "2000"):
        with pytest.raises(TypeError):
            zn.julian_day(bad, 1, 1)


def test_bool_parameters_accept_true_false_and_numpy_bools(de421_path):
    import numpy as np
    catalog = zn.read_daf_catalog(str(de421_path))
    _, _, _, _, _, data_type, start_i, end_i = catalog["summaries"][0]["descriptor"]
    for flag in (True, np.bool_(True)):
        ev = zn.load_spk_segment_evaluator(str(de421_path), start_i, end_i, flag, data_type)
        assert len(ev.position(2451545.0)) == 3
    for bad in (1, None, 1.0):
        with pytest.raises(TypeError):
            zn.load_spk_segment_evaluator(str(de421_path), start_i, end_i, bad, data_type)


def test_integer_items_refuse_numbers_that_only_truncate(de421_path):
    from decimal import Decimal

    handle = zn.open_spk_kernel(str(de421_path))
    _, _, _, _, _, data_type, start_i, end_i = handle.catalog()["summaries"][0]["descriptor"]
    good = handle.batch_segment_position_requests([(start_i, end_i, data_type, 2451545.0)])
    assert len(good) == 1
    with pytest.raises(RuntimeError, match="Unable to cast Python instance"):
        handle.batch_segment_position_requests([(Decimal(start_i), end_i, data_type, 2451545.0)])
    with pytest.raises(RuntimeError, match="Unable to cast Python instance"):
        zn.spk_chebyshev_series_bulk_evaluate([[[1.0, 2.0]]], [0.0], [0.5], [1.0], False)
