"""DAF container reader, SPK segment payloads (types 2, 3, 13) and segment
evaluators, checked against real NAIF kernels, jplephem, CSPICE (SpiceyPy)
and pure-Python models of the evaluation order."""

from __future__ import annotations

import math
import os
import re
import struct
import sys
import warnings
from pathlib import Path

import pytest

import _zerin_native as zn

sys.path.insert(0, str(Path(__file__).resolve().parent / "data"))
import make_spk_fixtures as fx  # noqa: E402

KERNELS = Path(__file__).resolve().parents[2] / "shared" / "data" / "kernels"
J2000 = 2451545.0
DAY = 86400.0


def shared_kernel(name: str) -> Path:
    path = KERNELS / name
    if not path.exists():
        pytest.skip(f"shared kernel {path} is not present")
    return path


def de421_path() -> Path:
    skyfield_data = pytest.importorskip("skyfield_data")
    with warnings.catch_warnings():
        # The package warns about its Earth-orientation table, not used here.
        warnings.simplefilter("ignore", RuntimeWarning)
        path = Path(skyfield_data.get_skyfield_data_path()) / "de421.bsp"
    if not path.exists():
        pytest.skip("de421.bsp is not shipped by the installed skyfield-data")
    return path


REAL_KERNELS = ["de405s_littleendian.bsp", "de405s_bigendian.bsp", "jup310.bsp", "de421.bsp"]


def real_kernel(name: str) -> Path:
    return de421_path() if name == "de421.bsp" else shared_kernel(name)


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


def hexes(values):
    return [float(v).hex() for v in values]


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
    big = fx.convert_to_big_endian(src, tmp_path / "jup310_big.bsp")
    _assert_same_kernel_data(src, big)


# ---------------------------------------------------------------------------
# DAF structure on small generated files


SPK_SUMMARY = ((0.0, 86400.0), (399, 3, 1, 2, 100, 200))


def test_summary_chain_over_several_records_with_trimmed_names(tmp_path):
    summaries = [((float(i), i + 0.5), (i, -i, 1, 2, 7 * i + 1)) for i in range(60)]
    names = [b"  seg %02d  " % i for i in range(60)]
    path = fx.write_daf(tmp_path / "chain.bpc", summaries, names, per_record=25, ni=5,
                        idword=b"DAF/PCK ")
    cat = zn.read_daf_catalog(str(path))
    assert cat["nd"] == 2 and cat["ni"] == 5 and cat["locidw"] == "DAF/PCK"
    assert [s["name"] for s in cat["summaries"]] == [b"seg %02d" % i for i in range(60)]
    assert [s["descriptor"] for s in cat["summaries"]] == [d + i for d, i in summaries]


@pytest.mark.parametrize("little_endian", [True, False])
def test_old_naif_daf_id_word_decides_byte_order_from_nd(tmp_path, little_endian):
    path = fx.write_daf(tmp_path / "old.bsp", [SPK_SUMMARY], little=little_endian,
                        idword=b"NAIF/DAF", marker=b"garbage!")
    cat = zn.read_daf_catalog(str(path))
    assert cat["little_endian"] is little_endian
    assert cat["locfmt"] == ("LTL-IEEE" if little_endian else "BIG-IEEE")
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
        path = fx.write_records(tmp_path / "f.daf", [fx.file_record(fward=0)])
    else:
        path = fx.write_daf(tmp_path / "f.daf", summaries, nd=nd, ni=ni)
    cat = zn.read_daf_catalog(str(path))
    assert len(cat["summaries"]) == count
    if count:
        assert len(cat["summaries"][0]["descriptor"]) == nd + ni


def test_next_of_negative_zero_ends_the_chain(tmp_path):
    recs = [fx.file_record(), fx.summary_record([SPK_SUMMARY], next_record=-0.0), fx.name_record([b"A"])]
    cat = zn.read_daf_catalog(str(fx.write_records(tmp_path / "z.bsp", recs)))
    assert len(cat["summaries"]) == 1


def _daf_bad_cases():
    """(id, builder(tmp_path) -> path, message)"""
    good = lambda p: fx.write_daf(p / "good.bsp", [SPK_SUMMARY])  # noqa: E731

    def chain(p, **kw):
        recs = [fx.file_record(), fx.summary_record([SPK_SUMMARY], **kw), fx.name_record([b"A"])]
        return fx.write_records(p / "chain.bsp", recs)

    def two_cycle(p):
        recs = [fx.file_record(), fx.summary_record([SPK_SUMMARY], next_record=4), fx.name_record([b"A"]),
                fx.summary_record([SPK_SUMMARY], next_record=2), fx.name_record([b"B"])]
        return fx.write_records(p / "cycle2.bsp", recs)

    def with_record(p, name, **kw):
        return fx.write_records(p / name, [fx.file_record(**kw), fx.summary_record([SPK_SUMMARY]),
                                           fx.name_record([b"A"])])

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
        ("empty file", lambda p: fx.write_records(p / "empty.bsp", []), "failed to read full DAF record"),
        ("truncated file record", lambda p: fx.truncate(good(p), p / "t.bsp", 1000),
         "failed to read full DAF record"),
        ("shorter than FWARD's record", lambda p: with_record(p, "fw.bsp", fward=9),
         "failed to read full DAF record"),
        ("name record missing", lambda p: fx.truncate(good(p), p / "t2.bsp", 2048 + 100),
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
        "type2": fx.write_chebyshev_kernel(tmp_path / "t2.bsp", 2, records=5, degree=9),
        "type3": fx.write_chebyshev_kernel(tmp_path / "t3.bsp", 3, records=4, degree=6, seed=5),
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
    path = de421_path()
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
    path = fx.write_chebyshev_kernel(tmp_path / "big.bsp", 2, records=300, degree=2)
    (start_i, end_i, dtype, *_), = descriptors(path)
    ev = zn.load_spk_segment_evaluator(str(path), start_i, end_i, True, dtype)
    first = {"last": 299, "last+1": 300}.get(first, first)
    with pytest.raises(ValueError, match=re.escape("invalid bounded Chebyshev record selection")):
        ev.chebyshev_records(first, count)
    assert len(ev.chebyshev_records(44, 256)) == 256


# ---------------------------------------------------------------------------
# Type 13


def _type13_file(tmp_path, count=10, degree=7):
    path, epochs, states = fx.write_type13_kernel(tmp_path / f"t13_{count}_{degree}.bsp", count=count,
                                                  degree=degree)
    (start_i, end_i, dtype, t0, t1), = descriptors(path)
    return path, start_i, end_i, t0, t1, epochs, states


def test_type13_payload_reads_states_epochs_and_the_window_word(tmp_path):
    # 250 states: the segment carries a two-word epoch directory.
    path, start_i, end_i, *_, epochs, states = _type13_file(tmp_path, count=250, degree=5)
    p = zn.read_spk_type13_segment_payload(str(path), start_i, end_i, True)
    assert p["epochs_jd"] == tuple(e / DAY + J2000 for e in epochs)
    assert p["states"] == [tuple(s[j] for s in states) for j in range(6)]
    # CSPICE writes the window size less one; it is taken as stored.
    assert p["window_size"] == 2


def test_type13_written_with_degree_one_has_a_zero_window_word(tmp_path):
    # CSPICE's window of one state is stored as 0, which is no window size.
    path, start_i, end_i, *_ = _type13_file(tmp_path, count=10, degree=1)
    with pytest.raises(RuntimeError, match=re.escape("invalid SPK type 13 payload sizing")):
        zn.read_spk_type13_segment_payload(str(path), start_i, end_i, True)


def test_type13_window_word_is_used_as_stored_and_differs_from_cspice(tmp_path):
    """CSPICE stores (window - 1) in the window word of a type-13 segment and
    interpolates over `window` states. The segment evaluator uses the word as
    the window size, i.e. one state fewer: it matches the operation-order
    model with the stored window to the bit, and CSPICE only at the nodes.
    A Type13Evaluator given the stored word + 1 reproduces CSPICE."""
    sp = pytest.importorskip("spiceypy")
    path, start_i, end_i, t0, t1, epochs, _ = _type13_file(tmp_path, count=10, degree=7)
    p = zn.read_spk_type13_segment_payload(str(path), start_i, end_i, True)
    stored = p["window_size"]
    assert stored == 3  # degree 7: CSPICE window 4
    ev = zn.load_spk_segment_evaluator(str(path), start_i, end_i, True, 13)
    flat = [x for row in p["states"] for x in row]
    cspice_window = zn.Type13Evaluator(p["epochs_jd"], flat, stored + 1)
    handle, ((descr, _, _),) = _cspice_segments(sp, path)
    try:
        largest_gap = 0.0
        for k in range(1, 40):
            jd = t0 + (t1 - t0) * k / 40
            # Evaluate CSPICE at the instant this Julian date names.
            ref = sp.spkpvn(handle, descr, (jd - J2000) * DAY)[1]
            state = ev.evaluate(jd)
            assert hexes(state) == hexes(model_type13(p["epochs_jd"], p["states"], stored, jd))
            other = cspice_window.evaluate(jd)
            speed = math.sqrt(sum(v * v for v in ref[3:]))
            # Node times pass through Julian dates: about 2e-5 s of rounding each.
            assert max(abs(a - b) for a, b in zip(other[:3], ref[:3])) < speed * 1e-4
            assert max(abs(a / DAY - b) for a, b in zip(other[3:], ref[3:])) < speed * 1e-6
            largest_gap = max(largest_gap, max(abs(a - b) for a, b in zip(state[:3], ref[:3])))
        assert largest_gap > 0.1  # km: the stored-window reading is a different interpolant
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
        path = fx.write_chebyshev_kernel(p / "t2.bsp", 2, records=3, degree=4)
        (s, e, dt, *_), = descriptors(path)
        return path, s, e, dt

    def t13(p):
        path, s, e, *_ = _type13_file(p)
        return path, s, e, 13

    def summary(builder, **kw):
        def build(p):
            path, s, e, dt = builder(p)
            out = fx.patch_summary(path, p / "patched.bsp", 0, **kw)
            ints = kw.get("ints")
            return (out, ints[4], ints[5], ints[3]) if ints else (out, s, e, dt)
        return build

    def word(builder, offset_from_end, value):
        def build(p):
            path, s, e, dt = builder(p)
            return fx.patch_word(path, p / "patched.bsp", e - offset_from_end, value), s, e, dt
        return build

    def call(builder, **override):
        def build(p):
            path, s, e, dt = builder(p)
            return path, override.get("s", s), override.get("e", e), override.get("dt", dt)
        return build

    def t13_at_word_zero(p):
        # A consistent trailer (window 1, N = 10) at words 70 and 71, inside
        # the unused tail of the file record: end_i - start_i = 71 holds with
        # start_i = 0, which addresses no word.
        path, *_ = t13(p)
        fx.patch_word(path, p / "w0.bsp", 70, 1.0)
        return fx.patch_word(p / "w0.bsp", p / "w0.bsp", 71, 10.0), 0, 71, 13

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
        ("NaN coefficient", lambda p: (lambda a: (fx.patch_word(a[0], p / "c.bsp", a[1] + 3, math.nan), *a[1:]))(t2(p)),
         load, ValueError, "SpkSegmentEvaluator: coefficients must be finite"),
        ("type-13 trailer past end of file", summary(t13, ints=(-77, 399, 1, 13, 385, 99999)), payload13,
         RuntimeError, "failed to read SPK type 13 trailer"),
        ("type-13 end_i of 1", call(t13, e=1), payload13, RuntimeError, "failed to seek SPK type 13 trailer"),
        ("type-13 window word 0", word(t13, 1, 0.0), payload13, RuntimeError, "invalid SPK type 13 payload sizing"),
        ("type-13 N negative", word(t13, 0, -10.0), payload13, RuntimeError, "invalid SPK type 13 payload sizing"),
        ("type-13 length formula broken", word(t13, 0, 11.0), payload13, RuntimeError,
         "SPK type 13 payload length does not match descriptor bounds"),
        ("type-13 start_i of 0", t13_at_word_zero, payload13, RuntimeError, "failed to seek SPK type 13 payload"),
        ("type-13 window above N", word(t13, 1, 11.0), load, ValueError,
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
    path = fx.write_chebyshev_kernel(tmp_path / "t2.bsp", 2, records=3, degree=4)
    (start_i, end_i, dtype, t0, t1), = descriptors(path)
    # Coverage one record longer than the records: the tail is in coverage but past the payload.
    wide = fx.patch_summary(path, tmp_path / "wide.bsp", 0, doubles=((t0 - J2000) * DAY, (t1 - J2000) * DAY + 8 * DAY))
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
    good = fx.write_chebyshev_kernel(tmp_path / "good.bsp", 3, records=2, degree=3)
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

    path = de421_path()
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
