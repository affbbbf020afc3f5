"""Draw a chart wheel: zodiac ring, house cusps, the Ascendant and Midheaven, the ten bodies
and the major aspects between them, for an instant and a site, with zerin_native.

    python examples/chart_wheel.py                                   # now, at Greenwich
    python examples/chart_wheel.py --when 2024-04-08T18:17 --lat 40.71 --lon -74.01 --system K \\
        --output wheel.png

Needs matplotlib (pip install .[plot]). Writes a PNG and prints its path.
"""

from __future__ import annotations

import argparse
import datetime as dt
import math
import tempfile
from pathlib import Path

import zerin_native

SIGN_ABBREVIATIONS = ["Ari", "Tau", "Gem", "Cnc", "Leo", "Vir", "Lib", "Sco", "Sgr", "Cap", "Aqr", "Psc"]
BODY_LABELS = {"sun": "Su", "moon": "Mo", "mercury": "Me", "venus": "Ve", "mars": "Ma", "jupiter": "Ju",
               "saturn": "Sa", "uranus": "Ur", "neptune": "Ne", "pluto": "Pl"}
# Major aspects: angle (degrees), orb (degrees), colour.
ASPECTS = {"conjunction": (0.0, 8.0, "#444444"), "sextile": (60.0, 5.0, "#1f77b4"),
           "square": (90.0, 7.0, "#d62728"), "trine": (120.0, 7.0, "#2ca02c"),
           "opposition": (180.0, 8.0, "#d62728")}


def aspects(longitudes: dict[str, float]) -> list[tuple[str, str, str]]:
    """(body, body, aspect name) of every pair within its orb."""
    names = list(longitudes)
    found = []
    for i, a in enumerate(names):
        for b in names[i + 1:]:
            separation = abs((longitudes[a] - longitudes[b] + 180.0) % 360.0 - 180.0)
            for aspect, (angle, orb, _colour) in ASPECTS.items():
                if abs(separation - angle) <= orb:
                    found.append((a, b, aspect))
    return found


def draw(when, lat_deg: float, lon_deg: float, system: str, output: Path) -> Path:
    import matplotlib

    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    eph = zerin_native.Ephemeris()
    chart = eph.chart(when, lat_deg, lon_deg, system)
    longitudes = {name: p.longitude_deg for name, p in eph.apparent(when).items()}
    speeds = {name: p.speed_deg_per_day for name, p in eph.apparent(when).items()}

    def angle(longitude: float) -> float:
        """Plot angle (radians): the Ascendant at nine o'clock, longitude counter-clockwise."""
        return math.radians(180.0 + longitude - chart.asc_deg)

    def point(longitude: float, radius: float) -> tuple[float, float]:
        a = angle(longitude)
        return radius * math.cos(a), radius * math.sin(a)

    fig, ax = plt.subplots(figsize=(8, 8))
    ax.set_aspect("equal")
    ax.axis("off")
    for radius in (1.0, 0.85, 0.55):
        ax.add_patch(plt.Circle((0, 0), radius, fill=False, lw=1.2, color="black"))
    for k in range(12):  # zodiac ring
        ax.plot(*zip(point(30.0 * k, 0.85), point(30.0 * k, 1.0)), color="black", lw=0.8)
        x, y = point(30.0 * k + 15.0, 0.925)
        ax.text(x, y, SIGN_ABBREVIATIONS[k], ha="center", va="center", fontsize=10)
    for k, cusp in enumerate(chart.cusps_deg):  # house cusps
        angular = k in (0, 3, 6, 9)
        ax.plot(*zip(point(cusp, 0.3 if angular else 0.55), point(cusp, 0.85)), color="#8c564b",
                lw=2.0 if angular else 0.8)
        nxt = chart.cusps_deg[(k + 1) % 12]
        middle = cusp + ((nxt - cusp) % 360.0) / 2.0
        x, y = point(middle, 0.6)
        ax.text(x, y, str(k + 1), ha="center", va="center", fontsize=8, color="#8c564b")
    for label, longitude in (("Asc", chart.asc_deg), ("MC", chart.mc_deg)):
        x, y = point(longitude, 1.08)
        ax.text(x, y, label, ha="center", va="center", fontsize=11, fontweight="bold")
    for a, b, aspect in aspects(longitudes):  # aspect lines inside the wheel
        if aspect != "conjunction":
            ax.plot(*zip(point(longitudes[a], 0.55), point(longitudes[b], 0.55)), color=ASPECTS[aspect][2],
                    lw=0.9, alpha=0.8)
    placed: list[float] = []
    for name, longitude in sorted(longitudes.items(), key=lambda item: item[1]):
        radius = 0.75
        while any(abs((longitude - other + 180.0) % 360.0 - 180.0) < 8.0 and abs(r - radius) < 0.01
                  for other, r in placed):
            radius -= 0.06  # stack close bodies inwards
        placed.append((longitude, radius))
        ax.plot(*zip(point(longitude, 0.55), point(longitude, 0.58)), color="black", lw=1.0)
        x, y = point(longitude, radius)
        label = BODY_LABELS[name] + (" R" if speeds[name] < 0 else "")
        ax.text(x, y, label, ha="center", va="center", fontsize=10, color="#1f3b73", fontweight="bold")
    moment = zerin_native.datetime_from_jd_utc(zerin_native.jd_utc(when))
    ax.set_title(f"{moment:%Y-%m-%d %H:%M} UTC   lat {lat_deg:+.2f}  lon {lon_deg:+.2f}   "
                 f"{zerin_native.HOUSE_SYSTEMS[chart.system]} houses", fontsize=11)
    ax.set_xlim(-1.15, 1.15)
    ax.set_ylim(-1.15, 1.15)
    output.parent.mkdir(parents=True, exist_ok=True)
    fig.savefig(output, dpi=100, bbox_inches="tight")
    plt.close(fig)
    return output


def main(argv: list[str] | None = None) -> Path:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--when", default=dt.datetime.now(dt.timezone.utc).isoformat(timespec="minutes"),
                        help="UTC instant, ISO 8601 (default: now)")
    parser.add_argument("--lat", type=float, default=51.4769, help="latitude, degrees north")
    parser.add_argument("--lon", type=float, default=-0.0005, help="longitude, degrees east")
    parser.add_argument("--system", default="P", help="house system: C E K O P R W")
    parser.add_argument("--output", type=Path, default=Path(tempfile.gettempdir()) / "chart_wheel.png")
    args = parser.parse_args(argv)
    path = draw(args.when, args.lat, args.lon, args.system, args.output)
    print(path)
    return path


if __name__ == "__main__":
    main()
