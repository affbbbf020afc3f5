"""Small binary PCK and SPK kernels for the kernel-handle tests.

Kernels are written with CSPICE (through SpiceyPy): `pckw02` for type 2 PCK
segments, `spkw13` for a type 13 SPK segment. Faulty variants are made by
patching bytes of a valid file's first summary (DAF Required Reading: the
file record holds FWARD at byte 76; a summary record holds NEXT, PREV, NSUM,
then the summaries; a PCK summary is 2 doubles and 5 ints: frame class,
inertial frame, data type, start and end word address).

Run as a script to write every fixture into a folder:
    python tests/data/make_kernel_handle_fixtures.py OUTDIR
"""

from __future__ import annotations

import struct
import sys
from dataclasses import dataclass
from pathlib import Path

import numpy as np
import spiceypy

DAY = 86400.0
# Frame class ID of the PCK fixtures (an arbitrary body-fixed frame class).
CLASS_ID = 3099
OTHER_CLASS_ID = 3098

# Byte offsets of the integers in a summary (after its two doubles).
SUMMARY_INT_OFFSETS = {
    # PCK: ND = 2, NI = 5
    "pck": {"frame_class_id": 16, "inertial_frame": 20, "data_type": 24, "start_i": 28, "end_i": 32},
    # SPK: ND = 2, NI = 6
    "spk": {"target": 16, "center": 20, "frame": 24, "data_type": 28, "start_i": 32, "end_i": 36},
}


@dataclass(frozen=True)
class PckSegmentSpec:
    """One type 2 segment: `records` records of `intlen` seconds from `btime`.

    `coefficients[i][a]` are the Chebyshev coefficients (T0 first) of angle a
    (phi, delta, w) in record i.
    """

    class_id: int
    first: float
    last: float
    btime: float
    intlen: float
    coefficients: tuple[tuple[tuple[float, ...], ...], ...]
    name: str = "FIXTURE"

    @property
    def degree(self) -> int:
        return len(self.coefficients[0][0]) - 1

    def angles(self, et: float) -> tuple[float, float, float]:
        """Euler angles at `et` (seconds past J2000) from the coefficients (NumPy)."""
        index = min(int((et - self.btime) // self.intlen), len(self.coefficients) - 1)
        s = 2.0 * (et - self.btime - index * self.intlen) / self.intlen - 1.0
        return tuple(float(np.polynomial.chebyshev.chebval(s, c)) for c in self.coefficients[index])


def _ramp_segment(class_id: int, first_day: float, days: int, base: tuple[float, float, float], name: str) -> PckSegmentSpec:
    """Daily records; angle a of record i has coefficients (base_a + 0.01 i, 0.003, -0.0005)."""
    records = tuple(
        tuple((b + 0.01 * i, 0.003 * (a + 1), -0.0005) for a, b in enumerate(base)) for i in range(days)
    )
    start = first_day * DAY
    return PckSegmentSpec(class_id, start, start + days * DAY, start, DAY, records, name)


# Two overlapping segments of one class: days 0-8 and 4-12; the second wins in 4-8.
OVERLAP = (
    _ramp_segment(CLASS_ID, 0.0, 8, (0.1, 0.2, 0.3), "EARLY"),
    _ramp_segment(CLASS_ID, 4.0, 8, (1.1, 0.7, 2.3), "LATE"),
)
# Two disjoint segments of one class (days 0-2 and 4-6) and one of another class.
GAP = (
    _ramp_segment(CLASS_ID, 0.0, 2, (0.1, 0.2, 0.3), "FIRST"),
    _ramp_segment(CLASS_ID, 4.0, 2, (0.4, 0.5, 0.6), "SECOND"),
    _ramp_segment(OTHER_CLASS_ID, -3.0, 1, (0.7, 0.8, 0.9), "OTHER"),
)
# Constant angles phi = pi/2, delta = w = 0 over one day.
QUARTER_TURN = (PckSegmentSpec(CLASS_ID, 0.0, DAY, 0.0, DAY, (((np.pi / 2,), (0.0,), (0.0,)),), "QUARTER"),)


def write_pck(path: Path, segments: tuple[PckSegmentSpec, ...], frame: str = "J2000") -> Path:
    """A binary PCK holding `segments` in order."""
    path = Path(path)
    path.unlink(missing_ok=True)
    handle = spiceypy.pckopn(str(path), "ZERIN PCK FIXTURE", 0)
    try:
        for seg in segments:
            cdata = np.array(seg.coefficients, dtype=float).ravel()
            spiceypy.pckw02(
                handle, seg.class_id, frame, seg.first, seg.last, seg.name, seg.intlen,
                len(seg.coefficients), seg.degree, cdata, seg.btime,
            )
    finally:
        spiceypy.pckcls(handle)
    return path


def patch_first_summary_int(path: Path, kind: str, field: str, value: int) -> Path:
    """Overwrite one integer of the first summary of a little-endian PCK or SPK (`kind`)."""
    data = bytearray(Path(path).read_bytes())
    fward = struct.unpack_from("<i", data, 76)[0]
    offset = (fward - 1) * 1024 + 24 + SUMMARY_INT_OFFSETS[kind][field]
    struct.pack_into("<i", data, offset, value)
    Path(path).write_bytes(bytes(data))
    return Path(path)


def patch_id_word(source: Path, target: Path, id_word: bytes) -> Path:
    """A copy of `source` with another 8-byte DAF ID word."""
    data = bytearray(Path(source).read_bytes())
    data[0:8] = id_word.ljust(8)[:8]
    Path(target).write_bytes(bytes(data))
    return Path(target)


def type13_samples(count: int = 12) -> tuple[np.ndarray, np.ndarray]:
    """Epochs (s past J2000, every 600 s) and states (km, km/s) of a circular orbit."""
    epochs = np.arange(count, dtype=float) * 600.0
    omega = 2.0 * np.pi / 5400.0
    radius = 7000.0
    phase = omega * epochs
    states = np.column_stack([
        radius * np.cos(phase), radius * np.sin(phase), 10.0 * np.sin(phase),
        -radius * omega * np.sin(phase), radius * omega * np.cos(phase), 10.0 * omega * np.cos(phase),
    ])
    return epochs, states


def write_type13_spk(path: Path, count: int = 12, window: int = 4) -> Path:
    """An SPK with one type 13 segment (body 1999 about 399, J2000) over type13_samples."""
    path = Path(path)
    path.unlink(missing_ok=True)
    epochs, states = type13_samples(count)
    handle = spiceypy.spkopn(str(path), "ZERIN SPK FIXTURE", 0)
    try:
        # spkw13 takes the polynomial degree: 2 * window - 1 for Hermite.
        spiceypy.spkw13(handle, 1999, 399, "J2000", epochs[0], epochs[-1], "HERMITE", 2 * window - 1, count, states, epochs)
    finally:
        spiceypy.spkcls(handle)
    return path


def write_all(folder: Path) -> dict[str, Path]:
    """Every fixture kernel in `folder`, by name."""
    folder = Path(folder)
    folder.mkdir(parents=True, exist_ok=True)
    out = {
        "overlap": write_pck(folder / "overlap.bpc", OVERLAP),
        "gap": write_pck(folder / "gap.bpc", GAP),
        "quarter_turn": write_pck(folder / "quarter_turn.bpc", QUARTER_TURN),
    }
    out["wrong_type"] = patch_first_summary_int(write_pck(folder / "wrong_type.bpc", GAP), "pck", "data_type", 3)
    out["wrong_frame"] = patch_first_summary_int(write_pck(folder / "wrong_frame.bpc", GAP), "pck", "inertial_frame", 17)
    out["type13"] = write_type13_spk(folder / "type13.bsp")
    return out


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    for name, file in write_all(Path(sys.argv[1])).items():
        print(f"{name}: {file}")
