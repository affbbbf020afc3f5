"""``Ephemeris``: body chains from an SPK kernel's catalog and the everyday jobs built on them."""

from __future__ import annotations

import os
from typing import Any, Callable, Iterable

import numpy as np

import _zerin_native as native

from . import _data, _time
from ._events import ZODIAC_SIGNS, Chart, HeliacalEvent, Ingress, MoonPhase, Position, Station

# NAIF codes of the bodies reachable by name. Mars to Pluto are their system barycentres,
# as in the planetary evaluator (the offset of the planet's centre is under 1 mas from the Earth).
BODY_CODES = {"sun": 10, "mercury": 199, "venus": 299, "earth": 399, "moon": 301, "emb": 3,
              "mars": 4, "jupiter": 5, "saturn": 6, "uranus": 7, "neptune": 8, "pluto": 9}
PLANETS = ("sun", "moon", "mercury", "venus", "mars", "jupiter", "saturn", "uranus", "neptune", "pluto")

# (target, centre) of the fourteen public routes of NativePlanetaryEvaluator, in its order.
PUBLIC_ROUTES = ((10, 0), (3, 0), (399, 3), (301, 3), (1, 0), (199, 1), (2, 0), (299, 2),
                 (4, 0), (5, 0), (6, 0), (7, 0), (8, 0), (9, 0))

HOUSE_SYSTEMS = {"C": "Campanus", "E": "Equal", "K": "Koch", "O": "Porphyry", "P": "Placidus",
                 "R": "Regiomontanus", "W": "Whole Sign"}
PHASES = ("new moon", "first quarter", "full moon", "last quarter")

SUN_RADIUS_KM = 696000.0


def _wrap180(x: Any) -> Any:
    return (np.asarray(x) + 180.0) % 360.0 - 180.0


def _sidereal_time(jd_ut1: float, jd_tt: float, dpsi_deg: float) -> float:
    """Greenwich apparent sidereal time in degrees (IERS Conventions 2010, eqs. 5.32, 5.35, 5.36).

    GMST = ERA(UT1) + P(t), P the polynomial in TT centuries t; the module's GMST evaluates P at
    UT1, so P(TT) - P(UT1) is added, read off the module as GMST - ERA at each date (at most a few
    times 0.1 mas). The equation of the equinoxes is Delta psi cos eps_A with the mean obliquity.
    """
    gast = native.apparent_sidereal_time(jd_ut1, dpsi_deg, native.mean_obliquity_p03(jd_tt))
    polynomial_tt = native.greenwich_mean_sidereal_time(jd_tt) - native.earth_rotation_angle(jd_tt)
    polynomial_ut1 = native.greenwich_mean_sidereal_time(jd_ut1) - native.earth_rotation_angle(jd_ut1)
    return float(gast + _wrap180(polynomial_tt - polynomial_ut1))


class Ephemeris:
    """An SPK kernel with its body chains, and the jobs: apparent positions, charts and event searches.

    ``Ephemeris()`` opens DE421 from the skyfield-data package; ``Ephemeris(path)`` any SPK kernel
    whose segments chain each body to the solar-system barycentre (NAIF codes, ICRF frame).
    Instants (``when``, ``start``, ``end``) are aware datetimes, ISO 8601 strings (UTC), numpy
    datetime64 or UTC Julian dates; ``when`` may hold many. Data (leap seconds, nutation tables)
    load on first need. Calls release the interpreter lock inside the module, so threads may share
    one ``Ephemeris``.
    """

    def __init__(self, path: str | os.PathLike | None = None) -> None:
        self.path = str(_data.default_ephemeris_path() if path is None else path)
        if not os.path.isfile(self.path):
            raise FileNotFoundError(f"no SPK kernel at {self.path}: pass the path of an existing .bsp file; "
                                    + _data.EPHEMERIS_HELP)
        self.handle = native.open_spk_kernel(self.path)
        # (target, centre) -> (start_i, end_i, data type, start_et, end_et); the widest segment wins.
        self.segments: dict[tuple[int, int], tuple[int, int, int, float, float]] = {}
        for summary in self.handle.catalog()["summaries"]:
            start_et, end_et, target, centre, _frame, kind, start_i, end_i = summary["descriptor"]
            key = (int(target), int(centre))
            old = self.segments.get(key)
            if old is None or end_et - start_et > old[4] - old[3]:
                self.segments[key] = (int(start_i), int(end_i), int(kind), float(start_et), float(end_et))
        self._evaluators: dict[tuple[str, str], Any] = {}
        self._planetary: tuple[Any, list, dict] | None = None
        # TDB Julian dates that every segment of the planetary routes covers.
        routed = [self.segments[link] for link in PUBLIC_ROUTES if link in self.segments]
        self.coverage_jd_tdb = (max((r[3] for r in routed), default=-np.inf) / 86400.0 + _time.J2000,
                                min((r[4] for r in routed), default=np.inf) / 86400.0 + _time.J2000)

    def _check_coverage(self, jd_tdb: Any) -> None:
        lo, hi = self.coverage_jd_tdb
        epochs = np.asarray(jd_tdb, dtype=np.float64)
        if epochs.size and not (lo <= epochs.min() and epochs.max() <= hi):
            first, last = (_time.datetime_from_jd_utc(_time.jd_utc_from_tdb(x)) for x in (lo, hi))
            raise ValueError(f"instant outside the coverage of {self.path} ({first:%Y-%m-%d} to {last:%Y-%m-%d}): "
                             "pass a kernel that covers it, e.g. Ephemeris('de440.bsp')")

    # -- body chains ---------------------------------------------------------------------------
    def _path_to_ssb(self, code: int) -> list[tuple[int, int]]:
        """(target, centre) links from ``code`` down to the solar-system barycentre (0)."""
        centres = {t: c for t, c in self.segments}
        links = []
        while code != 0:
            if code not in centres:
                raise KeyError(code)
            links.append((code, centres[code]))
            code = centres[code]
        return links

    def _links(self, name: str) -> list[tuple[int, int]]:
        key = name.lower()
        if key not in BODY_CODES:
            raise ValueError(f"unknown body {name!r}: one of {', '.join(BODY_CODES)}")
        code = BODY_CODES[key]
        try:
            return self._path_to_ssb(code)
        except KeyError:
            if code in (199, 299):  # a kernel with the system barycentre only
                return self._path_to_ssb(code // 100)
            raise ValueError(f"{self.path} holds no segments chaining {name} (NAIF {code}) "
                             "to the solar-system barycentre") from None

    def _spec(self, link: tuple[int, int]) -> tuple[int, int, int]:
        start_i, end_i, kind, _a, _b = self.segments[link]
        return (start_i, end_i, kind)

    def _sum(self, links: Iterable[tuple[int, int]]) -> Any:
        evaluator: native.IEvaluator | None = None
        for link in links:
            segment = self.handle.load_segment_evaluator(*self._spec(link))
            evaluator = segment if evaluator is None else native.SumEvaluator(evaluator, segment)
        return evaluator

    def barycentric(self, name: str) -> Any:
        """Evaluator of a body relative to the solar-system barycentre (TDB Julian date -> km, km/day, ICRF)."""
        key = (name.lower(), "ssb")
        if key not in self._evaluators:
            self._evaluators[key] = self._sum(self._links(name))
        return self._evaluators[key]

    def geocentric(self, name: str) -> Any:
        """Evaluator of a body relative to the Earth's centre (TDB Julian date -> km, km/day, ICRF).

        The links the body and the Earth share (for the Moon, the Earth-Moon barycentre) are left
        out, so the Moon is Moon-EMB minus Earth-EMB, without the rounding of two barycentric sums.
        """
        key = (name.lower(), "earth")
        if key not in self._evaluators:
            body, earth = self._links(name), self._links("earth")
            while body and earth and body[-1] == earth[-1]:
                body, earth = body[:-1], earth[:-1]
            if not body:
                raise ValueError("the Earth seen from the Earth has no direction")
            self._evaluators[key] = (self._sum(body) if not earth
                                     else native.RelativeEvaluator(self._sum(body), self._sum(earth)))
        return self._evaluators[key]

    def route_specs(self) -> tuple[list[tuple[int, int, int]], dict[str, list[tuple[int, int, int]]]]:
        """The 14 public route specs and the body route specs of ``NativePlanetaryEvaluator`` for this kernel."""
        missing = [link for link in PUBLIC_ROUTES if link not in self.segments]
        if missing:
            raise ValueError(f"{self.path} lacks the segments {missing} (target, centre) "
                             "that the planetary evaluator needs")
        public = [self._spec(link) for link in PUBLIC_ROUTES]
        bodies = {name.capitalize(): [self._spec(link) for link in reversed(self._links(name))] for name in PLANETS}
        return public, bodies

    def _planetary_evaluator(self) -> tuple[Any, list, dict]:
        if self._planetary is None:
            public, bodies = self.route_specs()
            self._planetary = (native.NativePlanetaryEvaluator(self.handle), public, bodies)
        return self._planetary

    # -- apparent positions ---------------------------------------------------------------------
    def _apparent_rows(self, bodies: list[str], jd_tdb: np.ndarray, speed: bool = True) -> np.ndarray:
        """(n, len(bodies), 4): longitude, latitude (deg), distance (km), speed (deg/day) at TDB epochs.

        One ``evaluate_apparent_batch`` call (lock released) over the epochs; with ``speed`` its
        ``apparent_speed=True`` form, whose speed column is the rate of the apparent longitude of
        date itself (light time, deflection, aberration and the turning frame included).
        """
        unknown = [b for b in bodies if b not in PLANETS]
        if unknown:
            raise ValueError(f"unknown body {unknown[0]!r}: one of {', '.join(PLANETS)}")
        evaluator, public, routes = self._planetary_evaluator()
        names = [b.capitalize() for b in bodies]
        epochs = np.asarray(jd_tdb, dtype=np.float64).ravel()
        self._check_coverage(epochs)
        _data.ensure_nutation()
        rows = evaluator.evaluate_apparent_batch(names, public, routes, epochs, apparent_speed=speed)
        out = rows[..., :4]
        if not speed:
            out[..., 3] = np.nan
        return out

    def apparent(self, when: Any, bodies: Iterable[str] = PLANETS, *, speed: bool = True) -> dict[str, Position]:
        """Apparent geocentric positions in the true ecliptic and equinox of date.

        Light time, deflection by the Sun, Jupiter and Saturn, annual aberration, IAU 2006
        precession and IAU 2000A nutation: ``NativePlanetaryEvaluator.evaluate_apparent_batch``,
        one call for all the instants. Returns ``{"sun": Position, ..., "pluto": Position}``:
        floats for one instant, arrays shaped like ``when`` for many.
        ``speed_deg_per_day`` is the time derivative of the apparent longitude of date, computed in
        the module (the batch's ``apparent_speed=True``); ``speed=False`` (keyword) leaves it NaN and
        saves about 40% of the work.
        """
        tdb = _time.jd_tdb(_time.jd_utc(when))
        scalar = np.ndim(tdb) == 0
        names = [b.lower() for b in bodies]
        rows = self._apparent_rows(names, np.atleast_1d(tdb), speed=speed)
        if scalar:
            return {name: Position(*values) for name, values in zip(names, rows[0].tolist())}
        shape = np.shape(tdb)
        columns = np.moveaxis(rows, 0, -1).copy()  # (bodies, 4, n): each column contiguous
        return {name: Position(*(c.reshape(shape) for c in columns[k])) for k, name in enumerate(names)}

    def _longitude(self, body: str) -> Callable[[float], float]:
        return lambda t: float(self._apparent_rows([body], np.array([t]), speed=False)[0, 0, 0])

    def _speed(self, body: str) -> Callable[[float], float]:
        return lambda t: float(self._apparent_rows([body], np.array([t]))[0, 0, 3])

    # -- charts ----------------------------------------------------------------------------------
    def chart(self, when: Any, lat_deg: float, lon_deg: float, system: str = "P", *,
              ut1_minus_utc_s: float | None = None, delta_t_s: float | None = None) -> Chart:
        """ARMC, Ascendant, MC, Vertex, East Point and the 12 cusps at an instant and a site.

        ``lat_deg`` geographic latitude (north positive), ``lon_deg`` east longitude. ``system``:
        C Campanus, E Equal, K Koch, O Porphyry, P Placidus, R Regiomontanus, W Whole Sign.
        Sidereal time from UT1 (UTC + ``ut1_minus_utc_s``, or TT - ``delta_t_s``), nutation and
        obliquity at TT. Independent of the kernel (no ephemeris is read).

        The ARMC is the apparent sidereal time of IERS Conventions (2010), eqs. 5.32 and 5.35-5.36
        (the IAU 2006/2000A GST within 0.02 mas): the module's ``apparent_sidereal_time`` with the
        mean obliquity in the equation of the equinoxes (Delta psi cos eps_A), and the polynomial
        part of the mean sidereal time taken at TT (its argument is TT centuries). The module's
        ``reduce_local_angles`` puts the true obliquity and UT1 there, up to 0.3 mas away.
        """
        if not isinstance(system, str) or system[:1] not in HOUSE_SYSTEMS:
            raise ValueError(f"house system {system!r}: one of {', '.join(HOUSE_SYSTEMS)} "
                             f"({', '.join(HOUSE_SYSTEMS.values())})")
        _data.ensure_nutation()
        utc = _time.jd_utc(when)
        if np.ndim(utc) != 0:
            raise ValueError("chart takes one instant")
        jd_tt = float(_time.jd_tt(utc))
        jd_ut1 = _time.jd_ut1(utc, jd_tt, ut1_minus_utc_s, delta_t_s)
        _armc, eps, dpsi, _mc, _asc, _vertex, _east = native.reduce_local_angles(jd_ut1, jd_tt, lat_deg, lon_deg)
        armc = (_sidereal_time(jd_ut1, jd_tt, dpsi) + lon_deg) % 360.0
        armc = 0.0 if armc == 360.0 else armc  # a tiny negative sum rounds up to 360 under %
        mc, asc = native.mc_from_armc(armc, eps), native.asc_from_armc(armc, eps, lat_deg)
        vertex, east_point = native.vertex_from_armc(armc, eps, lat_deg), native.east_point_from_armc(armc, eps)
        cusps = native.calculate_houses_cusps(armc, eps, lat_deg, asc, mc, system)
        return Chart(system[:1], armc, asc, mc, vertex, east_point, tuple(cusps), eps, jd_ut1, jd_tt)

    # -- searches ----------------------------------------------------------------------------------
    def _interval(self, start: Any, end: Any) -> tuple[float, float]:
        a, b = float(_time.jd_tdb(start)), float(_time.jd_tdb(end))
        if not b > a:
            raise ValueError("end must be after start")
        self._check_coverage([a, b])
        return a, b

    @staticmethod
    def _grid(a: float, b: float, step: float) -> np.ndarray:
        count = max(2, int(np.ceil((b - a) / step)) + 1)
        return np.linspace(a, b, count)

    @staticmethod
    def _root(f: Callable[[float], float], lo: float, hi: float) -> float | None:
        try:
            return native.brent_root(f, lo, hi, 1e-9, 100)
        except RuntimeError:
            return None

    def stations(self, body: str, start: Any, end: Any) -> list[Station]:
        """Stations of ``body`` in apparent geocentric ecliptic longitude of date (light time,
        aberration), in time order: kind "retrograde" where the longitude starts to decrease,
        "direct" where it starts to increase again."""
        name = body.lower()
        if name in ("sun", "moon"):
            raise ValueError(f"the {name} has no stations")
        a, b = self._interval(start, end)
        grid = self._grid(a, b, 1.0)
        lon = self._apparent_rows([name], grid, speed=False)[:, 0, 0]
        step = _wrap180(np.diff(lon))
        speed = self._speed(name)
        events: list[Station] = []
        for i in np.nonzero(np.sign(step[1:]) != np.sign(step[:-1]))[0]:
            t = self._root(speed, grid[i], grid[i + 2])
            if t is None or not a <= t <= b or (events and abs(t - events[-1].jd_tdb) < 1e-6):
                continue
            kind = "retrograde" if step[i] > 0 else "direct"
            events.append(Station(kind, _time.utc_from_tdb(t), t, name, self._longitude(name)(t)))
        return events

    def moon_phases(self, start: Any, end: Any) -> list[MoonPhase]:
        """New moons, first quarters, full moons and last quarters: where the apparent longitude of the
        Moon minus that of the Sun (true ecliptic of date) passes 0, 90, 180 and 270 degrees."""
        a, b = self._interval(start, end)
        grid = self._grid(a, b, 1.0)
        rows = self._apparent_rows(["sun", "moon"], grid, speed=False)
        quarter = np.floor(((rows[:, 1, 0] - rows[:, 0, 0]) % 360.0) / 90.0).astype(int)
        events = []
        for i in np.nonzero(quarter[1:] != quarter[:-1])[0]:
            k = int(quarter[i + 1])
            target = 90.0 * k

            def offset(t: float, target: float = target) -> float:
                r = self._apparent_rows(["sun", "moon"], np.array([t]), speed=False)[0]
                return float(_wrap180(r[1, 0] - r[0, 0] - target))

            t = self._root(offset, grid[i], grid[i + 1])
            if t is not None:
                events.append(MoonPhase(PHASES[k], _time.utc_from_tdb(t), t, target))
        return events

    def ingresses(self, body: str, start: Any, end: Any) -> list[Ingress]:
        """Entries of ``body`` into zodiac signs (30-degree steps of apparent longitude of date),
        true sign changes only, in time order (a retrograde body re-enters the sign it left)."""
        name = body.lower()
        a, b = self._interval(start, end)
        grid = self._grid(a, b, 0.25 if name == "moon" else 1.0)
        lon = self._apparent_rows([name], grid, speed=False)[:, 0, 0]
        sign = np.floor(lon / 30.0).astype(int) % 12
        longitude = self._longitude(name)
        events = []
        for i in np.nonzero(sign[1:] != sign[:-1])[0]:
            s0, s1 = int(sign[i]), int(sign[i + 1])
            backwards = (s1 - s0) % 12 == 11
            boundary = 30.0 * (s0 if backwards else s1)
            t = self._root(lambda t: float(_wrap180(longitude(t) - boundary)), grid[i], grid[i + 1])
            if t is not None:
                events.append(Ingress("ingress", _time.utc_from_tdb(t), t, name, ZODIAC_SIGNS[s1],
                                      ZODIAC_SIGNS[s0], boundary, backwards))
        return events

    def lunar_eclipses(self, start: Any, end: Any) -> list[Any]:
        """Lunar eclipses in time order: ``_eclipses.LunarEclipse`` records with kind "penumbral",
        "partial" or "total", ``time`` and ``jd_tdb`` at greatest eclipse, ``umbral_magnitude``,
        ``penumbral_magnitude`` and the contacts (see docs/eclipses.md for the method)."""
        from . import _eclipses

        a, b = self._interval(start, end)
        found = _eclipses.lunar_eclipses(self.geocentric("sun"), self.geocentric("moon"), a, b,
                                         tdb_to_utc=_time.utc_from_tdb)
        return sorted(found, key=lambda e: e.jd_tdb)

    def solar_eclipses(self, start: Any, end: Any) -> list[Any]:
        """Solar eclipses seen anywhere on Earth, in time order: ``_eclipses.SolarEclipse`` records with
        kind "partial", "annular", "total" or "hybrid", ``time`` and ``jd_tdb`` at greatest eclipse.
        Unlike the module's ``find_solar_eclipses`` (overlap of the disks seen from the Earth's centre),
        these include the eclipses seen only from part of the surface."""
        from . import _eclipses

        a, b = self._interval(start, end)
        found = _eclipses.solar_eclipses(self.geocentric("sun"), self.geocentric("moon"), a, b,
                                         tdb_to_utc=_time.utc_from_tdb)
        return sorted(found, key=lambda e: e.jd_tdb)

    # -- visibility ----------------------------------------------------------------------------------
    def heliacal(self, ra_deg: float, dec_deg: float, magnitude: float, start: Any, lat_deg: float,
                 lon_deg: float, kind: str = "rising", *, search_days: int = 400,
                 limiting_magnitude: float = 6.5, extinction: float = 0.25,
                 ut1_minus_utc_s: float | None = None, delta_t_s: float | None = None) -> HeliacalEvent | None:
        """Heliacal rising (first morning visibility) or setting (last evening visibility) of a star
        given by its J2000 right ascension and declination (degrees) and visual magnitude, at a site
        (``lon_deg`` east positive), searched from ``start`` for ``search_days`` days.

        The arcus visionis comes from ``arcus_visionis(magnitude, limiting_magnitude, extinction)``;
        the Sun is the geocentric Sun, aberrated with the barycentric Earth; the module's epochs are
        UT1 + Delta T (TT), turned into TDB for the kernel. Delta T as in ``zerin_native.delta_t``.
        The rising is the module's ``search_heliacal_rising``. The setting is the last evening on which
        the star shows above the horizon when the Sun reaches minus the arcus visionis, built from the
        module's pieces (``heliacal_signed_elongation``, ``find_sun_at_alt``,
        ``target_topocentric_altitude``): the module's ``search_heliacal_setting`` looks for a last
        *morning* visibility, which a star (moving away from the Sun on the morning side) never has.
        Returns None when no event falls in the window.
        """
        if kind not in ("rising", "setting"):
            raise ValueError('kind must be "rising" or "setting"')
        _data.ensure_nutation()
        utc0 = float(_time.jd_utc(start))
        utc1 = utc0 + search_days
        if delta_t_s is None:
            dt0, dt1 = (float(x) for x in _time.delta_t([utc0, utc1], ut1_minus_utc_s=ut1_minus_utc_s))
        else:
            dt0 = dt1 = float(delta_t_s)
        jd_start_ut1 = _time.jd_ut1(utc0, float(_time.jd_tt(utc0)), ut1_minus_utc_s, delta_t_s)
        star = native.FixedStarEvaluator(ra_deg, dec_deg, 0.0, 0.0, 0.0, 0.0)
        sun = native.TtToTdbEvaluator(self.geocentric("sun"))
        earth = native.TtToTdbEvaluator(self.barycentric("earth"))
        av = native.arcus_visionis(magnitude, limiting_magnitude, extinction)
        rate = (dt1 - dt0) / search_days
        cache = native.NutationEpochCache()
        if kind == "rising":
            found = native.search_heliacal_rising(star, sun, jd_start_ut1, lat_deg, lon_deg, av, search_days,
                                                  dt0, earth, rate, cache)
            if not found.is_found:
                return None
            jd_event, elongation, altitude = found.jd_ut, found.elongation, found.star_altitude
        else:
            setting = _evening_setting(star, sun, earth, cache, jd_start_ut1, lat_deg, lon_deg, av, search_days,
                                       dt0, rate)
            if setting is None:
                return None
            jd_event, elongation, altitude = setting
        day_dt = dt0 + rate * (jd_event - jd_start_ut1)
        tdb = float(_time.jd_tdb_from_tt(jd_event + day_dt / 86400.0))
        return HeliacalEvent(f"heliacal {kind}", _time.utc_from_tdb(tdb), tdb, jd_event, av, elongation, altitude)


VISIBLE_ALTITUDE_DEG = -0.5667  # the module's limit on the star's altitude when the Sun is at -arcus visionis


def _evening_setting(star: Any, sun: Any, earth: Any, cache: Any, jd_start: float, lat: float, lon: float,
                     av: float, days: int, dt0: float, rate: float) -> tuple[float, float, float] | None:
    """Last evening visibility: the mirror of the module's rising test, composed from its pieces
    (signed elongation at local noon, the evening Sun at -arcus visionis, the star's altitude then).
    Returns (UT1 Julian date, elongation, altitude) of the last visible evening, or None."""
    midnight0 = np.floor(jd_start + 0.5 + lon / 360.0) - 0.5 - lon / 360.0
    last = None
    for day in range(days):
        midnight = midnight0 + day
        dt_day = dt0 + rate * (midnight + 0.5 - jd_start)
        elongation = native.heliacal_signed_elongation(star, sun, midnight + 0.5, dt_day, earth, cache)
        seen = None
        if elongation > 0.0:
            t = native.find_sun_at_alt(sun, midnight, lat, lon, -av, False, dt_day, earth)
            if t is not None and t >= jd_start:
                altitude = native.target_topocentric_altitude(star, t, lat, lon, 1013.25, 10.0, False, dt_day, None)
                if altitude > VISIBLE_ALTITUDE_DEG:
                    seen = (t, elongation, altitude)
        if seen is None and last is not None:
            return last
        last = seen
    return None
