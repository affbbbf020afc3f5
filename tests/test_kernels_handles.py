"""SPK and PCK kernel handles: segment cache, batches, closing, threads, PCK orientation."""

from __future__ import annotations

import importlib.util
import math
import random
import re
import shutil
import struct
import sys
import threading
from pathlib import Path

import numpy as np
import pytest

import _zerin_native as zn
from conftest import REPO, shared_data_file

spiceypy = pytest.importorskip("spiceypy")

_spec = importlib.util.spec_from_file_location(
    "make_kernel_handle_fixtures", REPO / "tests" / "data" / "make_kernel_handle_fixtures.py"
)
fx = importlib.util.module_from_spec(_spec)
sys.modules[_spec.name] = fx
_spec.loader.exec_module(fx)

J2000 = 2451545.0
DAY = 86400.0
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


def hexes(values):
    return [float(v).hex() for v in values]


@pytest.fixture(scope="module")
def fixtures(tmp_path_factory):
    return fx.write_all(tmp_path_factory.mktemp("handle_kernels"))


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
        path = fx.patch_id_word(shared_data_file("kernels", "moon_pa_de421_1900-2050.bpc"), tmp_path / "x.bsp", b"DAF/SPK")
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
    _, states = fx.type13_samples()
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
    # Any iterable of sequences is accepted.
    assert handle.batch_segment_position_requests(iter([[*spec, 2451545.25]])) == four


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
    path = fx.patch_first_summary_int(shutil.copy(fixtures["type13"], tmp_path / "type5.bsp"), "spk", "data_type", 5)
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
                    batch = [(local.choice(pairs), None) for _ in range(6)]
                    batch = [(p, local.choice(epochs[p])) for p, _ in batch]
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
    early, late = fx.OVERLAP
    for day, segment in [(1.5, early), (4.0, late), (6.25, late), (8.0, late), (11.0, late), (3.999, early)]:
        jd = J2000 + day
        angles = handle.euler_angles(jd, fx.CLASS_ID)
        assert angles == pytest.approx(segment.angles((jd - J2000) * DAY), abs=1e-14)
        matrix = handle.rotation_matrix(jd, fx.CLASS_ID)
        assert [hexes(row) for row in matrix] == [hexes(row) for row in _reference_rotation(*angles)]
    assert handle.segment_cache_size() == 2
    assert handle.coverage(fx.CLASS_ID) == (J2000, J2000 + 12.0)


def test_gap_and_absent_class(fixtures):
    handle = zn.open_pck_kernel(str(fixtures["gap"]))
    assert handle.coverage(fx.CLASS_ID) == (J2000, J2000 + 6.0)
    assert handle.coverage(fx.OTHER_CLASS_ID) == (J2000 - 3.0, J2000 - 2.0)
    with pytest.raises(IndexError, match=re.escape("PCK epoch is outside descriptor coverage")):
        handle.euler_angles(J2000 + 3.0, fx.CLASS_ID)
    with pytest.raises(IndexError, match=re.escape("PCK epoch is outside descriptor coverage")):
        handle.rotation_matrix(J2000 - 2.5, fx.CLASS_ID)  # covered by the other class only
    with pytest.raises(ValueError, match=re.escape("PCK frame class ID is not present in the kernel")):
        handle.coverage(12345)
    with pytest.raises(IndexError, match=re.escape("PCK epoch is outside descriptor coverage")):
        handle.euler_angles(J2000 + 1.0, 12345)
    # Both ends of a segment are inside; the exact end uses the last record at s = 1.
    first = fx.GAP[0]
    assert handle.euler_angles(J2000 + 2.0, fx.CLASS_ID) == pytest.approx(first.angles(2.0 * DAY), abs=1e-14)
    assert handle.euler_angles(J2000, fx.CLASS_ID) == pytest.approx(first.angles(0.0), abs=1e-14)
    assert handle.segment_cache_size() == 1


def test_quarter_turn_and_zero_angles(fixtures):
    handle = zn.open_pck_kernel(str(fixtures["quarter_turn"]))
    phi, delta, w = handle.euler_angles(J2000 + 0.5, fx.CLASS_ID)
    assert (phi, delta, w) == (math.pi / 2, 0.0, 0.0)
    matrix = handle.rotation_matrix(J2000 + 0.5, fx.CLASS_ID)
    assert np.array(matrix) == pytest.approx(np.array([[0, 1, 0], [-1, 0, 0], [0, 0, 1]]), abs=1e-16)
    assert _reference_rotation(0.0, 0.0, 0.0) == ((1.0, 0.0, 0.0), (-0.0, 1.0, 0.0), (0.0, -0.0, 1.0))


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
        handle.euler_angles(J2000 + 0.5, fx.CLASS_ID)
    assert handle.segment_cache_size() == 1
    for bad in (math.nan, math.inf, -math.inf):
        with pytest.raises(ValueError, match=re.escape("PCK evaluation epoch must be finite JD TDB")):
            handle.euler_angles(bad, fx.CLASS_ID)
    catalog = handle.catalog()
    handle.close()
    handle.close()
    assert handle.segment_cache_size() == 0
    assert handle.catalog() == catalog
    assert handle.coverage(fx.CLASS_ID) == (J2000, J2000 + 6.0)
    with pytest.raises(RuntimeError, match=re.escape(CLOSED_PCK)):
        handle.euler_angles(J2000 + 0.5, fx.CLASS_ID)
    with pytest.raises(RuntimeError, match=re.escape(CLOSED_PCK)):
        handle.rotation_matrix(J2000 + 0.5, fx.CLASS_ID)
    # The epoch checks come before the closed check.
    with pytest.raises(ValueError, match=re.escape("PCK evaluation epoch must be finite JD TDB")):
        handle.euler_angles(math.nan, fx.CLASS_ID)
    with pytest.raises(IndexError, match=re.escape("PCK epoch is outside descriptor coverage")):
        handle.euler_angles(J2000 + 3.0, fx.CLASS_ID)


def test_pck_threads_with_close(fixtures):
    handle = zn.open_pck_kernel(str(fixtures["overlap"]))
    early, late = fx.OVERLAP
    expected = {}
    for day in (0.5, 2.5, 5.0, 9.5):
        expected[day] = handle.euler_angles(J2000 + day, fx.CLASS_ID)
    handle2 = zn.open_pck_kernel(str(fixtures["overlap"]))
    failures = []
    started = threading.Barrier(5)

    def worker(seed):
        local = random.Random(seed)
        started.wait()
        for _ in range(3000):
            day = local.choice(list(expected))
            try:
                if handle2.euler_angles(J2000 + day, fx.CLASS_ID) != expected[day]:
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
