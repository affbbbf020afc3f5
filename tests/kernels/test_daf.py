"""The DAF container reader: catalogs of real kernels against jplephem, both
byte orders, summary chains on small generated files, and malformed files.

Malformed files are made by patching bytes of good ones (tests/kernel_files.py).
"""

from __future__ import annotations

import re

import pytest

import _zerin_native as zn
import make_spk_fixtures as spk_fixtures
from helpers import hexes
from kernel_files import DAF_BAD, SPK_SUMMARY, descriptors, real_kernel, sample_epochs
from reference_data import shared_kernel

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


@pytest.mark.parametrize("build, message", [c[1:] for c in DAF_BAD], ids=[c[0] for c in DAF_BAD])
def test_bad_daf_files_raise_runtime_error(tmp_path, build, message):
    path = build(tmp_path)
    with pytest.raises(RuntimeError, match=f"^{re.escape(message)}$"):
        zn.read_daf_catalog(str(path))
    # The evaluator loader reads the same catalog first.
    with pytest.raises(RuntimeError, match=f"^{re.escape(message)}$"):
        zn.load_spk_segment_evaluator(str(path), 100, 200, True, 2)
