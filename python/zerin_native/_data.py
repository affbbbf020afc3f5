"""Data loaded on first need: leap seconds, the IAU 2000A nutation series, DE421.

Nothing here runs at import. Each ``ensure_*`` call does its work once per
process (guarded by a lock, so threads may race to the first call) and is cheap
afterwards.
"""

from __future__ import annotations

import os
import tempfile
import threading
import warnings
from importlib import resources
from pathlib import Path

import numpy as np

import _zerin_native as native

_lock = threading.Lock()
_leap_table: tuple[np.ndarray, np.ndarray] | None = None  # (jd_utc of each step, TAI - UTC in s)
_nutation_done = False

_MONTHS = ["JAN", "FEB", "MAR", "APR", "MAY", "JUN", "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"]

LEAP_SECONDS_HELP = (
    "leap seconds are needed to convert UTC: install astropy-iers-data "
    "(pip install astropy-iers-data, the IERS Leap_Second.dat) or pyerfa, or call "
    "zerin_native.load_leap_seconds(path) with a NAIF leap-second kernel (naif0012.tls)"
)
EPHEMERIS_HELP = (
    "the default ephemeris DE421 comes from the skyfield-data package: "
    "pip install skyfield-data, or pass the path of any SPK kernel: zerin_native.Ephemeris(path)"
)


def _leap_steps_from_iers_file(path: Path) -> list[tuple[int, int, int, float]]:
    """(year, month, day, TAI-UTC) rows of an IERS ``Leap_Second.dat`` (MJD, day, month, year, TAI-UTC)."""
    steps = []
    for line in path.read_text(encoding="ascii").splitlines():
        fields = line.split()
        if len(fields) == 5 and not line.lstrip().startswith("#"):
            _mjd, day, month, year, dat = fields
            steps.append((int(year), int(month), int(day), float(dat)))
    return steps


def _leap_steps() -> tuple[list[tuple[int, int, int, float]], str]:
    """Leap-second steps from the first installed source, and the source's name."""
    try:
        import astropy_iers_data
    except ImportError:
        pass
    else:
        path = Path(astropy_iers_data.IERS_LEAP_SECOND_FILE)
        if path.is_file():
            return _leap_steps_from_iers_file(path), f"astropy-iers-data ({path.name})"
    try:
        import erfa
    except ImportError:
        raise RuntimeError(LEAP_SECONDS_HELP) from None
    rows = [(int(r["year"]), int(r["month"]), 1, float(r["tai_utc"]))
            for r in erfa.leap_seconds.get() if int(r["year"]) >= 1972]
    return rows, "pyerfa"


def lsk_text(steps: list[tuple[int, int, int, float]], source: str) -> str:
    """A NAIF text leap-second kernel (DELTET variables, NAIF "Time" required reading) for the steps."""
    rows = ("\n" + " " * 27).join(f"{dat:.1f}, @{y:d}-{_MONTHS[m - 1]}-{d:d}" for y, m, d, dat in steps)
    return ("KPL/LSK\n\n"
            f"Leap seconds from {source}.\n\n"
            "\\begindata\n\n"
            "DELTET/DELTA_T_A       =   32.184\n"
            "DELTET/K               =    1.657D-3\n"
            "DELTET/EB              =    1.671D-2\n"
            "DELTET/M               = (  6.239996D0   1.99096871D-7 )\n\n"
            f"DELTET/DELTA_AT        = ( {rows} )\n\n"
            "\\begintext\n")


def _install_leap_table(steps: list[tuple[int, int, int, float]]) -> None:
    global _leap_table
    jd = np.array([native.julian_day(y, m, d, 0.0) for y, m, d, _ in steps])
    _leap_table = (jd, np.array([dat for *_, dat in steps]))


def load_leap_seconds(path: str | os.PathLike) -> None:
    """Load a NAIF leap-second kernel (for example ``naif0012.tls``) instead of the installed table.

    The kernel is handed to ``_zerin_native.load_naif_lsk``; its DELTET/DELTA_AT
    rows also feed the TDB -> UTC inversion of this package.
    """
    import re

    text = Path(path).read_text(encoding="ascii", errors="replace")
    native.load_naif_lsk(str(path))
    steps = []
    for dat, y, mon, d in re.findall(r"([0-9.]+)\s*,\s*@(\d+)-([A-Z]{3})-(\d+)", text):
        steps.append((int(y), _MONTHS.index(mon) + 1, int(d), float(dat)))
    with _lock:
        _install_leap_table(steps)


def ensure_leap_seconds() -> tuple[np.ndarray, np.ndarray]:
    """Load the installed leap-second table into the module once; return (jd_utc of steps, TAI-UTC)."""
    if _leap_table is not None:
        return _leap_table
    with _lock:
        if _leap_table is None:
            steps, source = _leap_steps()
            with tempfile.TemporaryDirectory() as tmp:
                path = Path(tmp) / "leapseconds.tls"
                path.write_text(lsk_text(steps, source), encoding="ascii")
                native.load_naif_lsk(str(path))
            _install_leap_table(steps)
    assert _leap_table is not None
    return _leap_table


def nutation_series() -> tuple[list, list, int, int]:
    """The IAU 2000A (IERS 2010, 2000_R06) series shipped with the package, as the arguments of
    ``set_nutation_2000a_tables`` (rows ``[sin, cos, m_1 .. m_14]`` in microarcseconds)."""
    with resources.files(__package__).joinpath("data", "iau2000a_r06.npz").open("rb") as handle:
        with np.load(handle) as data:
            parts = []
            for name in ("longitude", "obliquity"):
                coefficients = data[f"{name}_coefficients"].tolist()
                multipliers = data[f"{name}_multipliers"].tolist()
                parts.append(([c + m for c, m in zip(coefficients, multipliers)], int(data[f"{name}_j0_count"])))
    (lon, lon_j0), (obl, obl_j0) = parts
    return lon, obl, lon_j0, obl_j0


def ensure_nutation() -> None:
    """Register the shipped IAU 2000A series once, unless the caller registered tables already."""
    global _nutation_done
    if _nutation_done:
        return
    with _lock:
        if not _nutation_done:
            if not native.nutation_2000r06_series_ready():
                native.set_nutation_2000a_tables(*nutation_series())
            _nutation_done = True


def default_ephemeris_path() -> Path:
    """DE421 from the skyfield-data package."""
    try:
        import skyfield_data
    except ImportError:
        raise RuntimeError(EPHEMERIS_HELP) from None
    with warnings.catch_warnings():
        # skyfield-data warns about the age of its Earth-orientation file; DE421 does not expire.
        warnings.simplefilter("ignore")
        path = Path(skyfield_data.get_skyfield_data_path()) / "de421.bsp"
    if not path.is_file():
        raise RuntimeError(EPHEMERIS_HELP)
    return path
