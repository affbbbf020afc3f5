"""Fuzz targets over every reader of outside input.

Each target takes the fuzzer's bytes, turns them into the kind of input its
readers take (a kernel file, a leap-seconds kernel, nutation rows, Python
sequences and buffers, speculum points, shadow rows and limb clouds, Python
callables for the root finders) and calls the readers. The only outcomes a
target accepts are a result or one of the exceptions the module documents for
that input; anything else (another exception type, a crash, a hang, an
allocation past libFuzzer's memory limit) is a finding.

Run through fuzz/run.py (see the README's "Fuzzing and sanitizers").
"""

from __future__ import annotations

import math
import os
import tempfile

import atheris
import numpy as np

import _zerin_native as zn

# Conversion failures of the binding layer reach Python as TypeError (cast
# errors) or RuntimeError (the readers' "<label> cannot be empty" and shape
# messages); value checks of the core as ValueError. A sequence that ends
# before its __len__ says raises its own IndexError.
CONVERSION_ERRORS = (TypeError, ValueError, RuntimeError, IndexError)
# Kernel and text-file readers: RuntimeError for what cannot be read,
# ValueError for what is read but invalid.
FILE_ERRORS = (RuntimeError, ValueError)


class Raised(Exception):
    """The exception a fuzzed callable raises; it must come back unchanged."""


def _scratch_path(suffix: str) -> str:
    folder = os.environ.get("ZERIN_FUZZ_SCRATCH") or ("/dev/shm" if os.path.isdir("/dev/shm") else tempfile.gettempdir())
    return os.path.join(folder, f"zerin-fuzz-{os.getpid()}{suffix}")


def _write(path: str, data: bytes) -> str:
    with open(path, "wb") as f:
        f.write(data)
    return path


def _finite_or_any(fdp: atheris.FuzzedDataProvider) -> float:
    """Mostly ordinary numbers, sometimes the awkward ones."""
    pick = fdp.ConsumeIntInRange(0, 15)
    if pick == 0:
        return math.nan
    if pick == 1:
        return math.inf if fdp.ConsumeBool() else -math.inf
    if pick == 2:
        return 0.0 if fdp.ConsumeBool() else -0.0
    if pick == 3:
        return fdp.ConsumeRegularFloat()
    return fdp.ConsumeFloatInRange(-1e4, 1e4)


# ---- DAF container, SPK and PCK payloads ---------------------------------

def daf(data: bytes) -> None:
    """A kernel file: the DAF catalog, the SPK handle and its segments, the
    payload readers and loaders, and the PCK handle."""
    path = _write(_scratch_path(".bsp"), data)
    try:
        zn.read_daf_catalog(path)
    except FILE_ERRORS:
        pass
    try:
        handle = zn.open_spk_kernel(path)
    except FILE_ERRORS:
        handle = None
    if handle is not None:
        summaries = handle.catalog()["summaries"][:6]
        for summary in summaries:
            start_et, end_et, _t, _c, _f, data_type, start_i, end_i = summary["descriptor"][:8]
            jd = (0.5 * (start_et + end_et)) / 86400.0 + 2451545.0 if math.isfinite(start_et + end_et) else 2451545.0
            for call in (
                lambda: handle.segment_position_and_velocity(start_i, end_i, data_type, jd),
                lambda: handle.segment_position(start_i, end_i, data_type, jd),
                lambda: zn.load_spk_segment_evaluator(path, start_i, end_i, True, data_type),
                lambda: zn.load_spk_segment_evaluator(path, start_i, end_i, False, data_type),
                lambda: zn.read_spk_chebyshev_segment_payload(path, start_i, end_i, True, data_type),
                lambda: zn.read_spk_type13_segment_payload(path, start_i, end_i, True),
            ):
                try:
                    call()
                except FILE_ERRORS:
                    pass
        handle.close()
    try:
        pck = zn.open_pck_kernel(path)
    except FILE_ERRORS:
        pck = None
    if pck is not None:
        for summary in pck.catalog()["summaries"][:6]:
            descriptor = summary["descriptor"]
            start_et, end_et, class_id = descriptor[0], descriptor[1], descriptor[2]
            jd = (0.5 * (start_et + end_et)) / 86400.0 + 2451545.0 if math.isfinite(start_et + end_et) else 2451545.0
            for call in (lambda: pck.euler_angles(jd, class_id), lambda: pck.rotation_matrix(jd, class_id)):
                try:
                    call()
                except FILE_ERRORS:
                    pass
        pck.close()


# ---- leap-seconds kernel --------------------------------------------------

# A year or day beyond the integer range in a leap-seconds kernel is an
# IndexError (the standard library's out-of-range error), as specified.
LSK_ERRORS = FILE_ERRORS + (IndexError,)


def lsk(data: bytes) -> None:
    path = _write(_scratch_path(".tls"), data)
    try:
        zn.load_naif_lsk(path)
    except LSK_ERRORS:
        return
    for jd in (2441317.5, 2451545.0, 2457754.5, 2488069.5):
        try:
            et = zn.jd_utc_to_et_seconds_past_j2000(jd)
        except FILE_ERRORS:
            continue
        assert isinstance(et, float)


# ---- nutation rows ---------------------------------------------------------

def _nutation_rows(fdp: atheris.FuzzedDataProvider, count: int) -> list:
    rows = []
    for _ in range(count):
        width = fdp.ConsumeIntInRange(0, 17)
        row = [_finite_or_any(fdp), _finite_or_any(fdp)][:width]
        row += [fdp.ConsumeIntInRange(-2**33, 2**33) if fdp.ConsumeIntInRange(0, 20) == 0
                else fdp.ConsumeIntInRange(-60, 60) for _ in range(max(0, width - 2))]
        if fdp.ConsumeIntInRange(0, 30) == 0 and row:
            row[-1] = float(row[-1]) + 0.5  # a multiplier that is not an integer
        rows.append(tuple(row) if fdp.ConsumeBool() else row)
    return rows


def nutation(data: bytes) -> None:
    fdp = atheris.FuzzedDataProvider(data)
    ls = _nutation_rows(fdp, fdp.ConsumeIntInRange(0, 12))
    pl = _nutation_rows(fdp, fdp.ConsumeIntInRange(0, 12))
    try:
        zn.set_nutation_2000a_tables(ls, pl, fdp.ConsumeIntInRange(-2, 14), fdp.ConsumeIntInRange(-2, 14))
    except CONVERSION_ERRORS + (OverflowError,):
        return
    for jd in (2451545.0, 2460000.5, _finite_or_any(fdp) + 2451545.0):
        try:
            angles = zn.reduce_local_angles(jd, jd, 45.0, 10.0)
        except ValueError:
            continue
        assert len(angles) == 7


# ---- sequence and buffer readers -------------------------------------------

class _LyingSequence:
    def __init__(self, length, items):
        self.length, self.items = length, items

    def __len__(self):
        return self.length

    def __getitem__(self, i):
        return self.items[i]


def _sequence(fdp: atheris.FuzzedDataProvider, depth: int):
    """A nested Python sequence or buffer of `depth` levels, in one of the
    shapes the readers take (list, tuple, NumPy arrays of several types and
    layouts, a lying sequence, odd items)."""
    kind = fdp.ConsumeIntInRange(0, 9)
    n = fdp.ConsumeIntInRange(0, 6)
    if depth == 1:
        items = [_finite_or_any(fdp) for _ in range(n)]
    else:
        items = [_sequence(fdp, depth - 1) for _ in range(n)]
    if kind == 0:
        return tuple(items)
    if kind == 1 and depth == 1:
        dtype = [np.float64, np.float32, np.int32, np.int64, np.int8][fdp.ConsumeIntInRange(0, 4)]
        with np.errstate(all="ignore"):
            array = np.array(items, dtype=np.float64).astype(dtype)
        return array[::2] if fdp.ConsumeBool() else array
    if kind == 2:
        try:
            array = np.array(items, dtype=np.float64)
        except Exception:  # noqa: BLE001 - ragged, odd or lying items: NumPy's own refusal
            return items
        return np.asfortranarray(array) if fdp.ConsumeBool() else array
    if kind == 3:
        return _LyingSequence(fdp.ConsumeIntInRange(0, 2**62), items)
    if kind == 4 and items:
        odd = [None, "1.0", 2**70, True, object(), b"x", 1, complex(1, 1)][fdp.ConsumeIntInRange(0, 7)]
        items[fdp.ConsumeIntInRange(0, len(items) - 1)] = odd
    if kind == 5:
        return iter(items)
    return items


def sequences(data: bytes) -> None:
    fdp = atheris.FuzzedDataProvider(data)
    which = fdp.ConsumeIntInRange(0, 7)
    s = _finite_or_any(fdp)
    calls = [
        lambda: zn.lagrange_interpolate(_sequence(fdp, 1), _sequence(fdp, 1), s),
        lambda: zn.horner(_sequence(fdp, 1), s),
        lambda: zn.spk_chebyshev_record(_sequence(fdp, 2), s),
        lambda: zn.spk_chebyshev_series_record(_sequence(fdp, 3), fdp.ConsumeIntInRange(-2, 8), s),
        lambda: zn.spk_chebyshev_series_bulk_evaluate(_sequence(fdp, 3), _sequence(fdp, 1), _sequence(fdp, 1),
                                                      _sequence(fdp, 1), fdp.ConsumeBool()),
        lambda: zn.spk_type13_record(_sequence(fdp, 1), _sequence(fdp, 2), fdp.ConsumeIntInRange(-1, 8), s),
        lambda: zn.Type13Evaluator(_sequence(fdp, 1), _sequence(fdp, 1), fdp.ConsumeIntInRange(0, 8)).evaluate(s),
        lambda: zn.LolaPointCloud(_sequence(fdp, 1), _sequence(fdp, 1), _sequence(fdp, 1)).to_spherical(),
    ]
    try:
        calls[which]()
    except CONVERSION_ERRORS + (OverflowError,):
        pass


# ---- speculum points --------------------------------------------------------

class _Point:
    """A duck-typed speculum point: some attributes missing, some odd."""


def _speculum_point(fdp: atheris.FuzzedDataProvider):
    if fdp.ConsumeIntInRange(0, 3) == 0:
        return zn.NativeSpeculumPoint("n", *[_finite_or_any(fdp) for _ in range(7)], fdp.ConsumeBool(),
                                      _finite_or_any(fdp), fdp.ConsumeBool())
    p = _Point()
    for name in ("name", "ra", "dec", "ha", "dsa", "nsa", "upper", "f", "is_eastern"):
        pick = fdp.ConsumeIntInRange(0, 9)
        if pick == 0:
            continue  # missing
        if pick == 1:
            setattr(p, name, None)
        elif pick == 2:
            setattr(p, name, "text")
        else:
            setattr(p, name, _finite_or_any(fdp))
    return p


def speculum(data: bytes) -> None:
    fdp = atheris.FuzzedDataProvider(data)
    points = [_speculum_point(fdp) for _ in range(fdp.ConsumeIntInRange(0, 4))]
    lat = _finite_or_any(fdp)
    method = ["R", "T", "P", "X", ""][fdp.ConsumeIntInRange(0, 4)]
    which = fdp.ConsumeIntInRange(0, 3)
    try:
        if which == 0:
            zn.compute_under_pole_arcs_matrix(points, lat, method)
        elif which == 1:
            zn.compute_placidian_arcs_matrix(points, ["T", "D", "X"][fdp.ConsumeIntInRange(0, 2)])
        elif which == 2 and len(points) >= 2:
            zn.compute_under_pole_pair_arcs(points[0], points[1], lat, method)
        elif len(points) >= 2:
            zn.compute_placidian_pair_arcs(points[0], points[1])
    except CONVERSION_ERRORS + (AttributeError,):
        pass


# ---- shadow rows and limb clouds --------------------------------------------

def shadow(data: bytes) -> None:
    fdp = atheris.FuzzedDataProvider(data)
    if fdp.ConsumeBool():
        n = fdp.ConsumeIntInRange(0, 8)
        epochs = [2451545.0 + i * fdp.ConsumeFloatInRange(-0.1, 0.1) for i in range(n)]
        rows = []
        for _ in range(n + fdp.ConsumeIntInRange(-1, 1)):
            width = 8 if fdp.ConsumeIntInRange(0, 10) else fdp.ConsumeIntInRange(0, 9)
            rows.append([_finite_or_any(fdp) * 1e3 for _ in range(width)])
        site = [_finite_or_any(fdp) for _ in range(3)]
        witness = [_finite_or_any(fdp) * 1e3 for _ in range(8)]
        try:
            scanner = zn.PenumbralClearanceScanner(epochs, rows)
            scanner.scan(site, epochs[0] if epochs else 2451545.0, witness)
        except CONVERSION_ERRORS:
            pass
        return
    n = fdp.ConsumeIntInRange(0, 40)
    coords = [[_finite_or_any(fdp) for _ in range(n)] for _ in range(3)]
    if fdp.ConsumeBool():
        coords = [np.array(c) for c in coords]
    if fdp.ConsumeIntInRange(0, 5) == 0:
        coords[fdp.ConsumeIntInRange(0, 2)] = coords[0][:-1]
    try:
        cloud = zn.LolaPointCloud(*coords)
        vec = [zn.Vec3(_finite_or_any(fdp), _finite_or_any(fdp), _finite_or_any(fdp)) for _ in range(3)]
        lo = fdp.ConsumeFloatInRange(-400.0, 400.0)
        cloud.project_max_radius_per_pa_bin(vec[0], vec[1], vec[2], lo, lo + fdp.ConsumeFloatInRange(-10.0, 400.0),
                                            _finite_or_any(fdp), _finite_or_any(fdp))
        cloud.filter_combined(vec[0], vec[1], vec[2], _finite_or_any(fdp), _finite_or_any(fdp), _finite_or_any(fdp))
    except CONVERSION_ERRORS:
        pass


# ---- root finders with Python callables --------------------------------------

def _callable(fdp: atheris.FuzzedDataProvider, budget: list):
    """A function whose values come from the fuzzer: floats, NaN, wrong types,
    or an exception that must come back unchanged."""
    values = [fdp.ConsumeIntInRange(0, 12) for _ in range(16)]
    scale = _finite_or_any(fdp)

    def f(t):
        budget[0] += 1
        pick = values[budget[0] % len(values)]
        if pick == 0:
            return math.nan
        if pick == 1:
            raise Raised()
        if pick == 2:
            return "not a number"
        if pick == 3:
            return math.inf
        return math.sin(t * scale) if math.isfinite(t * scale) else t
    return f


def roots(data: bytes) -> None:
    fdp = atheris.FuzzedDataProvider(data)
    budget = [0]
    f = _callable(fdp, budget)
    df = _callable(fdp, budget)
    a = _finite_or_any(fdp)
    b = a + fdp.ConsumeFloatInRange(-10.0, 10.0) if fdp.ConsumeBool() else _finite_or_any(fdp)
    tol = [1e-12, 0.0, -1.0, math.nan, math.inf, 1e-300][fdp.ConsumeIntInRange(0, 5)]
    max_iter = fdp.ConsumeIntInRange(-2, 60)
    dt = _finite_or_any(fdp)
    if math.isfinite(dt) and math.isfinite(a) and math.isfinite(b):
        # A bounded number of grid steps; b - a itself may overflow.
        dt = max(abs(dt), abs(b / 500.0 - a / 500.0), 1e-9)
    which = fdp.ConsumeIntInRange(0, 5)
    try:
        if which == 0:
            result = zn.brent_root(f, a, b, tol, max_iter)
        elif which == 1:
            result = zn.brent_minimize(f, a, b, tol, max_iter)
        elif which == 2:
            result = zn.newton_safe(f, df, a, b, tol, max_iter)
        elif which == 3:
            result = zn.find_roots(f, a, b, dt, tol)
        elif which == 4:
            result = zn.find_extrema(f, a, b, dt, tol)
        else:
            vec = lambda t: zn.Vec3(f(t), 1.0, 0.0)  # noqa: E731
            result = zn.solve_light_time(vec, zn.Vec3(0.0, 0.0, 0.0), a, 0.0, tol, max_iter)
        assert isinstance(result, (float, list))
    except Raised:
        pass
    except (ValueError, RuntimeError, TypeError):
        pass


TARGETS = {
    "daf": daf,
    "lsk": lsk,
    "nutation": nutation,
    "sequences": sequences,
    "speculum": speculum,
    "shadow": shadow,
    "roots": roots,
}

# Targets whose input is a file: the fuzzer mutates whole files, so let
# the seeds set the length limit.
FILE_TARGETS = {"daf", "lsk"}
