"""The SPK kernel handle: opening, the segment cache and its limit, positions
against the one-off loader (bit for bit), CSPICE and jplephem, conversion of
specs and requests, closing, and threads racing a close."""

from __future__ import annotations

import random
import re
import shutil
import threading

import numpy as np
import pytest
import spiceypy

import _zerin_native as zn
import make_kernel_handle_fixtures as handle_fixtures
from helpers import hexes, run_threads
from models import AVX2
from reference_data import DAY, J2000, shared_data_file

CLOSED_SPK = "native SPK kernel handle is closed"
SPK_LAYOUT = "native SPK handle requires a DAF/SPK ND=2 NI=6 kernel"
SPEC_MESSAGE = "segment spec must be a 3-tuple of (start_i, end_i, data_type)"
REQUEST_MESSAGE = (
    "segment request must be a 4-tuple of (start_i, end_i, data_type, jd) or "
    "5-tuple of (start_i, end_i, data_type, jd, jd2)"
)
U64_MAX = 2**64 - 1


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
    """jplephem uses the same record offset from INIT and agrees to the last bits on the AVX2
    path (to 1e-15 of the distance on the scalar path). CSPICE
    normalises time about each record's midpoint: the offset from INIT (about 3.2e9 s in
    DE421) is quantised to 4.8e-7 s, so positions agree to speed x 1e-6 s."""
    import jplephem.spk as jplephem_spk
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
                if AVX2:
                    assert pos == pytest.approx(list(jpl_pos), rel=1e-15, abs=1e-12)
                else:
                    # The scalar path groups the Chebyshev sums otherwise than jplephem's NumPy
                    # (which the AVX2 path matches bit for bit): a component near zero may differ by
                    # hundreds of its own ulps, but by at most 2.2e-16 of the distance (measured).
                    assert np.max(np.abs(np.subtract(pos, jpl_pos))) <= 1e-15 * np.linalg.norm(jpl_pos) + 1e-12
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
        ("specs", [5], TypeError, "object of type 'int' has no len()"),
        ("requests", [None], TypeError, "object of type 'NoneType' has no len()"),
        ("specs", [(1.5, 2, 2)], RuntimeError, "Unable to cast Python instance of type <class 'float'> to a 32-bit int"),
        ("requests", [(1, 2, 2, "x")], RuntimeError, "Unable to cast Python instance of type <class 'str'>"),
        ("specs", [(2**31, 2, 2)], RuntimeError, "Unable to cast Python instance of type <class 'int'>"),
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

    run_threads([lambda seed=seed: worker(seed) for seed in range(8)] + [closer], timeout=120)
    assert failures == []
    assert successes >= 800
    assert closed_seen > 0
    assert handle.segment_cache_size() == 0
