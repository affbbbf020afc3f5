"""Conversion of Python input and output: buffer fast paths and the collector pause.

Objects that export a C-contiguous buffer of native-order float64 (int32 or
int64 for integers) are read in place; every other object is read item by
item. Both roads must give the same bits, the same errors and the same
messages, so every case here is checked against the equivalent list.
"""

from __future__ import annotations

import array
import gc
import math
import re

import numpy as np
import pytest

import _zerin_native as zn
from helpers import lying_tuple, self_clearing_list
from reference_data import J2000

# A small Chebyshev series: 4 records of 3 components of 5 coefficients
# (highest degree first), one record per day from J2000 (init 0 s past J2000).
RECORDS = [[[0.001 * (r + 1) * (c + 2) * (k + 1) - 0.3 * k + c for k in range(5)] for c in range(3)]
           for r in range(4)]
FLAT = [x for record in RECORDS for row in record for x in row]
EPOCHS = [J2000 + 0.37 * k + 0.001 * math.sin(k) for k in range(10)]


def chebyshev_evaluator(coefficients=FLAT):
    return zn.ChebyshevEvaluator(0.0, 86400.0, 4, 3, 5, coefficients)


def hexes(rows):
    """Bit view of nested lists and tuples of floats."""
    if isinstance(rows, float):
        return rows.hex()
    return [hexes(x) for x in rows]


def error_of(fn, *args):
    """(type, message) of the exception fn(*args) raises."""
    with pytest.raises(Exception) as info:
        fn(*args)
    return type(info.value), str(info.value)


def _strided(values, dtype="f8"):
    """A non-contiguous view holding `values`."""
    doubled = np.repeat(np.asarray(values, dtype=dtype), 2)
    view = doubled[::2]
    assert not view.flags.c_contiguous
    return view


# Every form a float sequence can take: buffers read in place, and buffers the
# fast path refuses (strided, float32, big-endian, object), read item by item.
FLOAT_FORMS = {
    "ndarray": lambda v: np.array(v, dtype=np.float64),
    "array.array": lambda v: array.array("d", v),
    "memoryview": lambda v: memoryview(array.array("d", v)),
    "tuple": tuple,
    "strided": _strided,
    "float32": lambda v: np.array(v, dtype=np.float32),
    "big-endian": lambda v: np.array(v, dtype=">f8"),
    "object": lambda v: np.array(v, dtype=object),
}


def same_values_as_list(form, values):
    """The list the form holds, item by item (float32 items widen exactly)."""
    return [float(x) for x in FLOAT_FORMS[form](values)]


@pytest.mark.parametrize("form", FLOAT_FORMS)
def test_evaluate_batch_gives_the_bits_of_the_list(form):
    evaluator = chebyshev_evaluator()
    expected = evaluator.evaluate_batch(same_values_as_list(form, EPOCHS))
    assert hexes(evaluator.evaluate_batch(FLOAT_FORMS[form](EPOCHS))) == hexes(expected)


def test_evaluate_batch_on_a_de421_segment_from_an_array(de421_path):
    handle = zn.open_spk_kernel(str(de421_path))
    summary = next(s for s in handle.catalog()["summaries"] if s["descriptor"][2:4] == (301, 3))
    _, _, _, _, _, data_type, start_i, end_i = summary["descriptor"]
    evaluator = handle.load_segment_evaluator(start_i, end_i, data_type)
    epochs = np.linspace(2440000.5, 2460000.5, 2001)
    assert hexes(evaluator.evaluate_batch(epochs)) == hexes(evaluator.evaluate_batch(epochs.tolist()))


@pytest.mark.parametrize("form", ["ndarray", "array.array", "strided", "float32", "big-endian"])
def test_constructors_read_arrays_like_lists(form):
    coefficients = FLOAT_FORMS[form](FLAT)
    got = chebyshev_evaluator(coefficients).evaluate_batch(EPOCHS)
    assert hexes(got) == hexes(chebyshev_evaluator(same_values_as_list(form, FLAT)).evaluate_batch(EPOCHS))

    if form == "float32":
        return  # float32 cannot hold distinct Julian dates a few hours apart
    epochs = [J2000 + 0.01 * k + 0.002 * math.sin(k) for k in range(10)]
    states = [1000.0 * math.cos(0.3 * k + j) + 10.0 * j for j in range(6) for k in range(10)]
    built = zn.Type13Evaluator(FLOAT_FORMS[form](epochs), FLOAT_FORMS[form](states), 4)
    listed = zn.Type13Evaluator(same_values_as_list(form, epochs), same_values_as_list(form, states), 4)
    assert hexes(built.evaluate(J2000 + 0.043)) == hexes(listed.evaluate(J2000 + 0.043))


@pytest.mark.parametrize("value", [b"\x00" * 16, "0123", bytearray(b"\x00" * 8)])
def test_bytes_and_str_keep_their_treatment(value):
    evaluator = chebyshev_evaluator()
    if isinstance(value, bytearray):
        # A sequence of small ints: read item by item.
        assert error_of(evaluator.evaluate_batch, value) == error_of(evaluator.evaluate_batch, [0.0] * len(value))
    else:
        with pytest.raises(TypeError):
            evaluator.evaluate_batch(value)


def test_two_dimensional_array_is_refused_where_floats_are_expected():
    with pytest.raises(TypeError):
        chebyshev_evaluator().evaluate_batch(np.zeros((2, 3)))


def test_empty_array_gives_an_empty_batch():
    assert chebyshev_evaluator().evaluate_batch(np.empty(0)) == []


INT_FORMS = {
    "int32": lambda v: np.array(v, dtype=np.int32),
    "int64": lambda v: np.array(v, dtype=np.int64),
    "array.array('i')": lambda v: array.array("i", v),
    "array.array('q')": lambda v: array.array("q", v),
    "strided int64": lambda v: _strided(v, "i8"),
    "int16": lambda v: np.array(v, dtype=np.int16),
    "big-endian int32": lambda v: np.array(v, dtype=">i4"),
}


def bulk_arguments():
    indices = [k % 4 for k in range(9)]
    s = [-1.0 + 0.25 * k for k in range(9)]
    scales = [1.0 / 43200.0 + k for k in range(9)]
    return indices, s, scales


@pytest.mark.parametrize("int_form", INT_FORMS)
@pytest.mark.parametrize("float_form", ["ndarray", "memoryview", "strided", "big-endian"])
def test_bulk_evaluate_reads_arrays_like_lists(int_form, float_form):
    indices, s, scales = bulk_arguments()
    expected = zn.spk_chebyshev_series_bulk_evaluate(
        RECORDS, indices, same_values_as_list(float_form, s), same_values_as_list(float_form, scales), True)
    got = zn.spk_chebyshev_series_bulk_evaluate(
        np.array(RECORDS), INT_FORMS[int_form](indices), FLOAT_FORMS[float_form](s),
        FLOAT_FORMS[float_form](scales), True)
    assert hexes(got) == hexes(expected)


@pytest.mark.parametrize("wide", [2**31, -(2**31) - 1])
def test_int64_outside_32_bits_fails_as_item_by_item(wide):
    _, s, scales = bulk_arguments()
    indices = [0] * 8 + [wide]
    contiguous = error_of(zn.spk_chebyshev_series_bulk_evaluate, RECORDS, np.array(indices, dtype=np.int64),
                          s, scales, False)
    strided = error_of(zn.spk_chebyshev_series_bulk_evaluate, RECORDS, _strided(indices, "i8"), s, scales,
                       False)
    assert contiguous == strided
    assert contiguous[0] is RuntimeError and contiguous[1].startswith("Unable to cast")


def test_float_array_is_refused_as_indices_like_a_list_of_floats():
    _, s, scales = bulk_arguments()
    got = error_of(zn.spk_chebyshev_series_bulk_evaluate, RECORDS, np.zeros(9), s, scales, False)
    assert got[0] is RuntimeError and "numpy.float64" in got[1]


@pytest.mark.parametrize("form", ["ndarray", "strided", "float32", "object", "memoryview"])
def test_two_dimensional_rows(form):
    rows = [[0.5 * r - 0.1 * k for k in range(5)] for r in range(3)]
    arrays = {
        "ndarray": np.array(rows),
        "strided": np.repeat(np.array(rows), 2, axis=1)[:, ::2],
        "float32": np.array(rows, dtype=np.float32),
        "object": np.array(rows, dtype=object),
        # Multi-dimensional memoryviews cannot be indexed item by item; the
        # buffer road reads them.
        "memoryview": memoryview(np.array(rows)),
    }
    listed = [[float(x) for x in row] for row in np.asarray(arrays[form], dtype=np.float64)]
    got = zn.spk_chebyshev_record_with_derivative(arrays[form], 0.3, 2.0)
    assert hexes(got) == hexes(zn.spk_chebyshev_record_with_derivative(listed, 0.3, 2.0))

    epochs = [J2000 + 0.01 * k for k in range(5)]
    states = np.array([[1000.0 * math.cos(0.3 * k + j) for k in range(5)] for j in range(6)])
    assert hexes(zn.spk_type13_record(np.array(epochs), states, 3, J2000 + 0.021)) == hexes(
        zn.spk_type13_record(epochs, states.tolist(), 3, J2000 + 0.021))


def test_three_dimensional_records():
    series = np.array(RECORDS)
    for index in range(4):
        assert hexes(zn.spk_chebyshev_series_record_with_derivative(series, index, -0.4, 3.0)) == hexes(
            zn.spk_chebyshev_series_record_with_derivative(RECORDS, index, -0.4, 3.0))
    strided = np.repeat(np.array(RECORDS), 2, axis=2)[:, :, ::2]
    assert not strided.flags.c_contiguous
    assert hexes(zn.spk_chebyshev_series_record(strided, 2, 0.7)) == hexes(
        zn.spk_chebyshev_series_record(RECORDS, 2, 0.7))


def _record(c):
    return zn.spk_chebyshev_record(c, 0.1)


def _series(c):
    return zn.spk_chebyshev_series_record(c, 0, 0.1)


def _bulk_s(s):
    return zn.spk_chebyshev_series_bulk_evaluate(RECORDS, [0], s, [1.0], False)


def _bulk_indices(i):
    return zn.spk_chebyshev_series_bulk_evaluate(RECORDS, i, [0.0], [1.0], False)


@pytest.mark.parametrize("call, array_form, list_form, message", [
    (_record, np.empty((0, 3)), [], "Evaluator coefficients cannot be empty"),
    (_record, np.empty((3, 0)), [[], [], []], "Evaluator coefficients rows cannot be empty"),
    (_series, np.empty((0, 2, 3)), [], "Series evaluator coefficients cannot be empty"),
    (_series, np.empty((2, 0, 3)), [[], []], "Series evaluator coefficients inner dimensions cannot be empty"),
    (_series, np.empty((2, 3, 0)), [[[], [], []]] * 2,
     "Series evaluator coefficients innermost dimension cannot be empty"),
    (_bulk_s, np.empty(0), [], "Bulk evaluator s values cannot be empty"),
    (_bulk_s, array.array("d"), [], "Bulk evaluator s values cannot be empty"),
    (_bulk_indices, np.empty(0, dtype=np.int32), [], "Bulk evaluator record indices cannot be empty"),
    (_bulk_indices, np.empty(0, dtype=np.int64), [], "Bulk evaluator record indices cannot be empty"),
])
def test_empty_arrays_fail_like_empty_lists(call, array_form, list_form, message):
    assert error_of(call, array_form) == error_of(call, list_form) == (RuntimeError, message)


def test_request_and_spec_readers_are_safe_against_lying_sequences(de421_path):
    handle = zn.open_spk_kernel(str(de421_path))
    _, _, _, _, _, data_type, start_i, end_i = handle.catalog()["summaries"][0]["descriptor"]

    spec = (start_i, end_i, data_type)
    for lying in (lying_tuple(spec), self_clearing_list(spec)):
        with pytest.raises(IndexError):
            handle.batch_segment_position_and_velocity([lying], J2000)
    with pytest.raises(IndexError):
        handle.batch_segment_position_requests([self_clearing_list(spec + (J2000,))])
    # Tuples, lists and NumPy rows give the same positions.
    rows = [(start_i, end_i, data_type, J2000 + k) for k in range(5)]
    expected = handle.batch_segment_position_requests(rows)
    assert handle.batch_segment_position_requests([list(r) for r in rows]) == expected
    assert handle.batch_segment_position_requests(np.array(rows, dtype=object)) == expected


# ---- the collector pause ----

BIG = 5000


@pytest.fixture
def collector_enabled():
    was = gc.isenabled()
    gc.enable()
    yield
    if not was:
        gc.disable()


@pytest.fixture
def collector_disabled():
    was = gc.isenabled()
    gc.disable()
    yield
    if was:
        gc.enable()


def big_calls():
    evaluator = chebyshev_evaluator()
    epochs = np.linspace(J2000, J2000 + 3.9, BIG)
    indices = np.arange(BIG, dtype=np.int32) % 4
    s = np.linspace(-1.0, 1.0, BIG)
    return {
        "evaluate_batch": lambda: evaluator.evaluate_batch(epochs),
        "bulk_evaluate": lambda: zn.spk_chebyshev_series_bulk_evaluate(RECORDS, indices, s, s, True),
    }


@pytest.mark.parametrize("name", ["evaluate_batch", "bulk_evaluate"])
def test_large_result_is_built_without_collections_and_the_collector_restored(collector_enabled, name):
    collections = []

    def record(phase, _info):
        if phase == "start":
            collections.append(phase)

    gc.callbacks.append(record)
    try:
        result = big_calls()[name]()
    finally:
        gc.callbacks.remove(record)
    assert gc.isenabled()
    assert collections == []
    assert len(result) in (BIG, 2)


@pytest.mark.parametrize("name", ["evaluate_batch", "bulk_evaluate"])
def test_disabled_collector_stays_disabled(collector_disabled, name):
    big_calls()[name]()
    assert not gc.isenabled()


class _FailingFloat:
    def __float__(self):
        raise ZeroDivisionError("conversion failed")


@pytest.mark.parametrize("enabled", [True, False])
def test_failures_leave_the_collector_state_as_it_was(enabled):
    evaluator = chebyshev_evaluator()
    was = gc.isenabled()
    try:
        gc.enable() if enabled else gc.disable()
        # The parameter conversion fails (overload resolution: TypeError) ...
        with pytest.raises(TypeError):
            evaluator.evaluate_batch([J2000] * BIG + [_FailingFloat()])
        assert gc.isenabled() is enabled
        with pytest.raises(ValueError):
            evaluator.evaluate_batch(np.array([J2000] * BIG + [math.nan]))
        assert gc.isenabled() is enabled
        # ... and so does an item cast by the reader (pybind11's cast error).
        with pytest.raises(RuntimeError, match="Unable to cast"):
            zn.spk_chebyshev_series_bulk_evaluate(RECORDS, [0] * BIG, [0.0] * (BIG - 1) + [_FailingFloat()],
                                                  [1.0] * BIG, True)
        assert gc.isenabled() is enabled
    finally:
        gc.enable() if was else gc.disable()


def test_argument_errors_of_array_inputs_match_lists():
    evaluator = chebyshev_evaluator()
    message = re.escape(error_of(evaluator.evaluate_batch, [J2000, math.nan])[1])
    with pytest.raises(ValueError, match=message):
        evaluator.evaluate_batch(np.array([J2000, math.nan]))


class LongLiar:
    """A sequence whose __len__ claims `length` items and holds `items`."""

    def __init__(self, length, items):
        self.length, self.items = length, list(items)

    def __len__(self):
        return self.length

    def __getitem__(self, i):
        return self.items[i]  # IndexError past the real items


LYING_READERS = [
    ("float sequence", lambda seq: zn.lagrange_interpolate(seq, [1.0, 2.0, 3.0], 0.5)),
    ("rows", lambda seq: zn.spk_chebyshev_record(seq, 0.5)),
    ("rows of a row", lambda seq: zn.spk_chebyshev_record([seq], 0.5)),
    ("records", lambda seq: zn.spk_chebyshev_series_record(seq, 0, 0.5)),
    ("int32 sequence", lambda seq: zn.spk_chebyshev_series_bulk_evaluate(
        [[[1.0, 2.0]]], seq, [0.5, 0.5, 0.5], [1.0, 1.0, 1.0], False)),
]
ITEMS = {
    "float sequence": [0.0, 1.0, 2.0],
    "rows": [[1.0, 2.0], [3.0, 4.0], [5.0, 6.0]],
    "rows of a row": [1.0, 2.0, 3.0],
    "records": [[[1.0, 2.0]], [[3.0, 4.0]], [[5.0, 6.0]]],
    "int32 sequence": [0, 0, 0],
}


@pytest.mark.parametrize(("label", "call"), LYING_READERS, ids=[r[0] for r in LYING_READERS])
@pytest.mark.parametrize("length", [2**62, 2**40, 10**9], ids=["2^62", "2^40", "10^9"])
def test_a_lying_length_reserves_nothing_it_has_not_read(label, call, length):
    # Reserving the claimed length failed with ValueError "vector::reserve"
    # (2^62), MemoryError "std::bad_alloc" (2^40), or took 8 GB (10^9) before
    # the first item. Now the sequence's own IndexError past its three items
    # ends the read, as for any sequence that ends early.
    with pytest.raises(IndexError):
        call(LongLiar(length, ITEMS[label]))


def test_vector_parameters_read_what_a_lying_sequence_really_holds():
    # Parameters converted by the binding layer's list caster (here the
    # Type13Evaluator constructor) iterate the sequence: the three real items
    # are read, whatever __len__ claims, and nothing is reserved for the lie.
    epochs = LongLiar(2**62, [2451545.0, 2451546.0, 2451547.0])
    ev = zn.Type13Evaluator(epochs, [1.0] * 18, 1)
    # Window of one: the first state at or after the epoch, 12 h later, at 1 km/s.
    assert ev.evaluate(2451545.5)[:3] == pytest.approx([1.0 - 43200.0] * 3)


# ---- wrong output buffers are named by their keyword ----

@pytest.mark.parametrize("call, message", [
    (lambda: zn.calendar_from_jd(np.zeros(3), hour_out=np.zeros(2)),
     "calendar_from_jd: hour_out must be a writable C-contiguous float64 buffer of shape (3,); got float64 of shape (2,)"),
    (lambda: zn.nutation_2000a(np.zeros(3), rates_out=np.zeros((3, 2), np.float32)),
     "nutation_2000a: rates_out must be a writable C-contiguous float64 buffer of shape (3, 2)"),
    (lambda: zn.harmogram_trace_batch([[0.0, 10.0]], [[0.0, 10.0]], True, False, False, False, 0.0, [1, 2],
                                      [(1, 1.0, 1.0), (2, 1.0, 1.0)], out=np.zeros(1), components_out=np.zeros((1, 2))),
     "harmogram_trace_batch: components_out must be a writable C-contiguous float64 buffer of shape (1, 2, 2)"),
    (lambda: zn.select_max_radius_per_bin([1], [1.0], out_bins=np.zeros(1, np.int64), out_radii_km=np.zeros(2),
                                          out_point_indices=np.zeros(1, np.int64)),
     "select_max_radius_per_bin: out_radii_km must be a writable C-contiguous float64 buffer of shape (1,)"),
])
def test_a_wrong_output_buffer_is_named_by_its_keyword(call, message):
    with pytest.raises(ValueError, match=re.escape(message)):
        call()
