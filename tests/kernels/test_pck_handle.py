"""The PCK kernel handle: the DE421 lunar principal-axes kernel against CSPICE,
and small CSPICE-written kernels (overlaps, gaps, edge angles), closing and
threads racing a close."""

from __future__ import annotations

import math
import random
import re
import struct
import threading
from pathlib import Path

import numpy as np
import pytest
import spiceypy

import _zerin_native as zn
import make_kernel_handle_fixtures as handle_fixtures
from helpers import hexes, run_threads
from models import AVX2
from reference_data import DAY, J2000, shared_data_file

CLOSED_PCK = "native PCK kernel handle is closed"
PCK_LAYOUT = "PCK catalog requires a DAF/PCK ND=2 NI=5 kernel"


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
    # The scalar path (no AVX2, or a ZERIN_FORCE_SCALAR build) groups the Chebyshev sums
    # differently: the angle W, about 1.3e4 rad here (one ulp is 1.8e-12 rad), then differs from
    # CSPICE's by up to an ulp (1.57e-12 per element at worst over 3000 epochs).
    assert worst_offset < (1e-12 if AVX2 else 2e-12)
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
        import naif_eop_high_prec
        path = naif_eop_high_prec.eop_high_prec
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
    successes = 0
    closed_seen = 0
    progress = threading.Lock()
    enough = threading.Event()

    def worker(seed):
        nonlocal successes, closed_seen
        local = random.Random(seed)
        for _ in range(100000):
            day = local.choice(list(expected))
            try:
                if handle2.euler_angles(J2000 + day, handle_fixtures.CLASS_ID) != expected[day]:
                    failures.append(("wrong", day))
                    return
                with progress:
                    successes += 1
                    if successes >= 400:
                        enough.set()
            except RuntimeError as error:
                if str(error) != CLOSED_PCK:
                    failures.append(repr(error))
                with progress:
                    closed_seen += 1
                return

    def close_after_some_reads():
        # The close comes while the readers are running: some reads before
        # it succeed, and every reader then meets the closed handle.
        assert enough.wait(timeout=60)
        handle2.close()

    run_threads([lambda k=k: worker(k) for k in range(4)], while_running=close_after_some_reads, timeout=60)
    assert failures == []
    assert successes >= 400
    # Every reader was still reading when the handle closed: none ran out of
    # iterations first.
    assert closed_seen == 4
    assert handle2.segment_cache_size() == 0


def _without_summaries(path):
    # NSUM, the third double of the first summary record (CSPICE will not
    # close a PCK without segments, so one is written and then hidden).
    data = bytearray(path.read_bytes())
    fward = struct.unpack_from("<i", data, 76)[0]
    struct.pack_into("<d", data, (fward - 1) * 1024 + 16, 0.0)
    path.write_bytes(bytes(data))
    return path


def _huge_angles(tmp_path):
    # Finite coefficients whose sum overflows: phi = 1e308 (T0 + T1 s) is
    # infinite for s > 0, in the second half of the day.
    spec = handle_fixtures.PckSegmentSpec(handle_fixtures.CLASS_ID, 0.0, handle_fixtures.DAY, 0.0,
                                          handle_fixtures.DAY, (((1e308, 1e308), (0.0, 0.0), (0.0, 0.0)),), "HUGE")
    return handle_fixtures.write_pck(tmp_path / "huge.bpc", (spec,))


@pytest.mark.parametrize(("build", "message"), [
    (lambda p: _without_summaries(handle_fixtures.write_pck(p / "empty.bpc", handle_fixtures.GAP)),
     "PCK kernel contains no segments"),
    (lambda p: handle_fixtures.patch_first_summary_int(handle_fixtures.write_pck(p / "s0.bpc", handle_fixtures.GAP),
                                                       "pck", "start_i", 0), "PCK descriptor metadata is invalid"),
    (lambda p: handle_fixtures.patch_first_summary_int(handle_fixtures.write_pck(p / "rev.bpc", handle_fixtures.GAP),
                                                       "pck", "end_i", 1), "PCK descriptor metadata is invalid"),
], ids=["no segments", "start_i 0", "end_i before start_i"])
def test_open_pck_kernel_rejects_unusable_catalogs(tmp_path, build, message):
    with pytest.raises(RuntimeError, match=re.escape(message)):
        zn.open_pck_kernel(str(build(tmp_path)))


def test_pck_angles_that_overflow_are_refused(tmp_path):
    handle = zn.open_pck_kernel(str(_huge_angles(tmp_path)))
    assert handle.euler_angles(J2000 + 0.25, handle_fixtures.CLASS_ID)[0] == pytest.approx(5e307, rel=1e-12)
    for call in (handle.euler_angles, handle.rotation_matrix):
        with pytest.raises(RuntimeError, match=re.escape("PCK type 2 evaluation produced non-finite Euler angles")):
            call(J2000 + 0.9, handle_fixtures.CLASS_ID)
