"""Result records: small frozen dataclasses whose field names carry their units.

Every event has ``kind``, ``time`` (aware UTC datetime) and ``jd_tdb`` (TDB
Julian date); searches return events in time order.
"""

from __future__ import annotations

import datetime as dt
from dataclasses import dataclass
from typing import Any

import numpy as np

ZODIAC_SIGNS = ("Aries", "Taurus", "Gemini", "Cancer", "Leo", "Virgo",
                "Libra", "Scorpio", "Sagittarius", "Capricorn", "Aquarius", "Pisces")


@dataclass(frozen=True)
class Position:
    """Apparent geocentric position in the true ecliptic and equinox of date.

    Floats for one instant, NumPy arrays (one element per instant) for many.
    ``speed_deg_per_day`` is the rate of the apparent longitude of date.
    """

    longitude_deg: Any
    latitude_deg: Any
    distance_km: Any
    speed_deg_per_day: Any

    @property
    def retrograde(self) -> Any:
        """True where the apparent longitude decreases."""
        below = np.asarray(self.speed_deg_per_day) < 0.0
        return below if below.ndim else bool(below)


@dataclass(frozen=True)
class Chart:
    """Angles and house cusps (ecliptic longitudes of date, degrees) at an instant and a site."""

    system: str
    armc_deg: float
    asc_deg: float
    mc_deg: float
    vertex_deg: float
    east_point_deg: float
    cusps_deg: tuple[float, ...]
    obliquity_deg: float
    jd_ut1: float
    jd_tt: float


@dataclass(frozen=True)
class Event:
    """A dated event: ``kind`` names it (for example "retrograde", "full moon")."""

    kind: str
    time: dt.datetime
    jd_tdb: float


@dataclass(frozen=True)
class Station(Event):
    """A station of ``body``: kind "retrograde" (the longitude starts to decrease) or "direct"."""

    body: str
    longitude_deg: float


@dataclass(frozen=True)
class MoonPhase(Event):
    """kind "new moon", "first quarter", "full moon" or "last quarter";
    ``elongation_deg`` is the target difference Moon - Sun in apparent longitude (0, 90, 180, 270)."""

    elongation_deg: float


@dataclass(frozen=True)
class Ingress(Event):
    """kind "ingress": ``body`` enters ``sign`` (from ``previous_sign``); ``retrograde`` when it enters backwards."""

    body: str
    sign: str
    previous_sign: str
    longitude_deg: float
    retrograde: bool


@dataclass(frozen=True)
class HeliacalEvent(Event):
    """kind "heliacal rising" or "heliacal setting": ``time`` is when the Sun reaches minus the arcus
    visionis in the morning twilight of the event day; ``jd_ut1`` the same instant in UT1."""

    jd_ut1: float
    arcus_visionis_deg: float
    elongation_deg: float
    star_altitude_deg: float
