"""Array forms of the kernel batches: out= buffers for
batch_segment_position_requests, batch_segment_position_and_velocity and
spk_chebyshev_series_bulk_evaluate, the (n, 3) integer request table with
jd=/jd2= columns, and in-place reading of their array inputs. Every value
written equals the list form bit for bit on DE421; wrong buffers and tables
are refused before anything is written."""

from __future__ import annotations

import re

import numpy as np
import pytest

import _zerin_native as zn
from helpers import bits

OUT_MESSAGE = "{name}: {argument} must be a writable C-contiguous float64 buffer of shape {shape}; got"


def spec_of(segments, pair):
    return segments[pair][:3]


@pytest.fixture
def requests(de421_segments):
    """600 DE421 requests over five segments, in runs and interleaved, with split epochs."""
    rng = np.random.default_rng(19)
    pairs = [(1, 0), (3, 0), (399, 3), (301, 3), (10, 0)]
    keys, jd, jd2 = [], [], []
    for k in range(600):
        pair = pairs[(k // 40) % 5] if k < 300 else pairs[rng.integers(5)]
        start_i, end_i, data_type, start_jd, end_jd = de421_segments[pair]
        keys.append((start_i, end_i, data_type))
        jd.append(float(np.floor(rng.uniform(start_jd + 1, end_jd - 1))) + 0.5)
        jd2.append(float(rng.uniform(-0.5, 0.5)))
    return np.array(keys), np.array(jd), np.array(jd2)


def _fill(shape, dtype=np.float64):
    a = np.empty(shape, dtype=dtype)
    a[...] = 7
    return a


def _wrong_buffers(shape):
    n = shape[0]
    readonly = _fill(shape)
    readonly.setflags(write=False)
    return {
        "one row short": _fill((n - 1, *shape[1:])),
        "flat": _fill(int(np.prod(shape))),
        "float32": _fill(shape, np.float32),
        "int64": _fill(shape, np.int64),
        "read-only": readonly,
        "non-contiguous": _fill((n, 2 * shape[1]))[:, ::2],
        "Fortran order": np.asfortranarray(_fill(shape)),
        "bytes": bytes(8 * int(np.prod(shape))),
    }


def _assert_refused_untouched(call, out, name, shape, argument="out"):
    before = np.array(out, copy=True)
    text = "(" + ", ".join(str(d) for d in shape) + ")"
    with pytest.raises(ValueError, match=re.escape(OUT_MESSAGE.format(name=name, argument=argument, shape=text))):
        call(out)
    assert np.array_equal(np.array(out, copy=True), before)


# ---------------------------------------------------------------------------
# batch_segment_position_requests


def test_requests_table_and_out_equal_the_list_form(open_spk, de421_path, requests):
    handle = open_spk(de421_path)
    keys, jd, jd2 = requests
    five = [(*map(int, k), a, b) for k, a, b in zip(keys, jd, jd2)]
    four = [(*map(int, k), a) for k, a in zip(keys, jd)]
    expected5 = bits(handle.batch_segment_position_requests(five))
    expected4 = bits(handle.batch_segment_position_requests(four))
    out = np.full((len(five), 3), np.nan)
    assert handle.batch_segment_position_requests(five, out=out) is out
    assert bits(out.tolist()) == expected5
    for dtype in (np.int32, np.int64):
        table = keys.astype(dtype)
        out = np.full((len(five), 3), np.nan)
        assert handle.batch_segment_position_requests(table, jd=jd, jd2=jd2, out=out) is out
        assert bits(out.tolist()) == expected5
        assert bits(handle.batch_segment_position_requests(table, jd=jd)) == expected4
        # jd and jd2 may be any float sequence; strided ones are copied.
        assert bits(handle.batch_segment_position_requests(table, jd=list(jd), jd2=np.repeat(jd2, 2)[::2])) == expected5


def test_requests_table_refusals(open_spk, de421_path, requests):
    handle = open_spk(de421_path)
    keys, jd, jd2 = requests
    name = "batch_segment_position_requests"
    cases = [
        (dict(requests=keys.tolist(), jd=jd), "with jd=, requests must be a C-contiguous int32 or int64 array of "
                                              "shape (n, 3); got an object of type list"),
        (dict(requests=keys.astype(np.float64), jd=jd), "got float64 of shape (600, 3)"),
        (dict(requests=np.column_stack([keys, keys[:, :1]]), jd=jd), "got int64 of shape (600, 4)"),
        (dict(requests=np.asfortranarray(keys), jd=jd), "got a buffer that is not C-contiguous"),
        (dict(requests=keys, jd=jd[:-1]), "jd must hold one epoch per request (600); got 599"),
        (dict(requests=keys, jd=jd, jd2=jd2[:10]), "jd2 must hold one epoch per request (600); got 10"),
        (dict(requests=[], jd2=jd2), "jd2= is given with jd= only"),
        (dict(requests=np.where(keys == keys[0, 0], 2**31, keys), jd=jd),
         "requests holds a value outside the 32-bit int range"),
    ]
    for kwargs, message in cases:
        with pytest.raises(ValueError, match=re.escape(message)):
            handle.batch_segment_position_requests(**kwargs)
    assert handle.segment_cache_size() == 0
    # Without jd= an (n, 3) table is a list of 3-item requests: the list form's message.
    with pytest.raises(RuntimeError, match=re.escape("segment request must be a 4-tuple")):
        handle.batch_segment_position_requests(keys)


@pytest.mark.parametrize("kind", list(_wrong_buffers((4, 3))))
def test_requests_wrong_out_refused_untouched(open_spk, de421_path, requests, kind):
    handle = open_spk(de421_path)
    keys, jd, _ = requests
    out = _wrong_buffers((4, 3))[kind]
    _assert_refused_untouched(lambda o: handle.batch_segment_position_requests(keys[:4], jd=jd[:4], out=o),
                              out, "batch_segment_position_requests", (4, 3))
    _assert_refused_untouched(
        lambda o: handle.batch_segment_position_requests([(*map(int, k), a) for k, a in zip(keys[:4], jd)], out=o),
        out, "batch_segment_position_requests", (4, 3))
    assert handle.segment_cache_size() == 0


def test_requests_failures_and_shared_memory(open_spk, de421_path, de421_segments, requests):
    handle = open_spk(de421_path)
    keys, jd, _ = requests
    bad = jd.copy()
    bad[300] = 1e9
    with pytest.raises(ValueError, match="SPK evaluator epoch is outside descriptor coverage"):
        handle.batch_segment_position_requests(keys, jd=bad, out=np.empty((600, 3)))
    empty = np.empty((0, 3))
    assert handle.batch_segment_position_requests(np.empty((0, 3), np.int32), jd=np.empty(0), out=empty) is empty
    assert handle.batch_segment_position_requests([], out=empty) is empty
    # jd living inside out: read before anything is written.
    expected = bits(handle.batch_segment_position_requests(keys[:50], jd=jd[:50]))
    out = np.zeros((50, 3))
    column = out.reshape(-1)[60:110]
    column[:] = jd[:50]
    handle.batch_segment_position_requests(keys[:50], jd=column, out=out)
    assert bits(out.tolist()) == expected


# ---------------------------------------------------------------------------
# batch_segment_position_and_velocity


def test_specs_table_and_out_equal_the_list_form(open_spk, de421_path, de421_segments):
    handle = open_spk(de421_path)
    specs = [spec_of(de421_segments, p) for p in [(1, 0), (3, 0), (3, 0), (399, 3), (301, 3), (10, 0), (1, 0)]]
    for jd, jd2 in [(2451545.0, 0.0), (2460000.5, 0.123456789), (2433282.5, -0.25)]:
        expected = handle.batch_segment_position_and_velocity(specs, jd, jd2)
        flat_expected = bits([p + v for p, v in expected])
        for given in (specs, np.array(specs, np.int32), np.array(specs, np.int64)):
            out = np.full((len(specs), 6), np.nan)
            assert handle.batch_segment_position_and_velocity(given, jd, jd2, out=out) is out
            assert bits(out.tolist()) == flat_expected
            assert bits(handle.batch_segment_position_and_velocity(given, jd, jd2)) == bits(expected)


@pytest.mark.parametrize("kind", list(_wrong_buffers((3, 6))))
def test_specs_wrong_out_refused_untouched(open_spk, de421_path, de421_segments, kind):
    handle = open_spk(de421_path)
    specs = [spec_of(de421_segments, p) for p in [(1, 0), (3, 0), (10, 0)]]
    _assert_refused_untouched(lambda o: handle.batch_segment_position_and_velocity(specs, 2451545.0, out=o),
                              _wrong_buffers((3, 6))[kind], "batch_segment_position_and_velocity", (3, 6))
    assert handle.segment_cache_size() == 0


def test_specs_table_keeps_the_list_form_errors(open_spk, de421_path, de421_segments):
    handle = open_spk(de421_path)
    with pytest.raises(RuntimeError, match=re.escape("segment spec must be a 3-tuple")):
        handle.batch_segment_position_and_velocity(np.zeros((2, 4), np.int64), 2451545.0)
    with pytest.raises((TypeError, RuntimeError)):
        handle.batch_segment_position_and_velocity(np.array([[2**31, 1, 2]], np.int64), 2451545.0)


# ---------------------------------------------------------------------------
# spk_chebyshev_series_bulk_evaluate


@pytest.fixture(scope="module")
def moon_series(de421_path):
    for summary in zn.read_daf_catalog(str(de421_path))["summaries"]:
        _s, _e, target, center, _frame, data_type, start_i, end_i = summary["descriptor"]
        if (target, center) == (301, 3):
            payload = zn.read_spk_chebyshev_segment_payload(str(de421_path), start_i, end_i, True, data_type)
            return np.array(payload["coefficients"][:400])
    raise AssertionError("DE421 has a Moon segment")


@pytest.fixture
def workload(moon_series):
    rng = np.random.default_rng(7)
    n = 3000
    return (rng.integers(0, len(moon_series), n).astype(np.int32), rng.uniform(-1.0, 1.0, n),
            rng.uniform(1e-6, 1e-4, n))


@pytest.mark.parametrize("need_rates", [True, False])
def test_bulk_out_equals_the_list_form(moon_series, workload, need_rates):
    indices, s, scales = workload
    values, rates = zn.spk_chebyshev_series_bulk_evaluate(moon_series.tolist(), indices.tolist(), s.tolist(),
                                                          scales.tolist(), need_rates)
    for given in ((moon_series, indices, s, scales), (moon_series, indices.astype(np.int64), list(s), scales[::-1][::-1])):
        out = np.full((len(s), 3), np.nan)
        rates_out = np.full((len(s), 3), np.nan) if need_rates else None
        got = zn.spk_chebyshev_series_bulk_evaluate(*given, need_rates, out=out, rates_out=rates_out)
        assert got[0] is out and got[1] is rates_out
        assert bits(out.tolist()) == bits(values)
        if need_rates:
            assert bits(rates_out.tolist()) == bits(rates)
        list_again = zn.spk_chebyshev_series_bulk_evaluate(*given, need_rates)
        assert bits(list_again[0]) == bits(values) and (rates is None or bits(list_again[1]) == bits(rates))


def test_bulk_refusals_leave_buffers_untouched(moon_series, workload):
    indices, s, scales = workload
    n = len(s)
    name = "spk_chebyshev_series_bulk_evaluate"
    call = lambda need_rates, **kw: zn.spk_chebyshev_series_bulk_evaluate(moon_series, indices, s, scales,  # noqa: E731
                                                                          need_rates, **kw)
    good = _fill((n, 3))
    for kind, bad in _wrong_buffers((n, 3)).items():
        _assert_refused_untouched(lambda o: call(True, out=o, rates_out=good), bad, name, (n, 3))
        _assert_refused_untouched(lambda o: call(True, out=good, rates_out=o), bad, name, (n, 3), "rates_out")
    assert np.all(good == 7)
    for kwargs, message in [
        (dict(need_rates=True, out=good), "need_rates=True with out= needs rates_out= for the rates"),
        (dict(need_rates=False, out=good, rates_out=_fill((n, 3))), "rates_out= is filled only when need_rates is True"),
        (dict(need_rates=True, rates_out=good), "rates_out= is given with out= only"),
        (dict(need_rates=True, out=good, rates_out=good), "out and rates_out must not share memory"),
    ]:
        with pytest.raises(ValueError, match=re.escape(f"{name}: {message}")):
            call(**kwargs)
    assert np.all(good == 7)
    # Input errors keep their list-form messages and precedence.
    with pytest.raises(RuntimeError, match="Bulk evaluator record indices cannot be empty"):
        zn.spk_chebyshev_series_bulk_evaluate(moon_series, np.empty(0, np.int32), s, scales, True, out=good)
    with pytest.raises(RuntimeError, match="Bulk evaluator s values cannot be empty"):
        zn.spk_chebyshev_series_bulk_evaluate(moon_series, indices, np.empty(0), scales, True, out=good)
    with pytest.raises(RuntimeError, match="Bulk evaluator workload arrays must have matching length"):
        zn.spk_chebyshev_series_bulk_evaluate(moon_series, indices, s[:-1], scales, True, out=good)
    assert np.all(good == 7)
    bad_index = indices.copy()
    bad_index[n // 2] = len(moon_series)
    with pytest.raises(RuntimeError, match="Bulk evaluator record index is out of range"):
        zn.spk_chebyshev_series_bulk_evaluate(moon_series, bad_index, s, scales, False, out=good)


def test_bulk_inputs_sharing_the_output_memory(moon_series, workload):
    indices, s, scales = workload
    values, rates = zn.spk_chebyshev_series_bulk_evaluate(moon_series, indices[:100], s[:100], scales[:100], True)
    out, rates_out = np.zeros((100, 3)), np.zeros((100, 3))
    s_inside = out.reshape(-1)[50:150]
    s_inside[:] = s[:100]
    scales_inside = rates_out.reshape(-1)[:100]
    scales_inside[:] = scales[:100]
    zn.spk_chebyshev_series_bulk_evaluate(moon_series, indices[:100], s_inside, scales_inside, True,
                                          out=out, rates_out=rates_out)
    assert bits(out.tolist()) == bits(values) and bits(rates_out.tolist()) == bits(rates)


# ---------------------------------------------------------------------------
# Parameter names


def test_every_parameter_of_the_kernel_and_evaluator_calls_is_named():
    classes = [zn.IEvaluator, zn.ChebyshevEvaluator, zn.SpkSegmentEvaluator, zn.Type13Evaluator,
               zn.NativeSpkKernelHandle, zn.NativePckKernelHandle, zn.RelativeEvaluator, zn.SumEvaluator,
               zn.NegateEvaluator, zn.TopocentricEvaluator, zn.FixedStarEvaluator, zn.Vec3, zn.Mat3,
               zn.CubicSmoothingSpline]
    functions = [getattr(zn, n) for n in (
        "spk_chebyshev_record", "spk_chebyshev_record_with_derivative", "spk_chebyshev_series_record",
        "spk_chebyshev_series_record_with_derivative", "spk_chebyshev_series_bulk_evaluate", "spk_type13_record",
        "read_daf_catalog", "open_spk_kernel", "open_pck_kernel", "read_spk_chebyshev_segment_payload",
        "load_spk_segment_evaluator", "read_spk_type13_segment_payload", "rotation_matrix_multiply",
        "rotation_matrix_apply", "horner", "lagrange_interpolate", "radec_to_vec3", "vec3_to_radec",
        "lonlat_to_vec3", "vec3_to_lonlat", "vec3_to_lonlat_signed", "geodetic_to_cartesian_wgs84",
        "ecliptic_to_equatorial", "equatorial_to_ecliptic", "_runtime_avx2_available")]
    for cls in classes:
        functions += [getattr(cls, k) for k, v in vars(cls).items() if callable(v) and not k.startswith("_")]
        functions.append(cls.__init__)
    docs = "\n".join(f.__doc__ or "" for f in functions)
    assert re.search(r"\barg\d", docs) is None
    handle_doc = zn.NativeSpkKernelHandle.batch_segment_position_requests.__doc__
    assert "requests: collections.abc.Iterable, *, jd:" in handle_doc
    assert "epochs: " in zn.IEvaluator.evaluate_batch.__doc__ and ", *, out: " in zn.IEvaluator.evaluate_batch.__doc__
    # TopocentricEvaluator's four parameters are positional-only (names shown, keywords refused).
    assert "elevation: typing.SupportsFloat" in zn.TopocentricEvaluator.__init__.__doc__
    star = zn.FixedStarEvaluator(0, 0, 0, 0, 1000, 0)
    with pytest.raises(TypeError):
        zn.TopocentricEvaluator(inner=star, latitude=0.0, longitude=0.0, elevation=0.0)
