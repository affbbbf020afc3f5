"""A decade of solar and lunar eclipses on one timeline (PNG).

Usage: python examples/eclipse_timeline.py [--start YEAR] [--years N] [--out PATH]

Solar eclipses (seen anywhere on the Earth) are drawn above the axis, lunar
eclipses below; the marker tells the kind. A solar stem is taller the closer
the shadow axis passes to the Earth's centre (1.6 - |gamma|, gamma in Earth
radii); a lunar stem is as long as the penumbral magnitude (the depth of the
Moon in the Earth's shadow, in lunar diameters). Needs matplotlib
(``pip install .[plot]``) and DE421 from skyfield-data.
"""

from __future__ import annotations

import argparse
import tempfile
from datetime import datetime, timedelta, timezone
from pathlib import Path

import _zerin_native as native
from zerin_native._eclipses import lunar_eclipses, solar_eclipses

J2000_UTC = datetime(2000, 1, 1, 11, 58, 55, 816000, tzinfo=timezone.utc)  # JD 2451545.0 TDB

SOLAR_STYLE = {"total": ("#111111", "o"), "hybrid": ("#7a3db8", "D"),
               "annular": ("#e08a00", "o"), "partial": ("#e6c300", "^")}
LUNAR_STYLE = {"total": ("#b22222", "o"), "partial": ("#d2691e", "s"), "penumbral": ("#8899aa", "v")}


def geocentric_sun_moon(path: str | None = None):
    """Geocentric Sun and Moon evaluators (TDB Julian date -> ICRF km, km/day) on an SPK file
    holding the DE4xx segments 10-0, 3-0, 399-3 and 301-3 (DE421 from skyfield-data by default)."""
    if path is None:
        import warnings

        from skyfield_data import get_skyfield_data_path
        with warnings.catch_warnings():  # its warning is about the Earth-orientation file, unused here
            warnings.simplefilter("ignore")
            path = str(Path(get_skyfield_data_path()) / "de421.bsp")
    handle = native.open_spk_kernel(path)
    seg = {}
    for summary in native.read_daf_catalog(path)["summaries"]:
        _, _, target, center, _, data_type, start_i, end_i = summary["descriptor"]
        seg[(target, center)] = handle.load_segment_evaluator(start_i, end_i, data_type)
    earth = native.SumEvaluator(seg[(3, 0)], seg[(399, 3)])
    moon = native.SumEvaluator(seg[(3, 0)], seg[(301, 3)])
    return native.RelativeEvaluator(seg[(10, 0)], earth), native.RelativeEvaluator(moon, earth)


def julian_date(year: int) -> float:
    """TDB Julian date of 1 January of a year, 0h (to a minute: good enough for a search window)."""
    return 2451545.0 + (datetime(year, 1, 1, tzinfo=timezone.utc) - J2000_UTC).total_seconds() / 86400.0


def approximate_utc(jd_tdb: float) -> datetime:
    """TDB Julian date to a UTC datetime for the picture (TDB - UTC taken as 69 s)."""
    return J2000_UTC + timedelta(days=jd_tdb - 2451545.0, seconds=-5.0)


def draw(start_year: int, years: int, out: Path) -> Path:
    import matplotlib

    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    sun, moon = geocentric_sun_moon()
    a, b = julian_date(start_year), julian_date(start_year + years)
    solar = solar_eclipses(sun, moon, a, b)
    lunar = lunar_eclipses(sun, moon, a, b)

    fig, ax = plt.subplots(figsize=(12, 4.8))
    ax.axhline(0.0, color="#444444", lw=1.0)
    rows = [(e.jd_tdb, *SOLAR_STYLE[e.kind], 0.25 + 0.6 * (1.6 - min(abs(e.gamma), 1.6)) / 1.6) for e in solar]
    rows += [(e.jd_tdb, *LUNAR_STYLE[e.kind], -0.25 - 0.6 * min(e.penumbral_magnitude, 3.0) / 3.0) for e in lunar]
    previous = {True: -1e9, False: -1e9}
    for jd, colour, marker, height in sorted(rows):
        above = height > 0.0
        # Eclipses a month apart: move the second label aside so that the dates stay legible.
        shift = 6 if jd - previous[above] < 45.0 else 0
        previous[above] = jd
        when = approximate_utc(jd)
        ax.vlines(when, 0.0, height, color=colour, lw=1.0)
        ax.plot(when, height, marker=marker, color=colour, ms=8, ls="none")
        ax.annotate(when.strftime("%Y-%m-%d"), (when, height), xytext=(shift, 7 if above else -7),
                    textcoords="offset points", rotation=90, fontsize=6.5, ha="left" if shift else "center",
                    va="bottom" if above else "top")
    handles = [plt.Line2D([], [], color=c, marker=m, ls="none", label=f"solar {k}") for k, (c, m) in SOLAR_STYLE.items()]
    handles += [plt.Line2D([], [], color=c, marker=m, ls="none", label=f"lunar {k}") for k, (c, m) in LUNAR_STYLE.items()]
    ax.legend(handles=handles, loc="upper left", bbox_to_anchor=(1.0, 1.0), fontsize=8, frameon=False)
    ax.set_ylim(-1.35, 1.35)
    ax.set_yticks([0.6, -0.6], ["solar\n(height: 1.6 - |gamma|)", "lunar\n(height: penumbral\nmagnitude)"])
    ax.tick_params(axis="y", length=0)
    for side in ("left", "right", "top"):
        ax.spines[side].set_visible(False)
    ax.set_title(f"Eclipses {start_year}-{start_year + years - 1}: {len(solar)} solar, {len(lunar)} lunar "
                 "(DE421, greatest eclipse)")
    fig.tight_layout()
    out.parent.mkdir(parents=True, exist_ok=True)
    fig.savefig(out, dpi=120)
    plt.close(fig)
    return out


def main(argv: list[str] | None = None) -> Path:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--start", type=int, default=2026, help="first year (default 2026)")
    parser.add_argument("--years", type=int, default=10, help="number of years (default 10)")
    parser.add_argument("--out", type=Path, default=Path(tempfile.gettempdir()) / "eclipse_timeline.png")
    args = parser.parse_args(argv)
    out = draw(args.start, args.years, args.out)
    print(out)
    return out


if __name__ == "__main__":
    main()
