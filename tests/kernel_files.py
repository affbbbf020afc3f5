"""SPK and DAF files for the kernel tests: catalog look-ups through the
module, sample epochs, small kernels written with CSPICE, and the tables of
malformed DAF and SPK files (each a builder and the error it must raise).

Kernel files are written by tests/data/make_spk_fixtures.py (CSPICE through
SpiceyPy, or byte patches of good files).
"""

from __future__ import annotations

import math
import os
from pathlib import Path

import _zerin_native as zn
import make_spk_fixtures as spk_fixtures
from reference_data import DAY, J2000, de421_file, shared_kernel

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


def relative_error(got, ref):
    """Largest component error over the reference speed (absolute when the
    reference is zero, as for a body at rest relative to its centre)."""
    err = max(abs(float(a) - float(b)) for a, b in zip(got, ref))
    speed = math.sqrt(sum(float(v) * float(v) for v in ref))
    return err / speed if speed else err


def cspice_segments(sp, path):
    """(descriptor array, summary ints) of every segment, through CSPICE's DAF reader."""
    handle = sp.dafopr(str(path))
    out = []
    sp.dafbfs(handle)
    while sp.daffna():
        descr = sp.dafgs(5)
        dc, ic = sp.dafus(descr, 2, 6)
        out.append((list(descr), [int(x) for x in ic], list(dc)))
    return handle, out


def spiceypy_kernels(tmp_path):
    return {
        "type2": spk_fixtures.write_chebyshev_kernel(tmp_path / "t2.bsp", 2, records=5, degree=9),
        "type3": spk_fixtures.write_chebyshev_kernel(tmp_path / "t3.bsp", 3, records=4, degree=6, seed=5),
    }


def type13_file(tmp_path, count=10, degree=7):
    path, epochs, states = spk_fixtures.write_type13_kernel(tmp_path / f"t13_{count}_{degree}.bsp",
                                                            count=count, degree=degree)
    (start_i, end_i, dtype, t0, t1), = descriptors(path)
    return path, start_i, end_i, t0, t1, epochs, states


# ---- malformed DAF files

SPK_SUMMARY = ((0.0, 86400.0), (399, 3, 1, 2, 100, 200))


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


# ---- malformed SPK segments

def _spk_bad_cases():
    """(id, builder(tmp_path) -> (path, start_i, end_i, data_type), function, error, message)"""

    def t2(p):
        path = spk_fixtures.write_chebyshev_kernel(p / "t2.bsp", 2, records=3, degree=4)
        (s, e, dt, *_), = descriptors(path)
        return path, s, e, dt

    def t13(p):
        path, s, e, *_ = type13_file(p)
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
