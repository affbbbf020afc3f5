"""Fixture writers for the DAF and SPK tests.

Every function writes into a directory the caller gives (pytest's tmp_path):
SPK kernels written by CSPICE through SpiceyPy from generated data, small DAF
files assembled byte by byte, and patched copies of real kernels. Nothing here
is committed as binary data.

DAF layout (NAIF "DAF Required Reading"): 1024-byte records numbered from 1;
record 1 is the file record; a summary record holds NEXT, PREV, NSUM as
doubles, then NSUM summaries of ND doubles and NI 32-bit integers; the record
after it holds the summary names.
"""

from __future__ import annotations

import math
import struct
from pathlib import Path

RECORD = 1024


# ---------------------------------------------------------------------------
# Byte-level DAF files


def file_record(
    *,
    idword: bytes = b"DAF/SPK ",
    nd: int = 2,
    ni: int = 6,
    fward: int = 2,
    bward: int | None = None,
    free: int = 0,
    marker: bytes = b"LTL-IEEE",
    little: bool = True,
    nd_raw: bytes | None = None,
) -> bytearray:
    """Record 1. `nd_raw` overrides the four ND bytes as stored."""
    e = "<" if little else ">"
    rec = bytearray(b" " * RECORD)
    rec[0:8] = idword.ljust(8)[:8]
    rec[8:12] = nd_raw if nd_raw is not None else struct.pack(e + "I", nd)
    rec[12:16] = struct.pack(e + "I", ni)
    rec[16:76] = b"internal name".ljust(60)
    rec[76:88] = struct.pack(e + "III", fward, fward if bward is None else bward, free)
    rec[88:96] = marker.ljust(8)[:8]
    rec[96:] = bytes(RECORD - 96)
    return rec


def summary_bytes(nd: int, ni: int) -> int:
    return 8 * (nd + (ni + 1) // 2)


def summary_record(
    summaries: list[tuple[tuple[float, ...], tuple[int, ...]]],
    *,
    nd: int = 2,
    ni: int = 6,
    next_record: float = 0.0,
    prev_record: float = 0.0,
    nsum: float | None = None,
    little: bool = True,
) -> bytearray:
    e = "<" if little else ">"
    w = summary_bytes(nd, ni)
    rec = bytearray(RECORD)
    count = len(summaries) if nsum is None else nsum
    rec[0:24] = struct.pack(e + "ddd", next_record, prev_record, count)
    for i, (doubles, ints) in enumerate(summaries):
        packed = struct.pack(e + f"{nd}d{ni}i", *doubles, *ints)
        rec[24 + i * w : 24 + i * w + len(packed)] = packed
    return rec


def name_record(names: list[bytes], *, nd: int = 2, ni: int = 6) -> bytearray:
    w = summary_bytes(nd, ni)
    rec = bytearray(b" " * RECORD)
    for i, name in enumerate(names):
        rec[i * w : i * w + len(name)] = name
    return rec


def write_records(path: Path, records: list[bytes]) -> Path:
    path.write_bytes(b"".join(bytes(r) for r in records))
    return path


def write_daf(
    path: Path,
    summaries: list[tuple[tuple[float, ...], tuple[int, ...]]],
    names: list[bytes] | None = None,
    *,
    per_record: int = 25,
    nd: int = 2,
    ni: int = 6,
    little: bool = True,
    **record_kwargs,
) -> Path:
    """A DAF whose summaries are spread over a chain of summary records of
    `per_record` summaries each, starting at record 2 (summary, name, summary,
    name, ...)."""
    names = names if names is not None else [b"SEG %d" % i for i in range(len(summaries))]
    chunks = [summaries[i : i + per_record] for i in range(0, len(summaries), per_record)] or [[]]
    name_chunks = [names[i : i + per_record] for i in range(0, len(names), per_record)] or [[]]
    records = [file_record(nd=nd, ni=ni, little=little, fward=2, bward=2 * len(chunks), **record_kwargs)]
    for k, (chunk, chunk_names) in enumerate(zip(chunks, name_chunks)):
        nxt = 2 + 2 * (k + 1) if k + 1 < len(chunks) else 0
        prv = 2 * k if k else 0
        records.append(summary_record(chunk, nd=nd, ni=ni, next_record=nxt, prev_record=prv, little=little))
        records.append(name_record(chunk_names, nd=nd, ni=ni))
    return write_records(path, records)


def patch(src: Path, dst: Path, offset: int, data: bytes) -> Path:
    blob = bytearray(src.read_bytes())
    blob[offset : offset + len(data)] = data
    dst.write_bytes(bytes(blob))
    return dst


def truncate(src: Path, dst: Path, size: int) -> Path:
    dst.write_bytes(src.read_bytes()[:size])
    return dst


# ---------------------------------------------------------------------------
# Reading a real kernel's layout (for patches), independent of the module


def file_layout(path: Path) -> dict:
    """ND, NI, FWARD, byte order and the byte offset of every summary of an
    SPK-shaped DAF, read with struct."""
    blob = Path(path).read_bytes()
    idw = blob[0:8].rstrip(b" ")
    if idw == b"NAIF/DAF":
        little = struct.unpack("<I", blob[8:12])[0] == 2
    else:
        little = blob[88:96] == b"LTL-IEEE"
    e = "<" if little else ">"
    nd, ni = struct.unpack(e + "II", blob[8:16])
    fward = struct.unpack(e + "I", blob[76:80])[0]
    w = summary_bytes(nd, ni)
    summaries = []
    n = fward
    while n:
        base = (n - 1) * RECORD
        nxt, _, nsum = struct.unpack(e + "ddd", blob[base : base + 24])
        for i in range(int(nsum)):
            off = base + 24 + i * w
            values = struct.unpack(e + f"{nd}d{ni}i", blob[off : off + 8 * nd + 4 * ni])
            summaries.append({"offset": off, "record": n, "values": values})
        n = int(nxt)
    return {"nd": nd, "ni": ni, "fward": fward, "little": little, "endian": e, "summaries": summaries}


def patch_summary(src: Path, dst: Path, index: int, *, doubles=None, ints=None) -> Path:
    """Copy of `src` with summary `index` given new doubles and/or integers."""
    lay = file_layout(src)
    s = lay["summaries"][index]
    nd, ni, e = lay["nd"], lay["ni"], lay["endian"]
    d = list(s["values"][:nd]) if doubles is None else list(doubles)
    i = list(s["values"][nd:]) if ints is None else list(ints)
    return patch(src, dst, s["offset"], struct.pack(e + f"{nd}d{ni}i", *d, *i))


def patch_word(src: Path, dst: Path, word: int, value: float, little: bool = True) -> Path:
    """Copy of `src` with DAF word address `word` (from 1) set to `value`."""
    return patch(src, dst, (word - 1) * 8, struct.pack("<d" if little else ">d", value))


def convert_to_big_endian(src: Path, dst: Path) -> Path:
    """Byte-swap a little-endian "DAF/..." file into "BIG-IEEE" form: the file
    record's integers and marker, every summary record's control words and
    summaries, and every data word; comment and name records are characters
    and stay as they are."""
    lay = file_layout(src)
    assert lay["little"], "source must be little-endian"
    nd, ni = lay["nd"], lay["ni"]
    blob = bytearray(Path(src).read_bytes())
    nrec = -(-len(blob) // RECORD)  # the last record may be cut short

    def swap8(off):
        blob[off : off + 8] = blob[off : off + 8][::-1]

    def swap4(off):
        blob[off : off + 4] = blob[off : off + 4][::-1]

    for off in (8, 12, 76, 80, 84):
        swap4(off)
    blob[88:96] = b"BIG-IEEE"

    w = summary_bytes(nd, ni)
    summary_recs, name_recs = set(), set()
    n = lay["fward"]
    while n:
        base = (n - 1) * RECORD
        nxt, _, nsum = struct.unpack("<ddd", blob[base : base + 24])
        for k in range(3):
            swap8(base + 8 * k)
        for i in range(int(nsum)):
            off = base + 24 + i * w
            for k in range(nd):
                swap8(off + 8 * k)
            for k in range(ni):
                swap4(off + 8 * nd + 4 * k)
        summary_recs.add(n)
        name_recs.add(n + 1)
        n = int(nxt)
    for r in range(lay["fward"] + 1, nrec + 1):
        if r in summary_recs or r in name_recs:
            continue
        base = (r - 1) * RECORD
        for off in range(base, min(base + RECORD, len(blob)) - 7, 8):
            swap8(off)
    Path(dst).write_bytes(bytes(blob))
    return Path(dst)


# ---------------------------------------------------------------------------
# Kernels written by CSPICE (SpiceyPy) from generated data


def _smooth_coefficients(records: int, components: int, ncoef: int, seed: int) -> list[float]:
    """Deterministic Chebyshev coefficients of decreasing size, record after
    record, component after component, T0 first (the SPK order)."""
    out = []
    state = seed
    for _ in range(records):
        for c in range(components):
            for k in range(ncoef):
                state = (state * 6364136223846793005 + 1442695040888963407) % 2**64
                u = (state >> 11) / 2**53 - 0.5
                scale = (1.0e5 if c < 3 else 1.0) / (1 + k) ** 3
                out.append(u * scale * (1 + c))
    return out


def write_chebyshev_kernel(
    path: Path,
    data_type: int,
    *,
    records: int = 6,
    degree: int = 7,
    intlen: float = 4.0 * 86400.0,
    first: float = -10.0 * 86400.0,
    body: int = 399,
    center: int = 3,
    seed: int = 1,
) -> Path:
    """One type 2 (spkw02) or type 3 (spkw03) segment of `records` records."""
    import spiceypy as sp

    comps = 3 if data_type == 2 else 6
    cdata = _smooth_coefficients(records, comps, degree + 1, seed)
    last = first + records * intlen
    handle = sp.spkopn(str(path), "zerin test", 0)
    try:
        writer = sp.spkw02 if data_type == 2 else sp.spkw03
        writer(handle, body, center, "J2000", first, last, f"TYPE{data_type}", intlen,
               records, degree, cdata, first)
    finally:
        sp.spkcls(handle)
    return Path(path)


def type13_states(count: int, *, step: float = 3600.0, start: float = 0.0, jitter: float = 0.3):
    """Unequally spaced epochs (seconds past J2000) and states (km, km/s) on a
    circular orbit, so position and velocity are consistent."""
    radius, period = 7000.0, 5800.0
    omega = 2.0 * math.pi / period
    epochs, states = [], []
    t = start
    for i in range(count):
        epochs.append(t)
        a = omega * t
        states.append([
            radius * math.cos(a), radius * math.sin(a), 0.1 * radius * math.sin(0.5 * a),
            -radius * omega * math.sin(a), radius * omega * math.cos(a),
            0.05 * radius * omega * math.cos(0.5 * a),
        ])
        t += step * (1.0 + jitter * math.sin(1.7 * i))
    return epochs, states


def write_type13_kernel(path: Path, *, count: int = 10, degree: int = 7, step: float = 600.0,
                        body: int = -77, center: int = 399) -> tuple[Path, list, list]:
    """One type-13 segment through spkw13 (CSPICE window size = (degree + 1) / 2)."""
    import spiceypy as sp

    epochs, states = type13_states(count, step=step)
    handle = sp.spkopn(str(path), "zerin test", 0)
    try:
        sp.spkw13(handle, body, center, "J2000", epochs[0], epochs[-1], "TYPE13", degree,
                  count, states, epochs)
    finally:
        sp.spkcls(handle)
    return Path(path), epochs, states
