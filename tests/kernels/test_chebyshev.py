"""Chebyshev arithmetic: records, series and bulk workloads, and ChebyshevEvaluator.

Results that are promised bit for bit are compared (float.hex) with pure-Python
models of the stated operation order (tests/models.py): the scalar Clenshaw
recurrence and the grouping of the three-component vectorised kernel. Records
of real NAIF kernels (DE421 from skyfield-data; the Jupiter-system excerpt
from the shared reference data) are also checked against NumPy's chebval,
jplephem and CSPICE through SpiceyPy.
"""

from __future__ import annotations

import math
import random
import re
from decimal import Decimal
from fractions import Fraction

import numpy as np
import pytest
import spiceypy

import _zerin_native as zn
from chebyshev_payloads import evaluator_from, spk_payload
from helpers import hexes
from models import AVX2, evaluator_model, model_for, record_model, scalar_model, vector_model
from native_build import native_program, run
from reference_data import DAY, J2000, de421_file, shared_kernel

S_VALUES = [-1.0, -0.6180339887498949, -0.0, 0.0, 0.25, 0.5, 0.9999999999999999, 1.0, 1.5, -3.0]
OUTSIDE = "ChebyshevEvaluator epoch is outside payload coverage"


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
    # 63 requests: groups of eight and of four, then three alone (each size has its own loop).
    requests = [(rng.randrange(3), rng.choice(S_VALUES), rng.uniform(-2, 2)) for _ in range(63)]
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
def kernel_program():
    return native_program("chebyshev_kernels")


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
    import numpy as np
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
    ("call", "message"),
    [
        (lambda: zn.spk_chebyshev_record([[1.0, "x"]], 0.0), "<class 'str'>"),
        (lambda: zn.spk_chebyshev_series_record([[[1.0, None]]], 0, 0.0), "<class 'NoneType'>"),
        (lambda: zn.spk_chebyshev_series_bulk_evaluate(SERIES, [0, 1.5], [0.0, 0.0], [1.0, 1.0], True),
         "<class 'float'> to a 32-bit int"),
        # 2^31 does not fit a 32-bit record index: refused, never wrapped.
        (lambda: zn.spk_chebyshev_series_bulk_evaluate(SERIES, [2**31], [0.0], [1.0], True), "<class 'int'>"),
        (lambda: zn.spk_chebyshev_series_bulk_evaluate(SERIES, [0], [0.0], ["1"], False), "<class 'str'>"),
    ],
)
def test_items_that_are_not_numbers(call, message):
    with pytest.raises(RuntimeError, match=re.escape("Unable to cast Python instance of type " + message)):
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
    import numpy as np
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
