"""Ephemeris kernels: Chebyshev arithmetic, the DAF container, SPK segments and
the SPK and PCK kernel handles.

Results that are promised bit for bit are compared (float.hex) with pure-Python
models of the stated operation order: the scalar Clenshaw recurrence and the
grouping of the three-component vectorised kernel. Real NAIF kernels (DE421
from skyfield-data; DE405 and Jupiter-system excerpts and the lunar
orientation PCK from the shared reference data) are checked against
independent readers: NumPy's chebval, jplephem and CSPICE through SpiceyPy.
Malformed files are made by patching bytes of good ones.
"""

from __future__ import annotations

import math
import os
import random
import re
import shutil
import struct
import sys
import threading
from decimal import Decimal
from fractions import Fraction
from pathlib import Path

import numpy as np
import pytest
import spiceypy

import _zerin_native as zn
from chebyshev_payloads import evaluator_from, spk_payload
from native_build import build, run
from reference_data import DAY, J2000, REPO, de421_file, shared_data_file, shared_kernel

sys.path.insert(0, str(REPO / "tests" / "data"))
import make_kernel_handle_fixtures as handle_fixtures  # noqa: E402
import make_spk_fixtures as spk_fixtures  # noqa: E402


def hexes(values):
    return [float(v).hex() for v in values]


# ============================================================================
# Chebyshev records, series, bulk workloads and ChebyshevEvaluator
# ============================================================================
AVX2 = zn._runtime_avx2_available()
S_VALUES = [-1.0, -0.6180339887498949, -0.0, 0.0, 0.25, 0.5, 0.9999999999999999, 1.0, 1.5, -3.0]
OUTSIDE = "ChebyshevEvaluator epoch is outside payload coverage"


# ---- models of the two operation orders ----

def scalar_model(row, s):
    """(value, d/ds) of a row stored highest degree first, scalar grouping."""
    n = len(row)
    if n == 1:
        return row[0] + 0.0 * s, 0.0
    t2 = s + s
    b1 = b2 = d1 = d2 = 0.0
    for k in range(n - 1):
        d = (b1 + b1) + (t2 * d1 - d2)
        b = (t2 * b1 + row[k]) - b2
        b2, b1, d2, d1 = b1, b, d1, d
    return (s * b1 + row[n - 1]) - b2, (s * d1 + b1) - d2


def vector_model(row, s):
    """(value, d/ds) with the vectorised kernel's grouping."""
    n = len(row)
    t2 = s + s
    b1 = b2 = d1 = d2 = 0.0
    for k in range(n - 1):
        b = (t2 * b1 - b2) + row[k]
        d = (b1 + b1) + (t2 * d1 - d2)
        b2, b1, d2, d1 = b1, b, d1, d
    value = (s * b1 - b2) + row[n - 1]
    return value, 0.0 if n == 1 else b1 + (s * d1 - d2)


def model_for(components):
    """The model the library applies when derivatives are taken (and in
    ChebyshevEvaluator): vectorised for three components on AVX2 machines."""
    return vector_model if components == 3 and AVX2 else scalar_model


def record_model(record, s, model, scale=1.0):
    pairs = [model(row, s) for row in record]
    return [v for v, _ in pairs], [d * scale for _, d in pairs]


# ---- records: real data and small synthetic shapes ----

def synthetic(components, n, seed):
    rng = random.Random(seed)
    return [[rng.uniform(-1, 1) * 10.0 ** rng.randint(-6, 8) for _ in range(n)]
            for _ in range(components)]


def de421_record(center, target, index):
    payload = spk_payload(de421_file(), center, target, 2455000.5, 2455040.5)
    return payload["records"][index]


def jup310_record():
    payload = spk_payload(shared_kernel("jup310.bsp"), 5, 501)
    return payload["records"][1]


RECORDS = {
    "de421 moon 3x13": lambda: de421_record(3, 301, 3),
    "de421 mercury 3x14": lambda: de421_record(0, 1, 1),
    "de421 pluto 3x6": lambda: de421_record(0, 9, 0),
    "jup310 io type 3 6x12": jup310_record,
    "1x1": lambda: synthetic(1, 1, 1),
    "2x2": lambda: synthetic(2, 2, 2),
    "3x1": lambda: synthetic(3, 1, 3),
    "3x2": lambda: synthetic(3, 2, 4),
    "3x20": lambda: synthetic(3, 20, 5),
    "4x7": lambda: synthetic(4, 7, 6),
    "5x18": lambda: synthetic(5, 18, 7),
}


@pytest.fixture(params=list(RECORDS), scope="module")
def record(request):
    return RECORDS[request.param]()


# ---- bit-exact paths ----

def test_values_follow_the_scalar_recurrence(record):
    for s in S_VALUES:
        expected = hexes(record_model(record, s, scalar_model)[0])
        assert hexes(zn.spk_chebyshev_record(record, s)) == expected
        series = [record, [[0.0] * len(record[0])] * len(record)]
        assert hexes(zn.spk_chebyshev_series_record(series[::-1], 1, s)) == expected


def test_derivatives_follow_the_dispatched_path(record):
    components = len(record)
    model = model_for(components)
    scale = 1.0 / 345600.0
    series = [record, record]
    for s in S_VALUES:
        values, rates = record_model(record, s, model, scale)
        got = zn.spk_chebyshev_record_with_derivative(record, s, scale)
        assert (hexes(got[0]), hexes(got[1])) == (hexes(values), hexes(rates))
        got = zn.spk_chebyshev_series_record_with_derivative(series, 1, s, scale)
        assert (hexes(got[0]), hexes(got[1])) == (hexes(values), hexes(rates))


def test_vectorised_grouping_on_moon_records():
    """On DE421 Moon records the two groupings differ in the last bits at some
    s, so this comparison shows that the vectorised kernel ran. (Without AVX2
    the scalar path serves three components; the native program checks the
    forced scalar path for them.)"""
    if not AVX2:
        pytest.skip("AVX2 is not available: the vectorised kernel cannot run on this machine")
    records = [de421_record(3, 301, i) for i in range(8)]
    grid = [k / 64.0 - 1.0 for k in range(129)]
    differing = 0
    for rec in records:
        for s in grid:
            got = zn.spk_chebyshev_record_with_derivative(rec, s, 1.0)
            expected = record_model(rec, s, vector_model)
            assert (hexes(got[0]), hexes(got[1])) == (hexes(expected[0]), hexes(expected[1]))
            differing += record_model(rec, s, vector_model) != record_model(rec, s, scalar_model)
    assert differing > 0


def test_bulk_matches_models(record):
    rng = random.Random(11)
    series = [record, synthetic(len(record), len(record[0]), 99), record]
    requests = [(rng.randrange(3), rng.choice(S_VALUES), rng.uniform(-2, 2)) for _ in range(60)]
    indices, s_values, scales = (list(x) for x in zip(*requests))
    values, rates = zn.spk_chebyshev_series_bulk_evaluate(series, indices, s_values, scales, True)
    plain, none = zn.spk_chebyshev_series_bulk_evaluate(series, indices, s_values, scales, False)
    assert none is None
    model = model_for(len(record))
    for k, (i, s, scale) in enumerate(requests):
        v, r = record_model(series[i], s, model, scale)
        assert (hexes(values[k]), hexes(rates[k])) == (hexes(v), hexes(r))
        assert hexes(plain[k]) == hexes(record_model(series[i], s, scalar_model)[0])


@pytest.fixture(scope="module")
def kernel_program(tmp_path_factory):
    return build(
        "chebyshev_kernels",
        ["src/kernels/chebyshev.cpp", "src/kernels/chebyshev_avx2.cpp",
         "src/geometry/cpu_features.cpp", "src/evaluators/evaluator.cpp"],
        tmp_path_factory.mktemp("chebyshev_kernels"),
    )


def test_native_kernels_in_both_row_orders(kernel_program, record):
    """Forward and file-order kernels, scalar and automatic paths, rows padded
    apart: every result equals its model (the native program is the only way
    to reach the file-order kernels and the forced scalar path)."""
    components, n = len(record), len(record[0])
    lines = []
    cases = []
    for pad in (0, 3):
        for s in S_VALUES:
            coeffs = " ".join(c.hex() for row in record for c in row)
            lines.append(f"{components} {n} {pad} {s.hex()} {coeffs}")
            cases.append(s)
    proc = run([str(kernel_program)], input="\n".join(lines) + "\n")
    head, *rows = proc.stdout.splitlines()
    assert head == f"avx2 {int(AVX2)}"
    assert len(rows) == len(cases)
    automatic = model_for(components)
    for s, row in zip(cases, rows):
        got = [float.fromhex(x).hex() for x in row.split()]
        blocks = [got[i:i + 3 * components] for i in range(0, len(got), 3 * components)]
        assert len(blocks) == 4
        for block, model in zip(blocks, [scalar_model, automatic, scalar_model, automatic]):
            values, derivatives = record_model(record, s, model)
            assert block == hexes(values) + hexes(values) + hexes(derivatives)


@pytest.mark.parametrize("name", [name for name in RECORDS if name.startswith(("de421", "jup310"))])
def test_agrees_with_numpy_chebval(name):
    np = pytest.importorskip("numpy")
    from numpy.polynomial import chebyshev as C

    # On [-1, 1] both Clenshaw evaluations err by a few units of eps * sum|c|;
    # on these ephemeris records the worst observed is 0.95 unit for values and
    # 1.7 for derivatives.
    record = RECORDS[name]()
    eps = 2.0 ** -52
    for s in [k / 50.0 - 1.0 for k in range(101)]:
        values, derivatives = zn.spk_chebyshev_record_with_derivative(record, s, 1.0)
        plain = zn.spk_chebyshev_record(record, s)
        for i, row in enumerate(record):
            c = np.array(row[::-1])  # numpy wants T0 first
            unit = eps * float(np.abs(c).sum())
            expected = float(C.chebval(s, c))
            assert abs(values[i] - expected) <= 4 * unit
            assert abs(plain[i] - expected) <= 4 * unit
            if len(row) > 1:
                dexpected = float(C.chebval(s, C.chebder(c)))
                assert abs(derivatives[i] - dexpected) <= 4 * unit


# ---- ChebyshevEvaluator ----

def evaluator_model(payload, t, model):
    """The state ChebyshevEvaluator must return at TDB Julian date t."""
    x = ((t - J2000) * DAY) - payload["init"]
    intlen, count = payload["intlen"], payload["record_count"]
    i = min(math.floor(x / intlen), count - 1)
    q = (x - i * intlen) / intlen
    s = (q + q) - 1.0
    values = [model(row, s)[0] for row in payload["records"][i]]
    return values + [0.0] * (6 - len(values))


@pytest.mark.parametrize(
    "source",
    ["de421 moon", "de421 mars barycentre", "jup310 io"],
)
def test_evaluator_states_bit_exact(source):
    if source == "jup310 io":
        payload = spk_payload(shared_kernel("jup310.bsp"), 5, 501)
    else:
        target = {"de421 moon": (3, 301), "de421 mars barycentre": (0, 4)}[source]
        payload = spk_payload(de421_file(), *target, 2455000.5, 2455400.5)
    e = evaluator_from(payload)
    start = J2000 + payload["init"] / DAY
    span = payload["record_count"] * payload["intlen"] / DAY
    # Interior epochs and every record boundary, both ends included.
    epochs = [start + span * k / 997.0 for k in range(998)]
    epochs += [start + r * payload["intlen"] / DAY for r in range(payload["record_count"] + 1)]
    model = model_for(payload["component_count"])
    for t in epochs:
        assert hexes(e.evaluate(t)) == hexes(evaluator_model(payload, t, model))
    assert [hexes(s) for s in e.evaluate_batch(epochs)] == [
        hexes(evaluator_model(payload, t, model)) for t in epochs
    ]


def test_evaluator_against_jplephem_and_cspice():
    from jplephem.spk import SPK

    path = de421_file()
    payload = spk_payload(path, 0, 3, 2451000.5, 2462000.5)
    e = evaluator_from(payload)
    kernel = SPK.open(str(path))
    spiceypy.furnsh(str(path))
    try:
        worst_jpl = worst_spice = 0.0
        for k in range(400):
            t = 2451000.5 + 27.371 * k
            got = e.evaluate(t)
            assert got[3:] == [0.0, 0.0, 0.0]
            jpl = kernel[0, 3].compute(t)
            spice, _ = spiceypy.spkgps(3, (t - J2000) * DAY, "J2000", 0)
            worst_jpl = max(worst_jpl, max(abs(got[i] - jpl[i]) for i in range(3)))
            worst_spice = max(worst_spice, max(abs(got[i] - spice[i]) for i in range(3)))
    finally:
        spiceypy.kclear()
        kernel.close()
    # The record offset x = et - init is a double near 1e9 s (ulp ~1.2e-7 s)
    # and the barycentre moves at ~30 km/s: a few 1e-6 km. jplephem and CSPICE
    # differ from each other by as much.
    assert worst_jpl < 1e-5
    assert worst_spice < 1e-5


def test_type3_evaluator_against_cspice():
    """Six-component payload: the velocity rows come straight from the file
    (km/s for SPK type 3), no derivative is taken."""
    path = shared_kernel("jup310.bsp")
    payload = spk_payload(path, 5, 501)
    e = evaluator_from(payload)
    spiceypy.furnsh(str(path))
    try:
        start, end = payload["coverage"]
        for k in range(50):
            t = J2000 + (start + (end - start) * k / 49.0) / DAY
            # The epoch CSPICE sees is the one the evaluator converts t to.
            state, _ = spiceypy.spkgeo(501, (t - J2000) * DAY, "J2000", 5)
            got = e.evaluate(t)
            assert all(abs(got[i] - state[i]) < 1e-7 for i in range(3))
            assert all(abs(got[i] - state[i]) < 1e-12 for i in range(3, 6))
    finally:
        spiceypy.kclear()


@pytest.fixture
def two_records():
    """init 0, 12-hour records: record r holds the row [1, 10r], value s + 10r."""
    return zn.ChebyshevEvaluator(0.0, 43200.0, 2, 1, 2, [1.0, 0.0, 1.0, 10.0])


@pytest.mark.parametrize(
    "jd, value",
    [
        (2451545.0, -1.0),  # first record, s = -1
        (2451545.25, 0.0),  # first record, s = 0
        (2451545.5, 9.0),  # the boundary starts the second record at s = -1
        (2451546.0, 11.0),  # the end of coverage: last record at s = 1
    ],
)
def test_coverage_is_inclusive_at_both_ends(two_records, jd, value):
    assert two_records.evaluate(jd) == [value, 0.0, 0.0, 0.0, 0.0, 0.0]


@pytest.mark.parametrize("jd", [2451544.5, math.nextafter(2451545.0, 0), math.nextafter(2451546.0, 3e6)])
def test_epochs_outside_coverage_are_rejected(two_records, jd):
    with pytest.raises(ValueError, match=re.escape(OUTSIDE)):
        two_records.evaluate(jd)


GOOD = dict(init=0.0, intlen=86400.0, record_count=2, component_count=3,
            coefficient_count=2, coefficients=[1.0] * 12)


@pytest.mark.parametrize(
    "changes, suffix",
    [
        # Each row also breaks every later check: the first failing check wins.
        (dict(init=math.nan, component_count=7, record_count=0, coefficients=[math.nan]),
         ": init and interval must be finite with interval > 0"),
        (dict(init=math.inf), ": init and interval must be finite with interval > 0"),
        (dict(intlen=0.0, component_count=7), ": init and interval must be finite with interval > 0"),
        (dict(intlen=-1.0), ": init and interval must be finite with interval > 0"),
        (dict(intlen=math.inf), ": init and interval must be finite with interval > 0"),
        (dict(component_count=7, record_count=0, coefficients=[]),
         ": component count exceeds the six-value result vessel"),
        (dict(component_count=7, coefficients=[1.0] * 28),  # size matches: still rejected
         ": component count exceeds the six-value result vessel"),
        (dict(record_count=0, coefficients=[math.nan]), ": invalid payload dimensions"),
        (dict(component_count=0), ": invalid payload dimensions"),
        (dict(coefficient_count=0), ": invalid payload dimensions"),
        (dict(record_count=2**62, coefficient_count=8), ": invalid payload dimensions"),
        (dict(record_count=2**63, component_count=1, coefficient_count=2),
         ": invalid payload dimensions"),
        (dict(coefficients=[math.nan] * 11), ": coefficient payload size does not match dimensions"),
        (dict(coefficients=[]), ": coefficient payload size does not match dimensions"),
        (dict(coefficients=[1.0] * 11 + [math.inf]), ": coefficients must be finite"),
        (dict(coefficients=[-math.inf] + [1.0] * 11), ": coefficients must be finite"),
    ],
)
def test_evaluator_validation_order(changes, suffix):
    args = {**GOOD, **changes}
    with pytest.raises(ValueError, match=re.escape("ChebyshevEvaluator" + suffix)):
        zn.ChebyshevEvaluator(*args.values())


@pytest.mark.parametrize("field", ["record_count", "component_count", "coefficient_count"])
def test_negative_counts_fail_conversion(field):
    with pytest.raises(TypeError):
        zn.ChebyshevEvaluator(*{**GOOD, field: -1}.values())


def test_six_components_fill_the_state_three_leave_zero_velocity():
    six = zn.ChebyshevEvaluator(0.0, 86400.0, 1, 6, 1, [1.0, 2.0, 3.0, 4.0, 5.0, 6.0])
    three = zn.ChebyshevEvaluator(0.0, 86400.0, 1, 3, 1, [1.0, 2.0, 3.0])
    assert six.evaluate(J2000 + 0.5) == [1.0, 2.0, 3.0, 4.0, 5.0, 6.0]
    assert hexes(three.evaluate(J2000 + 0.5)) == hexes([1.0, 2.0, 3.0, 0.0, 0.0, 0.0])


# ---- module functions: small cases, readers and errors ----

@pytest.mark.parametrize(
    "row, s, scale, value, derivative",
    [
        ([4.5], -0.7, 1.0, 4.5, 0.0),
        ([4.5], 1.0, 3.0, 4.5, 0.0),
        ([2.0, 1.0], 0.5, 1.0, 2.0, 2.0),
        ([2.0, 1.0], 0.5, 0.5, 2.0, 1.0),
        ([1.0, 0.0, 0.0], 0.5, 1.0, -0.5, 2.0),
    ],
)
def test_small_rows(row, s, scale, value, derivative):
    for components in (1, 2, 3):
        rec = [row] * components
        assert zn.spk_chebyshev_record(rec, s) == [value] * components
        assert zn.spk_chebyshev_record_with_derivative(rec, s, scale) == (
            [value] * components, [derivative] * components)


@pytest.mark.parametrize("index", [-1, 2, 2**31 - 1])
def test_series_index_out_of_range(index):
    series = [[[1.0, 2.0]], [[3.0, 4.0]]]
    msg = "Series evaluator record index is out of range"
    with pytest.raises(RuntimeError, match=re.escape(msg)):
        zn.spk_chebyshev_series_record(series, index, 0.0)
    with pytest.raises(RuntimeError, match=re.escape(msg)):
        zn.spk_chebyshev_series_record_with_derivative(series, index, 0.0, 1.0)


@pytest.mark.parametrize("bad_index", [-1, 2])
@pytest.mark.parametrize("need_rates", [False, True])
def test_bulk_index_out_of_range(bad_index, need_rates):
    series = [[[1.0, 2.0]], [[3.0, 4.0]]]
    with pytest.raises(RuntimeError, match=re.escape("Bulk evaluator record index is out of range")):
        zn.spk_chebyshev_series_bulk_evaluate(series, [0, 1, bad_index], [0.0] * 3, [1.0] * 3,
                                              need_rates)


REC = [[1.0, 2.0], [3.0, 4.0]]
SERIES = [REC, REC]


@pytest.mark.parametrize(
    "call, message",
    [
        (lambda: zn.spk_chebyshev_record([], 0.0), "Evaluator coefficients cannot be empty"),
        (lambda: zn.spk_chebyshev_record([[], [1.0]], 0.0), "Evaluator coefficients rows cannot be empty"),
        (lambda: zn.spk_chebyshev_record_with_derivative([[1.0], [1.0, 2.0]], 0.0, 1.0),
         "Evaluator coefficients rows must have consistent length"),
        (lambda: zn.spk_chebyshev_series_record([], 0, 0.0), "Series evaluator coefficients cannot be empty"),
        (lambda: zn.spk_chebyshev_series_record([[], REC], 0, 0.0),
         "Series evaluator coefficients inner dimensions cannot be empty"),
        (lambda: zn.spk_chebyshev_series_record([[[], [1.0]]], 0, 0.0),
         "Series evaluator coefficients innermost dimension cannot be empty"),
        (lambda: zn.spk_chebyshev_series_record_with_derivative([REC, REC[:1]], 0, 0.0, 1.0),
         "Series evaluator coefficients mid dimensions must have consistent length"),
        (lambda: zn.spk_chebyshev_series_record([REC, [[1.0, 2.0], [3.0]]], 0, 0.0),
         "Series evaluator coefficients inner dimensions must have consistent length"),
        (lambda: zn.spk_chebyshev_series_record([[[1.0, 2.0], [3.0, 4.0, 5.0]]], 0, 0.0),
         "Series evaluator coefficients inner dimensions must have consistent length"),
        (lambda: zn.spk_chebyshev_series_bulk_evaluate([], [0], [0.0], [1.0], True),
         "Bulk evaluator coefficients cannot be empty"),
        (lambda: zn.spk_chebyshev_series_bulk_evaluate(SERIES, [], [0.0], [1.0], True),
         "Bulk evaluator record indices cannot be empty"),
        (lambda: zn.spk_chebyshev_series_bulk_evaluate(SERIES, [0], [], [1.0], True),
         "Bulk evaluator s values cannot be empty"),
        # The scales are read and checked even when no rates are wanted.
        (lambda: zn.spk_chebyshev_series_bulk_evaluate(SERIES, [0], [0.0], [], False),
         "Bulk evaluator derivative scales cannot be empty"),
        (lambda: zn.spk_chebyshev_series_bulk_evaluate(SERIES, [0, 1], [0.0], [1.0], True),
         "Bulk evaluator workload arrays must have matching length"),
        (lambda: zn.spk_chebyshev_series_bulk_evaluate(SERIES, [0], [0.0], [1.0, 1.0], False),
         "Bulk evaluator workload arrays must have matching length"),
    ],
)
def test_reader_messages(call, message):
    with pytest.raises(RuntimeError, match=re.escape(message) + "$"):
        call()


@pytest.mark.parametrize(
    "call",
    [
        lambda: zn.spk_chebyshev_record([[1.0, "x"]], 0.0),
        lambda: zn.spk_chebyshev_series_record([[[1.0, None]]], 0, 0.0),
        lambda: zn.spk_chebyshev_series_bulk_evaluate(SERIES, [0, 1.5], [0.0, 0.0], [1.0, 1.0], True),
        lambda: zn.spk_chebyshev_series_bulk_evaluate(SERIES, [2**31], [0.0], [1.0], True),
        lambda: zn.spk_chebyshev_series_bulk_evaluate(SERIES, [0], [0.0], ["1"], False),
    ],
)
def test_items_that_are_not_numbers(call):
    with pytest.raises(RuntimeError):
        call()


class IndexOnly:
    """An integer known only through __index__, as NumPy integers are."""

    def __index__(self):
        return 1


@pytest.mark.parametrize(
    "index, need_rates",
    [(1, True), (np.int64(1), False), (np.int32(1), np.bool_(True)), (IndexOnly(), np.bool_(False))],
)
def test_integers_and_bools_that_are_accepted(index, need_rates):
    series = [[[0.0, 0.0]], [[2.0, 1.0]]]  # record 1 is 2*T1 + T0
    values, rates = zn.spk_chebyshev_series_bulk_evaluate(series, [index], [0.5], [2.0], need_rates)
    assert values == [[2.0]]
    assert rates == ([[4.0]] if need_rates else None)
    assert zn.spk_chebyshev_series_record(series, index, 0.5) == [2.0]
    assert zn.spk_chebyshev_series_record_with_derivative(series, index, 0.5, 2.0) == ([2.0], [4.0])


@pytest.mark.parametrize("index", [Decimal("1.7"), Fraction(3, 2), 1.0, np.float64(1.0)])
def test_numbers_that_only_truncate_to_an_index_are_refused(index):
    """A record index is an int or has __index__: nothing is truncated to one."""
    with pytest.raises(TypeError):
        zn.spk_chebyshev_series_record(SERIES, index, 0.5)
    with pytest.raises(TypeError):
        zn.spk_chebyshev_series_record_with_derivative(SERIES, index, 0.5, 1.0)
    with pytest.raises(RuntimeError, match="to a 32-bit int"):
        zn.spk_chebyshev_series_bulk_evaluate(SERIES, [0, index], [0.0, 0.5], [1.0, 1.0], True)


@pytest.mark.parametrize("need_rates", [None, 0, 1, 1.0, "yes"])
def test_need_rates_is_a_bool(need_rates):
    with pytest.raises(TypeError):
        zn.spk_chebyshev_series_bulk_evaluate(SERIES, [0], [0.5], [1.0], need_rates)


def test_readers_accept_any_sequence():
    np = pytest.importorskip("numpy")
    record = np.array([[2.0, 1.0], [1.0, 0.0]])
    assert zn.spk_chebyshev_record(record, 0.5) == zn.spk_chebyshev_record([(2.0, 1.0), (1.0, 0.0)], 0.5)
    values, rates = zn.spk_chebyshev_series_bulk_evaluate(
        (record,), np.array([0, 0], dtype=np.int32), (0.5, -0.5), np.array([1.0, 2.0]), True)
    assert values == [[2.0, 0.5], [0.0, -0.5]]
    assert rates == [[2.0, 1.0], [4.0, 2.0]]


def test_registration_order():
    names = list(vars(zn))
    order = ["IEvaluator", "ChebyshevEvaluator", "RelativeEvaluator", "SumEvaluator",
             "NegateEvaluator", "spk_chebyshev_record", "spk_chebyshev_record_with_derivative",
             "spk_chebyshev_series_record", "spk_chebyshev_series_record_with_derivative",
             "spk_chebyshev_series_bulk_evaluate"]
    positions = [names.index(n) for n in order]
    assert positions == sorted(positions)
    functions = positions[5:]
    assert functions == list(range(functions[0], functions[0] + 5))
    assert issubclass(zn.ChebyshevEvaluator, zn.IEvaluator)


# ============================================================================
# DAF container reader and SPK segment payloads and evaluators
# ============================================================================
REAL_KERNELS = ["de405s_littleendian.bsp", "de405s_bigendian.bsp", "jup310.bsp", "de421.bsp"]


def real_kernel(name: str) -> Path:
    return de421_file() if name == "de421.bsp" else shared_kernel(name)


def descriptors(path: Path):
    """(start_i, end_i, data_type, start_jd, end_jd) of every summary."""
    out = []
    for s in zn.read_daf_catalog(str(path))["summaries"]:
        d = s["descriptor"]
        out.append((d[6], d[7], d[5], d[0] / DAY + J2000, d[1] / DAY + J2000))
    return out


def segment_of(path: Path, target: int, center: int):
    """(start_i, end_i, data_type, start_jd, end_jd) of the first segment of target w.r.t. center."""
    for s in zn.read_daf_catalog(str(path))["summaries"]:
        d = s["descriptor"]
        if (d[2], d[3]) == (target, center):
            return d[6], d[7], d[5], d[0] / DAY + J2000, d[1] / DAY + J2000
    raise LookupError((target, center))


def little(path: Path) -> bool:
    return zn.read_daf_catalog(str(path))["little_endian"]


def sample_epochs(start_jd: float, end_jd: float, count: int):
    """Epochs as (midnight Julian date, fraction of a day) pairs across
    [start, end], ends included. Fractions lie on a 1/1024-day grid, so an
    oracle taking seconds past J2000 as one double, (jd - J2000) * 86400 +
    jd2 * 86400, receives exactly the same instant."""
    out = [(start_jd, 0.0)]
    for k in range(1, count - 1):
        t = start_jd + (end_jd - start_jd) * k / (count - 1)
        whole = math.floor(t - 0.5) + 0.5
        frac = round((t - whole) * 1024.0) / 1024.0
        if start_jd <= whole + frac <= end_jd:
            out.append((whole, frac))
    out.append((end_jd, 0.0))
    return out


# ---------------------------------------------------------------------------
# Pure-Python models of the evaluation order


def clenshaw(row_t0_first, s, vector_grouping):
    """Value and d/ds of one row; scalar or vectorised grouping."""
    r = list(reversed(row_t0_first))
    n = len(r)
    if n == 1:
        return ((s * 0.0 - 0.0) + r[0] if vector_grouping else r[0] + 0.0 * s), 0.0
    t2 = s + s
    b1 = b2 = d1 = d2 = 0.0
    for k in range(n - 1):
        d = (b1 + b1) + (t2 * d1 - d2)
        b = (t2 * b1 - b2) + r[k] if vector_grouping else (t2 * b1 + r[k]) - b2
        b2, b1, d2, d1 = b1, b, d1, d
    if vector_grouping:
        return (s * b1 - b2) + r[n - 1], b1 + (s * d1 - d2)
    return (s * b1 + r[n - 1]) - b2, (s * d1 + b1) - d2


def raw_chebyshev_segment(path: Path, start_i: int, end_i: int, little_endian: bool):
    """INIT, INTLEN and the records (component rows, T0 first) read with struct."""
    e = "<" if little_endian else ">"
    blob = Path(path).read_bytes()

    def words(first, count):
        return struct.unpack(e + f"{count}d", blob[(first - 1) * 8 : (first - 1 + count) * 8])

    init, intlen, rsize, n = words(end_i - 3, 4)
    rsize, n = int(rsize), int(n)
    return init, intlen, rsize, n, words(start_i, n * rsize)


def model_chebyshev(path, start_i, end_i, data_type, little_endian, jd, jd2, with_velocity=True):
    init, L, rsize, count, raw = raw_chebyshev_segment(path, start_i, end_i, little_endian)
    comps = 3 if data_type == 2 else 6
    ncoef = (rsize - 2) // comps
    a = ((jd - J2000) * DAY) - init
    b = jd2 * DAY
    qa, qb = math.floor(a / L), math.floor(b / L)
    ra, rb = a - L * qa, b - L * qb
    r = rb + ra
    qr = math.floor(r / L)
    index = int((qb + qa) + qr)
    r = r - qr * L
    if index == count:
        r, index = r + L, count - 1
    q = r / L
    s = (q + q) - 1.0
    rec = raw[index * rsize + 2 : index * rsize + 2 + comps * ncoef]
    rows = [rec[c * ncoef : (c + 1) * ncoef] for c in range(comps)]
    vector = comps == 3 and zn._runtime_avx2_available()
    vals = [clenshaw(row, s, vector) for row in rows]
    pos = [v for v, _ in vals[:3]]
    if data_type == 2:
        scale = 172800.0 / L
        vel = [d * scale for _, d in vals]
    else:
        vel = [v * DAY for v, _ in vals[3:]]
    return pos, vel, index, s


def model_type13(epochs_jd, states_rows, window, t):
    """Hermite interpolation on doubled nodes, operation for operation."""
    n = len(epochs_jd)
    i = next((k for k, e in enumerate(epochs_jd) if e >= t), n)
    start = max(min(i - window // 2, n - window), 0)
    z = []
    for k in range(window):
        zk = (epochs_jd[start + k] - J2000) * DAY
        z += [zk, zk]
    w = (t - J2000) * DAY
    m = 2 * window
    out = [0.0] * 6
    for c in range(3):
        f = []
        for k in range(window):
            f += [states_rows[c][start + k]] * 2
        coef = [f[0]]
        d = [states_rows[c + 3][start + j // 2] if j % 2 == 0 else (f[j + 1] - f[j]) / (z[j + 1] - z[j])
             for j in range(m - 1)]
        coef.append(d[0])
        for k in range(2, m):
            d = [(d[j + 1] - d[j]) / (z[j + k] - z[j]) for j in range(m - k)]
            coef.append(d[0])
        nn = m - 1
        p = coef[nn] * (w - z[nn - 1]) + coef[nn - 1]
        dp = coef[nn]
        for k in range(nn - 2, -1, -1):
            dp = (w - z[k]) * dp + p
            p = (w - z[k]) * p + coef[k]
        out[c], out[c + 3] = p, dp * DAY
    return out


def relative_error(got, ref):
    """Largest component error over the reference speed (absolute when the
    reference is zero, as for a body at rest relative to its centre)."""
    err = max(abs(float(a) - float(b)) for a, b in zip(got, ref))
    speed = math.sqrt(sum(float(v) * float(v) for v in ref))
    return err / speed if speed else err


# ---------------------------------------------------------------------------
# DAF catalogs of real kernels


CATALOG_FILES = [
    ("de405s_littleendian.bsp", "NAIF/DAF", 8),
    ("de405s_bigendian.bsp", "NAIF/DAF", 8),
    ("jup310.bsp", "DAF/SPK", 8),
    ("de421.bsp", "DAF/SPK", 8),
    ("moon_pa_de421_1900-2050.bpc", "DAF/PCK", 7),
]


@pytest.mark.parametrize("name, idword, width", CATALOG_FILES)
def test_catalog_matches_jplephem(name, idword, width):
    from jplephem.daf import DAF

    path = real_kernel(name)
    cat = zn.read_daf_catalog(str(path))
    with open(path, "rb") as f:
        daf = DAF(f)
        expected = [(n.strip(b" "), tuple(v)) for n, v in daf.summaries()]
        fields = (daf.nd, daf.ni, daf.fward, daf.bward, daf.free)
        endian = daf.endian
    assert (cat["nd"], cat["ni"], cat["fward"], cat["bward"], cat["free"]) == fields
    assert cat["little_endian"] is (endian == "<")
    assert cat["locfmt"] == ("LTL-IEEE" if endian == "<" else "BIG-IEEE")
    assert cat["locidw"] == idword
    got = [(s["name"], s["descriptor"]) for s in cat["summaries"]]
    assert got == expected
    assert all(len(d) == width and all(isinstance(x, int) for x in d[2:]) for _, d in got)


def _catalog_without_order(cat):
    return {k: v for k, v in cat.items() if k not in ("locfmt", "little_endian")}


def _assert_same_kernel_data(little_path, big_path):
    a, b = zn.read_daf_catalog(str(little_path)), zn.read_daf_catalog(str(big_path))
    assert (a["locfmt"], a["little_endian"], b["locfmt"], b["little_endian"]) == (
        "LTL-IEEE", True, "BIG-IEEE", False)
    assert _catalog_without_order(a) == _catalog_without_order(b)
    for start_i, end_i, dtype, t0, t1 in descriptors(little_path):
        ea = zn.load_spk_segment_evaluator(str(little_path), start_i, end_i, True, dtype)
        eb = zn.load_spk_segment_evaluator(str(big_path), start_i, end_i, False, dtype)
        for jd, jd2 in sample_epochs(t0, t1, 7):
            pa, va = ea.position_and_velocity(jd, jd2)
            pb, vb = eb.position_and_velocity(jd, jd2)
            assert hexes(pa + va) == hexes(pb + vb)


def test_de405s_byte_orders_give_one_catalog_and_identical_states():
    _assert_same_kernel_data(shared_kernel("de405s_littleendian.bsp"),
                             shared_kernel("de405s_bigendian.bsp"))


def test_daf_spk_converted_to_big_endian_reads_the_same(tmp_path):
    src = shared_kernel("jup310.bsp")
    big = spk_fixtures.convert_to_big_endian(src, tmp_path / "jup310_big.bsp")
    _assert_same_kernel_data(src, big)


# ---------------------------------------------------------------------------
# DAF structure on small generated files


SPK_SUMMARY = ((0.0, 86400.0), (399, 3, 1, 2, 100, 200))


def test_summary_chain_over_several_records_with_trimmed_names(tmp_path):
    summaries = [((float(i), i + 0.5), (i, -i, 1, 2, 7 * i + 1)) for i in range(60)]
    names = [b"  seg %02d  " % i for i in range(60)]
    path = spk_fixtures.write_daf(tmp_path / "chain.bpc", summaries, names, per_record=25, ni=5,
                        idword=b"DAF/PCK ")
    cat = zn.read_daf_catalog(str(path))
    assert cat["nd"] == 2 and cat["ni"] == 5 and cat["locidw"] == "DAF/PCK"
    assert [s["name"] for s in cat["summaries"]] == [b"seg %02d" % i for i in range(60)]
    assert [s["descriptor"] for s in cat["summaries"]] == [d + i for d, i in summaries]


@pytest.mark.parametrize("little_endian", [True, False])
def test_old_naif_daf_id_word_decides_byte_order_from_nd(tmp_path, little_endian):
    path = spk_fixtures.write_daf(tmp_path / "old.bsp", [SPK_SUMMARY], little=little_endian,
                        idword=b"NAIF/DAF", marker=b"garbage!")
    cat = zn.read_daf_catalog(str(path))
    assert cat["little_endian"] is little_endian
    assert cat["locfmt"] == ("LTL-IEEE" if little_endian else "BIG-IEEE")
    assert cat["summaries"][0]["descriptor"] == SPK_SUMMARY[0] + SPK_SUMMARY[1]


def test_undecodable_id_word_bytes_are_replaced(tmp_path):
    path = spk_fixtures.write_daf(tmp_path / "odd.bsp", [SPK_SUMMARY], idword=b"DAF/\xff\xfeX ")
    cat = zn.read_daf_catalog(str(path))
    assert cat["locidw"] == "DAF/\ufffd\ufffdX"
    assert cat["summaries"][0]["descriptor"] == SPK_SUMMARY[0] + SPK_SUMMARY[1]


@pytest.mark.parametrize(
    "kwargs, count",
    [
        ({"fward": 0}, 0),                       # no summary records at all
        ({"nd": 124, "ni": 1}, 1),               # w = 1000 bytes: exactly one summary fits
    ],
)
def test_accepted_edge_layouts(tmp_path, kwargs, count):
    nd, ni = kwargs.get("nd", 2), kwargs.get("ni", 6)
    summaries = [(tuple(float(k) for k in range(nd)), tuple(range(ni)))] * count
    if kwargs.get("fward") == 0:
        path = spk_fixtures.write_records(tmp_path / "f.daf", [spk_fixtures.file_record(fward=0)])
    else:
        path = spk_fixtures.write_daf(tmp_path / "f.daf", summaries, nd=nd, ni=ni)
    cat = zn.read_daf_catalog(str(path))
    assert len(cat["summaries"]) == count
    if count:
        assert len(cat["summaries"][0]["descriptor"]) == nd + ni


def test_next_of_negative_zero_ends_the_chain(tmp_path):
    recs = [spk_fixtures.file_record(), spk_fixtures.summary_record([SPK_SUMMARY], next_record=-0.0), spk_fixtures.name_record([b"A"])]
    cat = zn.read_daf_catalog(str(spk_fixtures.write_records(tmp_path / "z.bsp", recs)))
    assert len(cat["summaries"]) == 1


def _daf_bad_cases():
    """(id, builder(tmp_path) -> path, message)"""
    good = lambda p: spk_fixtures.write_daf(p / "good.bsp", [SPK_SUMMARY])  # noqa: E731

    def chain(p, **kw):
        recs = [spk_fixtures.file_record(), spk_fixtures.summary_record([SPK_SUMMARY], **kw), spk_fixtures.name_record([b"A"])]
        return spk_fixtures.write_records(p / "chain.bsp", recs)

    def two_cycle(p):
        recs = [spk_fixtures.file_record(), spk_fixtures.summary_record([SPK_SUMMARY], next_record=4), spk_fixtures.name_record([b"A"]),
                spk_fixtures.summary_record([SPK_SUMMARY], next_record=2), spk_fixtures.name_record([b"B"])]
        return spk_fixtures.write_records(p / "cycle2.bsp", recs)

    def with_record(p, name, **kw):
        return spk_fixtures.write_records(p / name, [spk_fixtures.file_record(**kw), spk_fixtures.summary_record([SPK_SUMMARY]),
                                           spk_fixtures.name_record([b"A"])])

    def directory(p):
        (p / "dir.bsp").mkdir()
        return p / "dir.bsp"

    def fifo(p):
        os.mkfifo(p / "fifo.bsp")
        return p / "fifo.bsp"

    return [
        ("missing path", lambda p: p / "absent.bsp", "unable to open DAF file"),
        ("directory", directory, "unable to open DAF file"),
        ("fifo", fifo, "unable to open DAF file"),
        ("empty file", lambda p: spk_fixtures.write_records(p / "empty.bsp", []), "failed to read full DAF record"),
        ("truncated file record", lambda p: spk_fixtures.truncate(good(p), p / "t.bsp", 1000),
         "failed to read full DAF record"),
        ("shorter than FWARD's record", lambda p: with_record(p, "fw.bsp", fward=9),
         "failed to read full DAF record"),
        ("name record missing", lambda p: spk_fixtures.truncate(good(p), p / "t2.bsp", 2048 + 100),
         "failed to read full DAF record"),
        ("blank ID word", lambda p: with_record(p, "blank.bsp", idword=b"        "),
         "file is not a recognized DAF kernel"),
        ("character before DAF/", lambda p: with_record(p, "x.bsp", idword=b"XDAF/SPK"),
         "file is not a recognized DAF kernel"),
        ("NAIF/DAF with ND = 3", lambda p: with_record(p, "nd3.bsp", idword=b"NAIF/DAF", nd=3),
         "unable to determine endianness for NAIF/DAF file"),
        ("unknown marker", lambda p: with_record(p, "m.bsp", marker=b"VAX-GFLT"), "unsupported DAF format marker"),
        ("marker ending in a blank", lambda p: with_record(p, "m2.bsp", marker=b"LTL-IEE "),
         "unsupported DAF format marker"),
        ("ND = 0", lambda p: with_record(p, "nd0.bsp", nd=0),
         "DAF summary format must contain double and integer components"),
        ("NI = 0", lambda p: with_record(p, "ni0.bsp", ni=0),
         "DAF summary format must contain double and integer components"),
        ("ND = 125, NI = 1", lambda p: with_record(p, "w.bsp", nd=125, ni=1),
         "DAF summary format does not fit in a summary record"),
        ("NSUM = 2.5", lambda p: chain(p, nsum=2.5), "invalid DAF summary record control values"),
        ("NSUM = 26", lambda p: chain(p, nsum=26.0), "invalid DAF summary record control values"),
        ("NSUM negative", lambda p: chain(p, nsum=-1.0), "invalid DAF summary record control values"),
        ("NSUM NaN", lambda p: chain(p, nsum=math.nan), "invalid DAF summary record control values"),
        ("NEXT = 1.5", lambda p: chain(p, next_record=1.5), "invalid DAF summary record control values"),
        ("NEXT negative", lambda p: chain(p, next_record=-2.0), "invalid DAF summary record control values"),
        ("NEXT infinite", lambda p: chain(p, next_record=math.inf), "invalid DAF summary record control values"),
        ("NEXT above 2**32 - 1", lambda p: chain(p, next_record=2.0**32),
         "invalid DAF summary record control values"),
        ("NEXT past the end", lambda p: chain(p, next_record=40.0), "failed to read full DAF record"),
        ("self-referencing chain", lambda p: chain(p, next_record=2.0),
         "DAF summary record chain is cyclic or unbounded"),
        ("two-record cycle", two_cycle, "DAF summary record chain is cyclic or unbounded"),
    ]


DAF_BAD = _daf_bad_cases()


@pytest.mark.parametrize("build, message", [c[1:] for c in DAF_BAD], ids=[c[0] for c in DAF_BAD])
def test_bad_daf_files_raise_runtime_error(tmp_path, build, message):
    path = build(tmp_path)
    with pytest.raises(RuntimeError, match=f"^{re.escape(message)}$"):
        zn.read_daf_catalog(str(path))
    # The evaluator loader reads the same catalog first.
    with pytest.raises(RuntimeError, match=f"^{re.escape(message)}$"):
        zn.load_spk_segment_evaluator(str(path), 100, 200, True, 2)


# ---------------------------------------------------------------------------
# SPK segments of real kernels against the oracles


@pytest.mark.parametrize("name", REAL_KERNELS)
def test_every_segment_agrees_with_jplephem(name):
    from jplephem.spk import SPK

    path = real_kernel(name)
    le = little(path)
    kernel = SPK.open(str(path))
    try:
        assert len(kernel.segments) == len(descriptors(path))
        worst_pos = worst_vel = 0.0
        for seg in kernel.segments:
            ev = zn.load_spk_segment_evaluator(str(path), seg.start_i, seg.end_i, le, seg.data_type)
            t0, t1 = seg.start_second / DAY + J2000, seg.end_second / DAY + J2000
            for jd, jd2 in sample_epochs(t0, t1, 41):
                pos, vel = ev.position_and_velocity(jd, jd2)
                if seg.data_type == 2:
                    ref_p, ref_v = seg.compute_and_differentiate(jd, jd2)
                else:
                    full = seg.compute(jd, jd2)
                    ref_p, ref_v = full[:3], full[3:] * DAY
                worst_pos = max(worst_pos, max(abs(a - b) for a, b in zip(pos, ref_p)))
                worst_vel = max(worst_vel, relative_error(vel, ref_v))
    finally:
        kernel.close()
    assert worst_pos < 1e-6
    assert worst_vel < 1e-12


def _cspice_segments(sp, path):
    """(descriptor array, summary ints) of every segment, through CSPICE's DAF reader."""
    handle = sp.dafopr(str(path))
    out = []
    sp.dafbfs(handle)
    while sp.daffna():
        descr = sp.dafgs(5)
        dc, ic = sp.dafus(descr, 2, 6)
        out.append((list(descr), [int(x) for x in ic], list(dc)))
    return handle, out


def _spiceypy_kernels(tmp_path):
    return {
        "type2": spk_fixtures.write_chebyshev_kernel(tmp_path / "t2.bsp", 2, records=5, degree=9),
        "type3": spk_fixtures.write_chebyshev_kernel(tmp_path / "t3.bsp", 3, records=4, degree=6, seed=5),
    }


@pytest.mark.parametrize("name", ["de405s_littleendian.bsp", "jup310.bsp", "de421.bsp", "type2", "type3"])
def test_every_segment_agrees_with_cspice(tmp_path, name):
    sp = pytest.importorskip("spiceypy")
    path = _spiceypy_kernels(tmp_path)[name] if name.startswith("type") else real_kernel(name)
    # CSPICE reads whole 1024-byte records: give it a copy whose cut-short
    # last record (jup310.bsp ends mid-record) is padded with zeros.
    blob = path.read_bytes()
    padded = tmp_path / "padded.bsp"
    padded.write_bytes(blob + bytes(-len(blob) % 1024))
    handle, segs = _cspice_segments(sp, padded)
    try:
        worst_pos = worst_vel = 0.0
        for descr, ic, dc in segs:
            ev = zn.load_spk_segment_evaluator(str(path), ic[4], ic[5], True, ic[3])
            for jd, jd2 in sample_epochs(dc[0] / DAY + J2000, dc[1] / DAY + J2000, 31):
                et = (jd - J2000) * DAY + jd2 * DAY
                if not dc[0] <= et <= dc[1]:
                    continue  # a coverage end that does not survive the trip through Julian dates
                state = sp.spkpvn(handle, descr, et)[1]
                pos, vel = ev.position_and_velocity(jd, jd2)
                worst_pos = max(worst_pos, max(abs(a - b) for a, b in zip(pos, state[:3])))
                worst_vel = max(worst_vel, relative_error([v / DAY for v in vel], state[3:]))
    finally:
        sp.dafcls(handle)
    assert worst_pos < 1e-6
    assert worst_vel < 1e-12


@pytest.mark.parametrize("name", ["type2", "type3", "jup310.bsp"])
def test_chebyshev_states_match_the_operation_order_bit_for_bit(tmp_path, name):
    path = _spiceypy_kernels(tmp_path)[name] if name.startswith("type") else shared_kernel(name)
    for start_i, end_i, dtype, t0, t1 in descriptors(path):
        ev = zn.load_spk_segment_evaluator(str(path), start_i, end_i, True, dtype)
        init, intlen, _, count, _ = raw_chebyshev_segment(path, start_i, end_i, True)
        first = init / DAY + J2000
        epochs = sample_epochs(t0, t1, 9) + [(first, 0.0), (first + count * intlen / DAY, 0.0),
                                             (t0, 0.37), (math.floor(t0) + 0.5, t0 - math.floor(t0) - 0.25)]
        for jd, jd2 in epochs:
            if not t0 <= jd + jd2 <= t1:
                continue
            pos, vel, index, s = model_chebyshev(path, start_i, end_i, dtype, True, jd, jd2)
            got_p, got_v = ev.position_and_velocity(jd, jd2)
            assert hexes(got_p + got_v) == hexes(pos + vel), (jd, jd2, index, s)
            assert hexes(ev.position(jd, jd2)) == hexes(pos)
            if jd2 == 0.0:
                assert hexes(ev.evaluate(jd)) == hexes(pos + vel)
            if (jd, jd2) == (first, 0.0):
                assert (index, s) == (0, -1.0)
            if (jd, jd2) == (first + count * intlen / DAY, 0.0):
                assert (index, s) == (count - 1, 1.0)


def test_two_part_epoch_selects_the_same_record():
    path = de421_file()
    start_i, end_i, dtype, *_ = segment_of(path, 3, 0)  # Earth-Moon barycentre
    ev = zn.load_spk_segment_evaluator(str(path), start_i, end_i, True, dtype)
    a = ev.position_and_velocity(2451545.0, 0.25)
    b = ev.position_and_velocity(2451545.25, 0.0)
    assert model_chebyshev(path, start_i, end_i, dtype, True, 2451545.0, 0.25)[2] == \
        model_chebyshev(path, start_i, end_i, dtype, True, 2451545.25, 0.0)[2]
    for x, y in zip(a[0] + a[1], b[0] + b[1]):
        assert x == pytest.approx(y, rel=1e-14, abs=1e-9)


def test_chebyshev_metadata_and_records_follow_the_file(tmp_path):
    path = _spiceypy_kernels(tmp_path)["type3"]
    (start_i, end_i, dtype, *_), = descriptors(path)
    init, intlen, rsize, count, raw = raw_chebyshev_segment(path, start_i, end_i, True)
    ev = zn.load_spk_segment_evaluator(str(path), start_i, end_i, True, dtype)
    ncoef = (rsize - 2) // 6
    assert ev.chebyshev_metadata() == (init, intlen, count, 6, ncoef)

    def file_record(k):
        rec = raw[k * rsize + 2 :]
        return tuple(tuple(rec[c * ncoef : (c + 1) * ncoef]) for c in range(6))

    assert ev.chebyshev_records(0, count) == tuple(file_record(k) for k in range(count))
    assert ev.chebyshev_records(count - 1) == (file_record(count - 1),)

    payload = zn.read_spk_chebyshev_segment_payload(str(path), start_i, end_i, True, dtype)
    assert (payload["init"], payload["intlen"], payload["record_count"], payload["component_count"],
            payload["coefficient_count"]) == (init, intlen, count, 6, ncoef)
    assert payload["coefficients"] == [tuple(tuple(reversed(r)) for r in file_record(k)) for k in range(count)]
    # The payload dict feeds ChebyshevEvaluator directly (rows highest degree first).
    flat = [c for rec in payload["coefficients"] for row in rec for c in row]
    cheb = zn.ChebyshevEvaluator(init, intlen, count, 6, ncoef, flat)
    mid = init / DAY + J2000 + 0.5 * intlen / DAY
    assert cheb.evaluate(mid)[:3] == pytest.approx(ev.position(mid), rel=1e-15)


@pytest.mark.parametrize("first, count", [(0, 257), (0, 0), (-1, 1), ("last+1", 1), ("last", 2)])
def test_bad_chebyshev_record_selection(tmp_path, first, count):
    path = spk_fixtures.write_chebyshev_kernel(tmp_path / "big.bsp", 2, records=300, degree=2)
    (start_i, end_i, dtype, *_), = descriptors(path)
    ev = zn.load_spk_segment_evaluator(str(path), start_i, end_i, True, dtype)
    first = {"last": 299, "last+1": 300}.get(first, first)
    with pytest.raises(ValueError, match=re.escape("invalid bounded Chebyshev record selection")):
        ev.chebyshev_records(first, count)
    assert len(ev.chebyshev_records(44, 256)) == 256


# ---------------------------------------------------------------------------
# Type 13


def _type13_file(tmp_path, count=10, degree=7):
    path, epochs, states = spk_fixtures.write_type13_kernel(tmp_path / f"t13_{count}_{degree}.bsp", count=count,
                                                  degree=degree)
    (start_i, end_i, dtype, t0, t1), = descriptors(path)
    return path, start_i, end_i, t0, t1, epochs, states


def test_type13_payload_reads_states_epochs_and_the_window_word(tmp_path):
    # 250 states: the segment carries a two-word epoch directory.
    path, start_i, end_i, *_, epochs, states = _type13_file(tmp_path, count=250, degree=5)
    p = zn.read_spk_type13_segment_payload(str(path), start_i, end_i, True)
    assert p["epochs_jd"] == tuple(e / DAY + J2000 for e in epochs)
    assert p["states"] == [tuple(s[j] for s in states) for j in range(6)]
    # CSPICE writes the window size less one: degree 5 is a window of 3 states.
    assert p["window_size"] == 3


def test_type13_written_with_degree_one_has_a_zero_window_word(tmp_path):
    # CSPICE's window of one state is stored as 0: a window of one state.
    path, start_i, end_i, *_ = _type13_file(tmp_path, count=10, degree=1)
    assert zn.read_spk_type13_segment_payload(str(path), start_i, end_i, True)["window_size"] == 1


def test_type13_window_word_is_read_as_cspice_writes_it(tmp_path):
    """CSPICE stores (window - 1) in the window word of a type-13 segment and
    interpolates over `window` states. The segment evaluator reads the word
    the same way: it matches the operation-order model with that window to
    the bit, and CSPICE within the rounding of the node epochs, as does a
    Type13Evaluator given the same window."""
    sp = pytest.importorskip("spiceypy")
    path, start_i, end_i, t0, t1, epochs, _ = _type13_file(tmp_path, count=10, degree=7)
    p = zn.read_spk_type13_segment_payload(str(path), start_i, end_i, True)
    window = p["window_size"]
    assert window == 4  # degree 7: stored word 3, CSPICE window 4
    ev = zn.load_spk_segment_evaluator(str(path), start_i, end_i, True, 13)
    flat = [x for row in p["states"] for x in row]
    cspice_window = zn.Type13Evaluator(p["epochs_jd"], flat, window)
    handle, ((descr, _, _),) = _cspice_segments(sp, path)
    try:
        for k in range(1, 40):
            jd = t0 + (t1 - t0) * k / 40
            # Evaluate CSPICE at the instant this Julian date names.
            ref = sp.spkpvn(handle, descr, (jd - J2000) * DAY)[1]
            state = ev.evaluate(jd)
            assert hexes(state) == hexes(model_type13(p["epochs_jd"], p["states"], window, jd))
            assert hexes(state) == hexes(cspice_window.evaluate(jd))
            other = state
            speed = math.sqrt(sum(v * v for v in ref[3:]))
            # Node times pass through Julian dates: about 2e-5 s of rounding each.
            assert max(abs(a - b) for a, b in zip(other[:3], ref[:3])) < speed * 1e-4
            assert max(abs(a / DAY - b) for a, b in zip(other[3:], ref[3:])) < speed * 1e-6
    finally:
        sp.dafcls(handle)


TYPE13_EPOCHS = [J2000 + 0.01 * k + 0.002 * math.sin(k) for k in range(10)]
TYPE13_STATES = [[1000.0 * math.cos(0.3 * k + j) + 10.0 * j for k in range(10)] for j in range(6)]


@pytest.mark.parametrize("window", [1, 2, 3, 4, 7, 10])
@pytest.mark.parametrize("where", [-0.05, 0.0, 0.013, 0.0455, TYPE13_EPOCHS[6] - J2000, 0.2])
def test_type13_interpolation_bits(window, where):
    t = J2000 + where
    expected = hexes(model_type13(TYPE13_EPOCHS, TYPE13_STATES, window, t))
    flat = [x for row in TYPE13_STATES for x in row]
    assert hexes(zn.spk_type13_record(TYPE13_EPOCHS, TYPE13_STATES, window, t)) == expected
    assert hexes(zn.LagrangeEvaluator(TYPE13_EPOCHS, flat, window).evaluate(t)) == expected


def test_type13_window_of_one_is_the_linear_hermite_form():
    t = TYPE13_EPOCHS[4] - 0.003  # first epoch >= t is state 4
    got = zn.spk_type13_record(TYPE13_EPOCHS, TYPE13_STATES, 1, t)
    dt = (t - J2000) * DAY - (TYPE13_EPOCHS[4] - J2000) * DAY
    for c in range(3):
        assert got[c] == TYPE13_STATES[c][4] + TYPE13_STATES[c + 3][4] * dt
        assert got[c + 3] == TYPE13_STATES[c + 3][4] * DAY


@pytest.mark.parametrize("t, subset", [(J2000 - 1.0, slice(0, 4)), (J2000 + 1.0, slice(6, 10))])
def test_type13_window_is_clamped_to_the_data(t, subset):
    flat = [x for row in TYPE13_STATES for x in row]
    whole = zn.Type13Evaluator(TYPE13_EPOCHS, flat, 4).evaluate(t)
    part_rows = [row[subset] for row in TYPE13_STATES]
    part = zn.Type13Evaluator(TYPE13_EPOCHS[subset], [x for r in part_rows for x in r], 4).evaluate(t)
    assert hexes(whole) == hexes(part)


def test_type13_segment_evaluator_positions_and_coverage(tmp_path):
    path, start_i, end_i, t0, t1, *_ = _type13_file(tmp_path)
    ev = zn.load_spk_segment_evaluator(str(path), start_i, end_i, True, 13)
    mid = 0.5 * (t0 + t1)
    pos, vel = ev.position_and_velocity(mid - 0.25, 0.25)
    assert hexes(ev.position(mid - 0.25, 0.25)) == hexes(pos)
    assert hexes(ev.evaluate(mid - 0.25 + 0.25)) == hexes(pos + vel)
    with pytest.raises(ValueError, match=re.escape("Chebyshev metadata requires an SPK type 2 or 3 segment")):
        ev.chebyshev_metadata()
    with pytest.raises(ValueError, match=re.escape("invalid bounded Chebyshev record selection")):
        ev.chebyshev_records(0)
    for jd in (t0 - 1e-3, t1 + 1e-3):
        with pytest.raises(ValueError, match=re.escape("SPK evaluator epoch is outside descriptor coverage")):
            ev.position(jd)


GOOD_E = [J2000, J2000 + 0.1, J2000 + 0.2]
GOOD_S = [[float(j * 3 + k) for k in range(3)] for j in range(6)]


@pytest.mark.parametrize(
    "epochs, states, window, suffix",
    [
        (GOOD_E, GOOD_S, 0, ": window must be in [1, epoch_count]"),
        (GOOD_E, GOOD_S, 4, ": window must be in [1, epoch_count]"),
        ([J2000, J2000, J2000 + 1], GOOD_S, 2, ": epochs must be finite and strictly increasing"),
        ([J2000, J2000 - 1, J2000 + 1], GOOD_S, 2, ": epochs must be finite and strictly increasing"),
        ([J2000, math.nan, J2000 + 1], GOOD_S, 2, ": epochs must be finite and strictly increasing"),
        (GOOD_E, [r[:2] + [math.inf] for r in GOOD_S], 2, ": states must be finite"),
    ],
)
def test_type13_payload_checks(epochs, states, window, suffix):
    for name, call in (
        ("spk_type13_record", lambda: zn.spk_type13_record(epochs, states, window, J2000)),
        ("Type13Evaluator", lambda: zn.Type13Evaluator(epochs, [x for r in states for x in r], window)),
    ):
        with pytest.raises(ValueError, match=f"^{re.escape(name + suffix)}$"):
            call()


def test_type13_shape_and_reader_errors():
    flat = [x for r in GOOD_S for x in r]
    with pytest.raises(ValueError, match=re.escape("Type13Evaluator: states must contain six rows per epoch")):
        zn.Type13Evaluator(GOOD_E, flat[:-1], 2)
    with pytest.raises(ValueError, match=re.escape("Type13Evaluator: window must be in [1, epoch_count]")):
        zn.Type13Evaluator([], [], 1)
    with pytest.raises(TypeError):
        zn.Type13Evaluator(GOOD_E, flat, -1)
    with pytest.raises(ValueError, match=re.escape("Type13 states must have shape (6, epoch_count)")):
        zn.spk_type13_record(GOOD_E, GOOD_S[:5], 2, J2000)
    with pytest.raises(ValueError, match=re.escape("Type13 states must have shape (6, epoch_count)")):
        zn.spk_type13_record(GOOD_E[:2], GOOD_S, 2, J2000)
    with pytest.raises(ValueError, match=re.escape("spk_type13_record: window must be in [1, epoch_count]")):
        zn.spk_type13_record(GOOD_E, GOOD_S, -3, J2000)
    with pytest.raises(RuntimeError, match=re.escape("Type13 epochs cannot be empty")):
        zn.spk_type13_record([], GOOD_S, 1, J2000)
    with pytest.raises(RuntimeError, match=re.escape("Type13 states rows must have consistent length")):
        zn.spk_type13_record(GOOD_E, GOOD_S[:5] + [[1.0]], 1, J2000)
    with pytest.raises(ValueError, match=re.escape(
            "SPK type-13 interpolation requires a finite epoch and a window in [1, state_count]")):
        zn.spk_type13_record(GOOD_E, GOOD_S, 2, math.nan)
    ev = zn.Type13Evaluator(GOOD_E, flat, 2)
    assert isinstance(ev, zn.IEvaluator) and zn.LagrangeEvaluator is zn.Type13Evaluator
    assert ev.evaluate(J2000 + 0.05) == zn.spk_type13_record(GOOD_E, GOOD_S, 2, J2000 + 0.05)
    with pytest.raises(ValueError, match=re.escape("native evaluator epoch must be finite")):
        ev.evaluate(math.inf)


# ---------------------------------------------------------------------------
# Bad SPK payloads and lookups


def _spk_bad_cases():
    """(id, builder(tmp_path) -> (path, start_i, end_i, data_type), function, error, message)"""

    def t2(p):
        path = spk_fixtures.write_chebyshev_kernel(p / "t2.bsp", 2, records=3, degree=4)
        (s, e, dt, *_), = descriptors(path)
        return path, s, e, dt

    def t13(p):
        path, s, e, *_ = _type13_file(p)
        return path, s, e, 13

    def summary(builder, **kw):
        def build(p):
            path, s, e, dt = builder(p)
            out = spk_fixtures.patch_summary(path, p / "patched.bsp", 0, **kw)
            ints = kw.get("ints")
            return (out, ints[4], ints[5], ints[3]) if ints else (out, s, e, dt)
        return build

    def word(builder, offset_from_end, value):
        def build(p):
            path, s, e, dt = builder(p)
            return spk_fixtures.patch_word(path, p / "patched.bsp", e - offset_from_end, value), s, e, dt
        return build

    def call(builder, **override):
        def build(p):
            path, s, e, dt = builder(p)
            return path, override.get("s", s), override.get("e", e), override.get("dt", dt)
        return build

    def t13_at_word_zero(p):
        # A consistent trailer (window word 1, N = 10) at words 70 and 71, inside
        # the unused tail of the file record: end_i - start_i = 71 holds with
        # start_i = 0, which addresses no word.
        path, *_ = t13(p)
        spk_fixtures.patch_word(path, p / "w0.bsp", 70, 1.0)
        return spk_fixtures.patch_word(p / "w0.bsp", p / "w0.bsp", 71, 10.0), 0, 71, 13

    load, payload13, payload = "load", "type13", "cheb"
    return [
        ("no matching summary", call(t2, s=7), load, ValueError,
         "SPK segment payload has no matching descriptor coverage"),
        ("descriptor runs past end of file", summary(t2, ints=(399, 3, 1, 2, 385, 99999)), load, RuntimeError,
         "failed to read SPK segment metadata"),
        ("end_i below 4", call(t2, e=2), payload, RuntimeError, "failed to seek SPK segment metadata"),
        ("start_i of 0", call(t2, s=0), payload, RuntimeError, "failed to seek SPK coefficient payload"),
        ("NaN coverage", summary(t2, doubles=(math.nan, 0.0)), load, ValueError, "SPK descriptor coverage is invalid"),
        ("reversed coverage", summary(t2, doubles=(10.0, -10.0)), load, ValueError,
         "SPK descriptor coverage is invalid"),
        ("unsupported type", summary(t2, ints=(399, 3, 1, 5, 385, 464)), load, RuntimeError,
         "only SPK type 2 and type 3 payloads are supported"),
        ("type 13 to the Chebyshev reader", call(t13, dt=13), payload, RuntimeError,
         "only SPK type 2 and type 3 payloads are supported"),
        ("RSIZE = 2", word(t2, 1, 2.0), payload, RuntimeError, "invalid SPK record sizing in segment payload"),
        ("RSIZE NaN", word(t2, 1, math.nan), payload, RuntimeError, "invalid SPK record sizing in segment payload"),
        ("N = 0", word(t2, 0, 0.0), payload, RuntimeError, "invalid SPK record sizing in segment payload"),
        ("N = 1e300", word(t2, 0, 1e300), payload, RuntimeError, "invalid SPK record sizing in segment payload"),
        ("records overrun the directory", word(t2, 0, 4.0), payload, RuntimeError,
         "invalid SPK record sizing in segment payload"),
        ("RSIZE = 4 for three components", word(t2, 1, 4.0), payload, RuntimeError,
         "invalid SPK coefficient count in segment payload"),
        ("INTLEN = 0", word(t2, 2, 0.0), load, ValueError,
         "SpkSegmentEvaluator: init and interval must be finite with interval > 0"),
        ("NaN coefficient", lambda p: (lambda a: (spk_fixtures.patch_word(a[0], p / "c.bsp", a[1] + 3, math.nan), *a[1:]))(t2(p)),
         load, ValueError, "SpkSegmentEvaluator: coefficients must be finite"),
        ("type-13 trailer past end of file", summary(t13, ints=(-77, 399, 1, 13, 385, 99999)), payload13,
         RuntimeError, "failed to read SPK type 13 trailer"),
        ("type-13 end_i of 1", call(t13, e=1), payload13, RuntimeError, "failed to seek SPK type 13 trailer"),
        ("type-13 window word -1", word(t13, 1, -1.0), payload13, RuntimeError, "invalid SPK type 13 payload sizing"),
        ("type-13 N negative", word(t13, 0, -10.0), payload13, RuntimeError, "invalid SPK type 13 payload sizing"),
        ("type-13 length formula broken", word(t13, 0, 11.0), payload13, RuntimeError,
         "SPK type 13 payload length does not match descriptor bounds"),
        ("type-13 start_i of 0", t13_at_word_zero, payload13, RuntimeError, "failed to seek SPK type 13 payload"),
        ("type-13 window above N", word(t13, 1, 10.0), load, ValueError,
         "SpkSegmentEvaluator: window must be in [1, epoch_count]"),
    ]


SPK_BAD = _spk_bad_cases()


@pytest.mark.parametrize("build, function, error, message", [c[1:] for c in SPK_BAD], ids=[c[0] for c in SPK_BAD])
def test_bad_spk_payloads(tmp_path, build, function, error, message):
    path, start_i, end_i, dtype = build(tmp_path)
    calls = {
        "load": lambda: zn.load_spk_segment_evaluator(str(path), start_i, end_i, True, dtype),
        "cheb": lambda: zn.read_spk_chebyshev_segment_payload(str(path), start_i, end_i, True, dtype),
        "type13": lambda: zn.read_spk_type13_segment_payload(str(path), start_i, end_i, True),
    }
    with pytest.raises(error, match=f"^{re.escape(message)}$"):
        calls[function]()
    named = any((s, e, t) == (start_i, end_i, 13) for s, e, t, *_ in descriptors(path))
    if function == "type13" and error is RuntimeError and named:
        with pytest.raises(error, match=f"^{re.escape(message)}$"):
            zn.load_spk_segment_evaluator(str(path), start_i, end_i, True, 13)


def test_epochs_outside_coverage_or_records(tmp_path):
    path = spk_fixtures.write_chebyshev_kernel(tmp_path / "t2.bsp", 2, records=3, degree=4)
    (start_i, end_i, dtype, t0, t1), = descriptors(path)
    # Coverage one record longer than the records: the tail is in coverage but past the payload.
    wide = spk_fixtures.patch_summary(path, tmp_path / "wide.bsp", 0, doubles=((t0 - J2000) * DAY, (t1 - J2000) * DAY + 8 * DAY))
    ev = zn.load_spk_segment_evaluator(str(wide), start_i, end_i, True, dtype)
    with pytest.raises(ValueError, match=re.escape("SPK evaluator record index is outside descriptor payload")):
        ev.position_and_velocity(t1 + 5.0)
    assert len(ev.position(t1, 0.0)) == 3  # the very end of the last record is still served
    for jd, jd2 in ((t0 - 1e-6, 0.0), (t0, -1e-6), (t1 + 8.1, 0.0), (math.nan, 0.0), (t0, math.inf)):
        with pytest.raises(ValueError, match=re.escape("SPK evaluator epoch is outside descriptor coverage")):
            ev.position_and_velocity(jd, jd2)
        with pytest.raises(ValueError, match=re.escape("SPK evaluator epoch is outside descriptor coverage")):
            ev.position(jd, jd2)


def test_files_are_closed_on_every_path(tmp_path):
    fd_dir = Path("/proc/self/fd")
    if not fd_dir.exists():
        pytest.skip("no /proc/self/fd on this platform")
    bad_daf, spk_bad = [], []
    for i, case in enumerate(DAF_BAD):
        (tmp_path / f"d{i}").mkdir()
        bad_daf.append(case[1](tmp_path / f"d{i}"))
    for i, case in enumerate(SPK_BAD):
        (tmp_path / f"s{i}").mkdir()
        spk_bad.append(case[1](tmp_path / f"s{i}"))
    good = spk_fixtures.write_chebyshev_kernel(tmp_path / "good.bsp", 3, records=2, degree=3)
    (gs, ge, gt, *_), = descriptors(good)
    before = sorted(os.listdir(fd_dir))
    for _ in range(3):
        for path in bad_daf:
            with pytest.raises(RuntimeError):
                zn.read_daf_catalog(str(path))
        for path, s, e, dt in spk_bad:
            for fn in (lambda: zn.load_spk_segment_evaluator(str(path), s, e, True, dt),
                       lambda: zn.read_spk_chebyshev_segment_payload(str(path), s, e, True, dt),
                       lambda: zn.read_spk_type13_segment_payload(str(path), s, e, True)):
                try:
                    fn()
                except (RuntimeError, ValueError):
                    pass
        zn.load_spk_segment_evaluator(str(good), gs, ge, True, gt)
        zn.read_spk_chebyshev_segment_payload(str(good), gs, ge, True, gt)
    assert sorted(os.listdir(fd_dir)) == before


def test_concurrent_evaluation_gives_the_serial_results():
    from concurrent.futures import ThreadPoolExecutor

    path = de421_file()
    start_i, end_i, dtype, t0, t1 = segment_of(path, 301, 3)
    ev = zn.load_spk_segment_evaluator(str(path), start_i, end_i, True, dtype)
    epochs = [e for e in sample_epochs(t0, t1, 400)]
    serial = [ev.position_and_velocity(jd, jd2) for jd, jd2 in epochs]

    def work(k):
        return [ev.position_and_velocity(jd, jd2) for jd, jd2 in epochs[k::4]]

    with ThreadPoolExecutor(4) as pool:
        parts = list(pool.map(work, range(4)))
    for k in range(4):
        assert parts[k] == serial[k::4]


def test_segment_evaluator_class_shape():
    assert issubclass(zn.SpkSegmentEvaluator, zn.IEvaluator)
    with pytest.raises(TypeError):
        zn.SpkSegmentEvaluator()


# ============================================================================
# SPK and PCK kernel handles
# ============================================================================

CLOSED_SPK = "native SPK kernel handle is closed"
CLOSED_PCK = "native PCK kernel handle is closed"
SPK_LAYOUT = "native SPK handle requires a DAF/SPK ND=2 NI=6 kernel"
PCK_LAYOUT = "PCK catalog requires a DAF/PCK ND=2 NI=5 kernel"
SPEC_MESSAGE = "segment spec must be a 3-tuple of (start_i, end_i, data_type)"
REQUEST_MESSAGE = (
    "segment request must be a 4-tuple of (start_i, end_i, data_type, jd) or "
    "5-tuple of (start_i, end_i, data_type, jd, jd2)"
)
ENV = "ZERIN_NATIVE_SEGMENT_CACHE_MAX"
U64_MAX = 2**64 - 1


@pytest.fixture(scope="module")
def fixtures(tmp_path_factory):
    return handle_fixtures.write_all(tmp_path_factory.mktemp("handle_kernels"))


@pytest.fixture(scope="module")
def de421_segments(de421_path):
    """DE421 summaries as {(target, center): (start_i, end_i, data_type, start_jd, end_jd)}."""
    catalog = zn.read_daf_catalog(str(de421_path))
    out = {}
    for summary in catalog["summaries"]:
        start_et, end_et, target, center, _frame, data_type, start_i, end_i = summary["descriptor"]
        out[(target, center)] = (start_i, end_i, data_type, start_et / DAY + J2000, end_et / DAY + J2000)
    return out


@pytest.fixture
def open_spk(monkeypatch):
    """open_spk_kernel with the cache limit variable set (None: unset); handles are closed afterwards."""
    opened = []

    def _open(path, limit=None):
        if limit is None:
            monkeypatch.delenv(ENV, raising=False)
        else:
            monkeypatch.setenv(ENV, limit)
        handle = zn.open_spk_kernel(str(path))
        opened.append(handle)
        return handle

    yield _open
    for handle in opened:
        handle.close()


def spec_of(segments, pair):
    return segments[pair][:3]


# ---------------------------------------------------------------------------
# SPK handle: opening and the cache limit


@pytest.mark.parametrize(
    ("value", "limit"),
    [
        (None, 16), ("", 16), ("4", 4), ("0", 0), ("abc", 16), ("12abc", 16), ("5 ", 16),
        (" 7", 7), ("+3", 3), ("0x10", 16), ("-", 16), ("-1", U64_MAX), ("-2", U64_MAX - 1),
        ("18446744073709551615", U64_MAX), ("99999999999999999999999", U64_MAX),
    ],
)
def test_cache_limit_follows_environment(open_spk, de421_path, de421_segments, value, limit):
    handle = open_spk(de421_path, value)
    assert handle.segment_cache_limit() == limit
    # A huge limit must not be used to size anything: loading still works.
    handle.load_segment_evaluator(*spec_of(de421_segments, (1, 0)))
    assert handle.segment_cache_size() == min(limit, 1)


def test_limit_zero_caches_nothing(open_spk, de421_path, de421_segments):
    handle = open_spk(de421_path, "0")
    spec = spec_of(de421_segments, (3, 0))
    first = handle.load_segment_evaluator(*spec)
    second = handle.load_segment_evaluator(*spec)
    for pair in list(de421_segments)[:5]:
        handle.segment_position(*spec_of(de421_segments, pair), 2451545.0)
    assert handle.segment_cache_size() == 0
    assert first is not second
    assert first.position(2451545.0) == second.position(2451545.0)


def test_lru_evicts_least_recently_used(open_spk, de421_path, de421_segments):
    handle = open_spk(de421_path, "2")
    a, b, c = (spec_of(de421_segments, pair) for pair in [(1, 0), (2, 0), (3, 0)])
    ev_a = handle.load_segment_evaluator(*a)
    ev_b = handle.load_segment_evaluator(*b)
    assert handle.load_segment_evaluator(*a) is ev_a
    assert handle.segment_cache_size() == 2
    handle.load_segment_evaluator(*c)  # evicts B: A was used after it
    assert handle.segment_cache_size() == 2
    assert handle.load_segment_evaluator(*a) is ev_a  # A stayed (and is now the newest)
    reloaded_b = handle.load_segment_evaluator(*b)  # rebuilt, evicting C
    assert reloaded_b is not ev_b
    assert handle.segment_cache_size() == 2
    # An evicted evaluator still belongs to its holder and still evaluates.
    assert ev_b.position(2451545.0) == reloaded_b.position(2451545.0)


@pytest.mark.parametrize(
    ("kernel", "exception", "message"),
    [
        ("missing", RuntimeError, "unable to open DAF file"),
        ("moon_pa_de421_1900-2050.bpc", RuntimeError, SPK_LAYOUT),
        ("naif0012.tls", RuntimeError, "file is not a recognized DAF kernel"),
        ("pck_as_spk_id", RuntimeError, SPK_LAYOUT),
    ],
)
def test_open_spk_kernel_rejects(tmp_path, kernel, exception, message):
    if kernel == "missing":
        path = tmp_path / "absent.bsp"
    elif kernel == "pck_as_spk_id":  # "DAF/SPK" ID word over an NI = 5 layout
        path = handle_fixtures.patch_id_word(shared_data_file("kernels", "moon_pa_de421_1900-2050.bpc"), tmp_path / "x.bsp", b"DAF/SPK")
    else:
        path = shared_data_file("kernels", kernel)
    with pytest.raises(exception, match=re.escape(message)):
        zn.open_spk_kernel(str(path))


def test_handle_class_has_no_constructor():
    with pytest.raises(TypeError):
        zn.NativeSpkKernelHandle()
    with pytest.raises(TypeError):
        zn.NativePckKernelHandle()


def test_catalog_matches_read_daf_catalog(open_spk, de421_path):
    handle = open_spk(de421_path)
    assert handle.catalog() == zn.read_daf_catalog(str(de421_path))


# ---------------------------------------------------------------------------
# SPK handle: positions against the one-off loader and the oracles


def _epochs(start_jd, end_jd, count, seed):
    rng = random.Random(seed)
    inner = [start_jd + (end_jd - start_jd) * rng.random() for _ in range(count)]
    return [start_jd, end_jd, *inner]


def test_de421_positions_bit_identical_to_loader(open_spk, de421_path, de421_segments):
    """Rows kept in file order by the handle give the same bits as the loader's reversed rows."""
    handle = open_spk(de421_path)
    for pair, (start_i, end_i, data_type, start_jd, end_jd) in de421_segments.items():
        reference = zn.load_spk_segment_evaluator(str(de421_path), start_i, end_i, True, data_type)
        spec = (start_i, end_i, data_type)
        epochs = _epochs(start_jd, end_jd, 6, hash(pair) & 0xFFFF)
        for jd in epochs:
            expected_pos = reference.position(jd)
            expected_pv = reference.position_and_velocity(jd)
            assert hexes(handle.segment_position(*spec, jd)) == hexes(expected_pos)
            pv = handle.segment_position_and_velocity(*spec, jd)
            assert [hexes(v) for v in pv] == [hexes(v) for v in expected_pv]
        batch_pv = handle.batch_segment_position_and_velocity([spec, spec], epochs[2], 0.0)
        expected = reference.position_and_velocity(epochs[2])
        assert [[hexes(v) for v in item] for item in batch_pv] == [[hexes(v) for v in expected]] * 2
        requests = [(*spec, jd) for jd in epochs]
        assert [hexes(p) for p in handle.batch_segment_position_requests(requests)] == [
            hexes(reference.position(jd)) for jd in epochs
        ]


def test_de421_positions_match_cspice_and_jplephem(open_spk, de421_path, de421_segments):
    """jplephem uses the same record offset from INIT and agrees to the last bits. CSPICE
    normalises time about each record's midpoint: the offset from INIT (about 3.2e9 s in
    DE421) is quantised to 4.8e-7 s, so positions agree to speed x 1e-6 s."""
    jplephem_spk = pytest.importorskip("jplephem.spk")
    kernel = jplephem_spk.SPK.open(str(de421_path))
    spiceypy.furnsh(str(de421_path))
    handle = open_spk(de421_path)
    try:
        for (target, center), (start_i, end_i, data_type, start_jd, end_jd) in de421_segments.items():
            for jd in _epochs(start_jd + 1.0, end_jd - 1.0, 20, target):
                pos, vel = handle.segment_position_and_velocity(start_i, end_i, data_type, jd)
                state, _ = spiceypy.spkgeo(target, (jd - J2000) * DAY, "J2000", center)
                speed = float(np.linalg.norm(state[3:]))  # km/s
                assert np.max(np.abs(np.subtract(pos, state[:3]))) <= speed * 1e-6
                assert np.max(np.abs(np.divide(vel, DAY) - state[3:])) <= speed * 1e-11
                jpl_pos = kernel[center, target].compute(jd)
                assert pos == pytest.approx(list(jpl_pos), rel=1e-15, abs=1e-12)
    finally:
        spiceypy.unload(str(de421_path))
        kernel.close()


@pytest.mark.parametrize("byte_order", ["de405s_littleendian.bsp", "de405s_bigendian.bsp"])
def test_both_byte_orders_give_the_loader_bits(open_spk, byte_order):
    path = shared_data_file("kernels", byte_order)
    handle = open_spk(path)
    catalog = handle.catalog()
    for summary in catalog["summaries"]:
        start_et, end_et, _t, _c, _f, data_type, start_i, end_i = summary["descriptor"]
        jd = (0.5 * (start_et + end_et)) / DAY + J2000
        reference = zn.load_spk_segment_evaluator(str(path), start_i, end_i, catalog["little_endian"], data_type)
        got = handle.segment_position_and_velocity(start_i, end_i, data_type, jd)
        assert [hexes(v) for v in got] == [hexes(v) for v in reference.position_and_velocity(jd)]


def test_type13_segment_through_handle(open_spk, fixtures):
    path = fixtures["type13"]
    handle = open_spk(path)
    (summary,) = handle.catalog()["summaries"]
    start_et, end_et, _target, _center, _frame, data_type, start_i, end_i = summary["descriptor"]
    assert data_type == 13
    reference = zn.load_spk_segment_evaluator(str(path), start_i, end_i, True, 13)
    for jd in np.linspace(start_et, end_et, 9) / DAY + J2000:
        pos, vel = handle.segment_position_and_velocity(start_i, end_i, 13, jd)
        assert [hexes(pos), hexes(vel)] == [hexes(v) for v in reference.position_and_velocity(jd)]
    # At a node the Hermite form returns the stored state (velocity in km/day).
    _, states = handle_fixtures.type13_samples()
    pos, vel = handle.segment_position_and_velocity(start_i, end_i, 13, J2000)
    assert pos == pytest.approx(states[0, :3], abs=1e-9)
    assert vel == pytest.approx(states[0, 3:] * DAY, rel=1e-12)


def test_split_epoch_and_four_item_requests(open_spk, de421_path, de421_segments):
    handle = open_spk(de421_path)
    spec = spec_of(de421_segments, (301, 3))
    four = handle.batch_segment_position_requests([(*spec, 2451545.25)])
    five = handle.batch_segment_position_requests([(*spec, 2451545.25, 0.0)])
    assert hexes(four[0]) == hexes(five[0]) == hexes(handle.segment_position(*spec, 2451545.25))
    split = handle.segment_position_and_velocity(*spec, 2451545.0, 0.25)
    whole = handle.segment_position_and_velocity(*spec, 2451545.25)
    for a, b in zip(split, whole):
        assert a == pytest.approx(b, rel=1e-14, abs=1e-9)
    assert handle.batch_segment_position_requests([]) == []
    assert handle.batch_segment_position_and_velocity(iter([]), 2451545.0) == []
    # Any iterable of sequences is accepted, with items of any int or float kind.
    assert handle.batch_segment_position_requests(iter([[*spec, 2451545.25]])) == four
    numpy_request = (*np.array(spec, dtype=np.int64), np.float64(2451545.0), np.float32(0.25))
    assert handle.batch_segment_position_requests([numpy_request])[0] == handle.segment_position(*spec, 2451545.0, 0.25)


# ---------------------------------------------------------------------------
# SPK handle: conversion of specs and requests, batch failures


@pytest.mark.parametrize(
    ("method", "items", "exception", "message"),
    [
        ("requests", [(1, 2, 2)], RuntimeError, REQUEST_MESSAGE),
        ("requests", [(1, 2, 2, 2451545.0, 0.0, 0.0)], RuntimeError, REQUEST_MESSAGE),
        ("specs", [(1, 2)], RuntimeError, SPEC_MESSAGE),
        ("specs", [(1, 2, 3, 4)], RuntimeError, SPEC_MESSAGE),
        ("specs", [5], TypeError, None),
        ("requests", [None], TypeError, None),
        ("specs", [(1.5, 2, 2)], (TypeError, RuntimeError), None),
        ("requests", [(1, 2, 2, "x")], (TypeError, RuntimeError), None),
        ("specs", [(2**31, 2, 2)], (TypeError, RuntimeError), None),
    ],
)
def test_batch_input_is_converted_before_any_evaluation(open_spk, de421_path, de421_segments, method, items, exception, message):
    handle = open_spk(de421_path)
    good = spec_of(de421_segments, (1, 0))
    match = re.escape(message) if message else None
    with pytest.raises(exception, match=match):
        if method == "requests":
            handle.batch_segment_position_requests([(*good, 2451545.0), *items])
        else:
            handle.batch_segment_position_and_velocity([good, *items], 2451545.0)
    assert handle.segment_cache_size() == 0  # the valid first item was never evaluated


def test_batch_failure_keeps_earlier_evaluators_cached(open_spk, de421_path, de421_segments):
    handle = open_spk(de421_path)
    a, b = spec_of(de421_segments, (1, 0)), spec_of(de421_segments, (2, 0))
    with pytest.raises(ValueError, match=re.escape("SPK evaluator epoch is outside descriptor coverage")):
        handle.batch_segment_position_requests([(*a, 2451545.0), (*b, 1e9)])
    assert handle.segment_cache_size() == 2
    with pytest.raises(ValueError, match=re.escape("SPK segment payload has no matching descriptor coverage")):
        handle.batch_segment_position_and_velocity([a, (a[0] + 1, a[1], a[2])], 2451545.0)
    assert handle.segment_cache_size() == 2


def test_unsupported_data_type_fails_in_the_reader(open_spk, fixtures, tmp_path):
    path = handle_fixtures.patch_first_summary_int(shutil.copy(fixtures["type13"], tmp_path / "type5.bsp"), "spk", "data_type", 5)
    handle = open_spk(path)
    start_i, end_i = handle.catalog()["summaries"][0]["descriptor"][6:8]
    with pytest.raises(RuntimeError, match=re.escape("only SPK type 2 and type 3 payloads are supported")):
        handle.segment_position(start_i, end_i, 5, J2000)
    assert handle.segment_cache_size() == 0


def test_nonmatching_data_type_is_a_distinct_key(open_spk, de421_path, de421_segments):
    handle = open_spk(de421_path)
    start_i, end_i, _ = spec_of(de421_segments, (1, 0))
    with pytest.raises(ValueError, match=re.escape("SPK segment payload has no matching descriptor coverage")):
        handle.load_segment_evaluator(start_i, end_i, 3)
    assert handle.segment_cache_size() == 0


# ---------------------------------------------------------------------------
# SPK handle: closing


def test_close_semantics(open_spk, de421_path, de421_segments):
    handle = open_spk(de421_path)
    spec = spec_of(de421_segments, (399, 3))
    evaluator = handle.load_segment_evaluator(*spec)
    before = evaluator.position(2451600.0)
    catalog = handle.catalog()
    handle.close()
    handle.close()  # a second close does nothing
    for call in (
        lambda: handle.segment_position(*spec, 2451600.0),
        lambda: handle.segment_position_and_velocity(*spec, 2451600.0),
        lambda: handle.load_segment_evaluator(*spec),
        lambda: handle.batch_segment_position_requests([(*spec, 2451600.0)]),
        lambda: handle.batch_segment_position_and_velocity([spec], 2451600.0),
    ):
        with pytest.raises(RuntimeError, match=re.escape(CLOSED_SPK)):
            call()
    assert handle.segment_cache_size() == 0
    assert handle.segment_cache_limit() == 16
    assert handle.catalog() == catalog
    assert evaluator.position(2451600.0) == before
    assert evaluator.evaluate(2451600.0)[:3] == before
    # Conversion errors still come first on a closed handle.
    with pytest.raises(RuntimeError, match=re.escape(REQUEST_MESSAGE)):
        handle.batch_segment_position_requests([spec])


def test_threads_hammering_one_handle_while_it_closes(open_spk, de421_path, de421_segments):
    """Eight threads mix hits, misses and batches on a two-entry cache while
    another thread closes the handle: every call returns the loader's value
    or raises the closed-handle error, and every thread finishes."""
    handle = open_spk(de421_path, "2")
    pairs = sorted(de421_segments)
    rng = random.Random(421)
    epochs = {}
    expected_pos = {}
    expected_pv = {}
    for pair in pairs:
        start_i, end_i, data_type, start_jd, end_jd = de421_segments[pair]
        reference = zn.load_spk_segment_evaluator(str(de421_path), start_i, end_i, True, data_type)
        epochs[pair] = [start_jd + (end_jd - start_jd) * rng.random() for _ in range(4)]
        for jd in epochs[pair]:
            expected_pos[pair, jd] = reference.position(jd)
            expected_pv[pair, jd] = reference.position_and_velocity(jd)

    successes = 0
    closed_seen = 0
    progress = threading.Lock()
    enough = threading.Event()
    failures = []

    def worker(seed):
        nonlocal successes, closed_seen
        local = random.Random(seed)
        closed_here = 0
        for _ in range(4000):
            pair = local.choice(pairs)
            spec = de421_segments[pair][:3]
            jd = local.choice(epochs[pair])
            kind = local.randrange(5)
            try:
                if kind == 0:
                    ok = handle.segment_position(*spec, jd) == expected_pos[pair, jd]
                elif kind == 1:
                    ok = handle.segment_position_and_velocity(*spec, jd) == expected_pv[pair, jd]
                elif kind == 2:
                    batch = [(p, local.choice(epochs[p])) for p in local.choices(pairs, k=6)]
                    got = handle.batch_segment_position_requests([(*de421_segments[p][:3], t) for p, t in batch])
                    ok = got == [expected_pos[p, t] for p, t in batch]
                elif kind == 3:
                    ok = handle.load_segment_evaluator(*spec).position(jd) == expected_pos[pair, jd]
                else:
                    ok = 0 <= handle.segment_cache_size() <= 2
                if not ok:
                    failures.append(("wrong value", pair, jd, kind))
                    return
                with progress:
                    successes += 1
                    if successes >= 800:
                        enough.set()
            except RuntimeError as error:
                if str(error) != CLOSED_SPK:
                    failures.append(("unexpected error", repr(error)))
                    return
                closed_here += 1
                with progress:
                    closed_seen += 1
                if closed_here >= 25:
                    return
            except Exception as error:  # noqa: BLE001 - any other failure is the finding
                failures.append(("unexpected exception", repr(error)))
                return

    def closer():
        enough.wait(timeout=60)
        handle.close()

    threads = [threading.Thread(target=worker, args=(seed,)) for seed in range(8)]
    threads.append(threading.Thread(target=closer))
    for t in threads:
        t.start()
    for t in threads:
        t.join(timeout=120)
    assert not any(t.is_alive() for t in threads), "a thread is stuck (deadlock)"
    assert failures == []
    assert successes >= 800
    assert closed_seen > 0
    assert handle.segment_cache_size() == 0


# ---------------------------------------------------------------------------
# PCK handle: the DE421 lunar principal-axes kernel against CSPICE

MOON_PA_CLASS = 31006


@pytest.fixture(scope="module")
def moon_pck():
    bpc = shared_data_file("kernels", "moon_pa_de421_1900-2050.bpc")
    tf = shared_data_file("kernels", "moon_080317.tf")
    spiceypy.furnsh(str(bpc))
    spiceypy.furnsh(str(tf))
    handle = zn.open_pck_kernel(str(bpc))
    yield handle, bpc
    handle.close()
    spiceypy.unload(str(tf))
    spiceypy.unload(str(bpc))


def _moon_epochs(handle, count):
    start, end = handle.coverage(MOON_PA_CLASS)
    rng = random.Random(31006)
    return [start + 1.0 + (end - start - 2.0) * rng.random() for _ in range(count)]


def test_moon_rotation_matches_cspice_pxform(moon_pck):
    """Within 1e-12 per element of CSPICE at the epoch that the record offset
    (jd - J2000) * 86400 - INIT represents. That offset reaches 4.8e9 s here, so it
    is quantised to 9.5e-7 s; at the nominal epoch the Moon's 2.7e-6 rad/s spin
    adds up to 2.6e-12."""
    handle, bpc = moon_pck
    init = struct.unpack("<d", Path(bpc).read_bytes()[(221284 - 4) * 8:(221284 - 3) * 8])[0]
    worst_offset = worst_nominal = 0.0
    for jd in _moon_epochs(handle, 300):
        ours = np.array(handle.rotation_matrix(jd, MOON_PA_CLASS))
        et = (jd - J2000) * DAY
        offset_epoch = init + (et - init)  # exact: both terms are multiples of ulp(et - init)
        worst_offset = max(worst_offset, float(np.max(np.abs(ours - spiceypy.pxform("J2000", "MOON_PA_DE421", offset_epoch)))))
        worst_nominal = max(worst_nominal, float(np.max(np.abs(ours - spiceypy.pxform("J2000", "MOON_PA_DE421", et)))))
    assert worst_offset < 1e-12
    assert worst_nominal < 3e-12


def test_moon_euler_angles_match_cspice(moon_pck):
    """CSPICE's matrix decomposed as R3(w) R1(delta) R3(phi) gives the stored angles (w modulo 2 pi)."""
    handle, _ = moon_pck
    for jd in _moon_epochs(handle, 50):
        phi, delta, w = handle.euler_angles(jd, MOON_PA_CLASS)
        matrix = spiceypy.pxform("J2000", "MOON_PA_DE421", (jd - J2000) * DAY)
        cw, cdelta, cphi = spiceypy.m2eul(matrix, 3, 1, 3)
        assert delta == pytest.approx(cdelta, abs=1e-12)
        for ours, theirs in [(phi, cphi), (w, cw)]:
            assert math.remainder(ours - theirs, 2 * math.pi) == pytest.approx(0.0, abs=1e-11)


def test_moon_coverage_catalog_and_cache(moon_pck):
    handle, bpc = moon_pck
    window = spiceypy.pckcov(str(bpc), MOON_PA_CLASS, spiceypy.cell_double(10))
    start_et, end_et = spiceypy.wnfetd(window, 0)
    assert handle.coverage(MOON_PA_CLASS) == (start_et / DAY + J2000, end_et / DAY + J2000)
    catalog = handle.catalog()
    assert set(catalog) == {"locidw", "locfmt", "nd", "ni", "little_endian", "summaries"}
    assert (catalog["locidw"], catalog["nd"], catalog["ni"]) == ("DAF/PCK", 2, 5)
    (summary,) = catalog["summaries"]
    descriptor = summary["descriptor"]
    assert [type(v) for v in descriptor] == [float] * 2 + [int] * 5
    assert descriptor[:5] == (start_et, end_et, MOON_PA_CLASS, 1, 2)
    assert isinstance(summary["name"], bytes)


# ---------------------------------------------------------------------------
# PCK handle: fixtures written with CSPICE


def _reference_rotation(phi, delta, w):
    """The element-by-element product R3(w) R1(delta) R3(phi), in the native operation order."""
    cp, sp, cd, sd, cw, sw = math.cos(phi), math.sin(phi), math.cos(delta), math.sin(delta), math.cos(w), math.sin(w)
    return (
        (cp * cw - sp * cd * sw, sp * cw + cp * cd * sw, sd * sw),
        (-cp * sw - sp * cd * cw, cp * cd * cw - sp * sw, sd * cw),
        (sp * sd, -cp * sd, cd),
    )


def test_overlap_later_segment_wins(fixtures):
    handle = zn.open_pck_kernel(str(fixtures["overlap"]))
    early, late = handle_fixtures.OVERLAP
    for day, segment in [(1.5, early), (4.0, late), (6.25, late), (8.0, late), (11.0, late), (3.999, early)]:
        jd = J2000 + day
        angles = handle.euler_angles(jd, handle_fixtures.CLASS_ID)
        assert angles == pytest.approx(segment.angles((jd - J2000) * DAY), abs=1e-14)
        matrix = handle.rotation_matrix(jd, handle_fixtures.CLASS_ID)
        assert [hexes(row) for row in matrix] == [hexes(row) for row in _reference_rotation(*angles)]
    assert handle.segment_cache_size() == 2
    assert handle.coverage(handle_fixtures.CLASS_ID) == (J2000, J2000 + 12.0)


def test_gap_and_absent_class(fixtures):
    handle = zn.open_pck_kernel(str(fixtures["gap"]))
    assert handle.coverage(handle_fixtures.CLASS_ID) == (J2000, J2000 + 6.0)
    assert handle.coverage(handle_fixtures.OTHER_CLASS_ID) == (J2000 - 3.0, J2000 - 2.0)
    with pytest.raises(IndexError, match=re.escape("PCK epoch is outside descriptor coverage")):
        handle.euler_angles(J2000 + 3.0, handle_fixtures.CLASS_ID)
    with pytest.raises(IndexError, match=re.escape("PCK epoch is outside descriptor coverage")):
        handle.rotation_matrix(J2000 - 2.5, handle_fixtures.CLASS_ID)  # covered by the other class only
    with pytest.raises(ValueError, match=re.escape("PCK frame class ID is not present in the kernel")):
        handle.coverage(12345)
    with pytest.raises(IndexError, match=re.escape("PCK epoch is outside descriptor coverage")):
        handle.euler_angles(J2000 + 1.0, 12345)
    # Both ends of a segment are inside; the exact end uses the last record at s = 1.
    first = handle_fixtures.GAP[0]
    assert handle.euler_angles(J2000 + 2.0, handle_fixtures.CLASS_ID) == pytest.approx(first.angles(2.0 * DAY), abs=1e-14)
    assert handle.euler_angles(J2000, handle_fixtures.CLASS_ID) == pytest.approx(first.angles(0.0), abs=1e-14)
    assert handle.segment_cache_size() == 1


def test_quarter_turn_and_zero_angles(fixtures):
    handle = zn.open_pck_kernel(str(fixtures["quarter_turn"]))
    phi, delta, w = handle.euler_angles(J2000 + 0.5, handle_fixtures.CLASS_ID)
    assert (phi, delta, w) == (math.pi / 2, 0.0, 0.0)
    matrix = handle.rotation_matrix(J2000 + 0.5, handle_fixtures.CLASS_ID)
    assert np.array(matrix) == pytest.approx(np.array([[0, 1, 0], [-1, 0, 0], [0, 0, 1]]), abs=1e-16)
    assert handle.euler_angles(J2000 + 0.5, handle_fixtures.OTHER_CLASS_ID) == (0.0, 0.0, 0.0)
    assert handle.rotation_matrix(J2000 + 0.5, handle_fixtures.OTHER_CLASS_ID) == ((1.0, 0.0, 0.0), (0.0, 1.0, 0.0), (0.0, 0.0, 1.0))


@pytest.mark.parametrize(
    ("kernel", "message"),
    [
        ("wrong_type", "only PCK type 2 segments are supported"),
        ("wrong_frame", "PCK segment inertial frame must be J2000 (frame 1)"),
        ("spk", PCK_LAYOUT),
        ("eop_high_prec", "PCK segment inertial frame must be J2000 (frame 1)"),
        ("missing", "unable to open DAF file"),
    ],
)
def test_open_pck_kernel_rejects(fixtures, de421_path, tmp_path, kernel, message):
    if kernel == "spk":
        path = de421_path
    elif kernel == "eop_high_prec":
        # NAIF's Earth orientation kernel is given relative to the ecliptic frame 17.
        path = pytest.importorskip("naif_eop_high_prec").eop_high_prec
    elif kernel == "missing":
        path = tmp_path / "absent.bpc"
    else:
        path = fixtures[kernel]
    with pytest.raises(RuntimeError, match=re.escape(message)):
        zn.open_pck_kernel(str(path))


def test_pck_closed_handle_and_epoch_checks(fixtures):
    handle = zn.open_pck_kernel(str(fixtures["gap"]))
    assert handle.segment_cache_size() == 0
    for _ in range(3):
        handle.euler_angles(J2000 + 0.5, handle_fixtures.CLASS_ID)
    assert handle.segment_cache_size() == 1
    for bad in (math.nan, math.inf, -math.inf):
        with pytest.raises(ValueError, match=re.escape("PCK evaluation epoch must be finite JD TDB")):
            handle.euler_angles(bad, handle_fixtures.CLASS_ID)
    catalog = handle.catalog()
    handle.close()
    handle.close()
    assert handle.segment_cache_size() == 0
    assert handle.catalog() == catalog
    assert handle.coverage(handle_fixtures.CLASS_ID) == (J2000, J2000 + 6.0)
    with pytest.raises(RuntimeError, match=re.escape(CLOSED_PCK)):
        handle.euler_angles(J2000 + 0.5, handle_fixtures.CLASS_ID)
    with pytest.raises(RuntimeError, match=re.escape(CLOSED_PCK)):
        handle.rotation_matrix(J2000 + 0.5, handle_fixtures.CLASS_ID)
    # The epoch checks come before the closed check.
    with pytest.raises(ValueError, match=re.escape("PCK evaluation epoch must be finite JD TDB")):
        handle.euler_angles(math.nan, handle_fixtures.CLASS_ID)
    with pytest.raises(IndexError, match=re.escape("PCK epoch is outside descriptor coverage")):
        handle.euler_angles(J2000 + 3.0, handle_fixtures.CLASS_ID)


def test_pck_threads_with_close(fixtures):
    handle = zn.open_pck_kernel(str(fixtures["overlap"]))
    early, late = handle_fixtures.OVERLAP
    expected = {}
    for day in (0.5, 2.5, 5.0, 9.5):
        expected[day] = handle.euler_angles(J2000 + day, handle_fixtures.CLASS_ID)
    handle2 = zn.open_pck_kernel(str(fixtures["overlap"]))
    failures = []
    started = threading.Barrier(5)

    def worker(seed):
        local = random.Random(seed)
        started.wait()
        for _ in range(3000):
            day = local.choice(list(expected))
            try:
                if handle2.euler_angles(J2000 + day, handle_fixtures.CLASS_ID) != expected[day]:
                    failures.append(("wrong", day))
                    return
            except RuntimeError as error:
                if str(error) != CLOSED_PCK:
                    failures.append(repr(error))
                return

    threads = [threading.Thread(target=worker, args=(k,)) for k in range(4)]
    for t in threads:
        t.start()
    started.wait()
    handle2.close()
    for t in threads:
        t.join(timeout=60)
    assert not any(t.is_alive() for t in threads)
    assert failures == []
    assert handle2.segment_cache_size() == 0
