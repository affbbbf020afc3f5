"""SPK segment payloads (types 2 and 3) and SpkSegmentEvaluator.

Every segment of real kernels (DE421 from skyfield-data; DE405 and
Jupiter-system excerpts from the shared reference data) and of kernels
written with CSPICE is checked against jplephem and CSPICE through SpiceyPy,
and bit for bit against a pure-Python model of the stated operation order
(tests/models.py). Malformed payloads come from tests/kernel_files.py.
"""

from __future__ import annotations

import math
import os
import re
from pathlib import Path

import pytest

import _zerin_native as zn
import make_spk_fixtures as spk_fixtures
from helpers import hexes, run_threads
from kernel_files import (
    DAF_BAD,
    REAL_KERNELS,
    SPK_BAD,
    cspice_segments,
    descriptors,
    little,
    real_kernel,
    relative_error,
    sample_epochs,
    segment_of,
    spiceypy_kernels,
)
from models import model_chebyshev, raw_chebyshev_segment
from reference_data import DAY, J2000, de421_file, shared_kernel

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


@pytest.mark.parametrize("name", ["de405s_littleendian.bsp", "jup310.bsp", "de421.bsp", "type2", "type3"])
def test_every_segment_agrees_with_cspice(tmp_path, name):
    import spiceypy as sp
    path = spiceypy_kernels(tmp_path)[name] if name.startswith("type") else real_kernel(name)
    # CSPICE reads whole 1024-byte records: give it a copy whose cut-short
    # last record (jup310.bsp ends mid-record) is padded with zeros.
    blob = path.read_bytes()
    padded = tmp_path / "padded.bsp"
    padded.write_bytes(blob + bytes(-len(blob) % 1024))
    handle, segs = cspice_segments(sp, padded)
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
    path = spiceypy_kernels(tmp_path)[name] if name.startswith("type") else shared_kernel(name)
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
    path = spiceypy_kernels(tmp_path)["type3"]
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
# Bad SPK payloads and lookups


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
    path = de421_file()
    start_i, end_i, dtype, t0, t1 = segment_of(path, 301, 3)
    ev = zn.load_spk_segment_evaluator(str(path), start_i, end_i, True, dtype)
    epochs = [e for e in sample_epochs(t0, t1, 400)]
    serial = [ev.position_and_velocity(jd, jd2) for jd, jd2 in epochs]

    def work(k):
        return [ev.position_and_velocity(jd, jd2) for jd, jd2 in epochs[k::4]]

    parts = run_threads([lambda k=k: work(k) for k in range(4)])
    for k in range(4):
        assert parts[k] == serial[k::4]


def test_segment_evaluator_class_shape():
    assert issubclass(zn.SpkSegmentEvaluator, zn.IEvaluator)
    with pytest.raises(TypeError):
        zn.SpkSegmentEvaluator()


def test_evaluator_descriptor_checks_that_no_file_reaches():
    """The loader and the handle refuse a bad coverage first ("SPK descriptor
    coverage is invalid"), so the evaluator's own checks run natively."""
    from native_build import run_native
    out = run_native("segment_evaluator_checks").stdout
    got = dict(line.split("\t") for line in out.strip().splitlines())
    cheb, t13 = "SpkSegmentEvaluator: invalid descriptor metadata", "SpkSegmentEvaluator: invalid type-13 descriptor coverage"
    assert got == {
        "chebyshev valid": "accepted",
        "chebyshev NaN start": cheb,
        "chebyshev infinite end": cheb,
        "chebyshev reversed": cheb,
        "chebyshev type 5": cheb,
        "chebyshev type 2 with six rows": cheb,
        "chebyshev type 3 with three rows": cheb,
        "type13 valid": "accepted",
        "type13 NaN start": t13,
        "type13 reversed": t13,
    }
