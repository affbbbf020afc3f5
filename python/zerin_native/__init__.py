"""Python face of the ``_zerin_native`` extension module.

The extension holds the numerical work; this package composes its calls into the
everyday jobs (time conversion, ephemerides, apparent positions, charts, event
searches, heliacal visibility) and loads the data they need on first use:
leap seconds from astropy-iers-data (or pyerfa), the IAU 2000A (IERS 2010
2000_R06) nutation series shipped with the package, DE421 from skyfield-data.

    import zerin_native as zn
    eph = zn.Ephemeris()                       # DE421; Ephemeris(path) for any SPK kernel
    pos = eph.apparent("2024-04-08T18:17")     # {"sun": Position, ..., "pluto": Position}
    ch = eph.chart("2024-04-08T18:17", 51.48, 0.0, "P")
    eph.stations("mercury", "2025-01-01", "2026-01-01")

See docs/ in the repository for units, frames, time scales and measured accuracy.
``__version__`` is the project version, the same string as ``_zerin_native.__version__``.
"""

from __future__ import annotations

from typing import TYPE_CHECKING

import _zerin_native as native

from ._data import load_leap_seconds, nutation_series
from ._ephemeris import BODY_CODES, HOUSE_SYSTEMS, PLANETS, Ephemeris
from ._events import ZODIAC_SIGNS, Chart, Event, HeliacalEvent, Ingress, MoonPhase, Position, Station
from ._time import (datetime64_from_jd_utc, datetime_from_jd_utc, delta_t, delta_t_model, jd_tdb,
                    jd_tdb_from_tt, jd_tt, jd_tt_from_tdb, jd_utc, jd_utc_from_tdb, utc_from_tdb)

if TYPE_CHECKING:  # imported on first use at run time (__getattr__ below)
    from ._eclipses import LunarEclipse, SolarEclipse

#: The project version (pyproject.toml), the same string as ``_zerin_native.__version__``:
#: the build compiles it into the extension, so the package and the module it drives agree.
__version__: str = native.__version__

__all__ = [
    "native", "Ephemeris", "BODY_CODES", "HOUSE_SYSTEMS", "PLANETS", "ZODIAC_SIGNS",
    "Position", "Chart", "Event", "Station", "MoonPhase", "Ingress", "LunarEclipse", "SolarEclipse",
    "HeliacalEvent", "load_leap_seconds", "nutation_series",
    "jd_utc", "jd_tdb", "jd_tt", "jd_tdb_from_tt", "jd_tt_from_tdb", "jd_utc_from_tdb", "utc_from_tdb",
    "datetime_from_jd_utc", "datetime64_from_jd_utc", "delta_t", "delta_t_model",
]


def __getattr__(name: str):
    """The eclipse records (``LunarEclipse``, ``SolarEclipse``) come from ``zerin_native._eclipses``,
    imported on first use."""
    if name in ("LunarEclipse", "SolarEclipse"):
        from . import _eclipses

        return getattr(_eclipses, name)
    raise AttributeError(f"module {__name__!r} has no attribute {name!r}")
