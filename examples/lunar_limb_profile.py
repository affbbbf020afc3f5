"""Lunar limb profile of a generated body against position angle (PNG).

Usage: python examples/lunar_limb_profile.py [--tracks N] [--spacing DEG] [--bin DEG] [--out PATH]

The body is a sphere of 1737.4 km with generated relief: 1500 craters
(bowl, raised rim) and Gaussian massifs, most of them small, on broad
undulations, plus two features placed on
the limb on purpose, a 6 km massif at position angle 60 degrees and an
8 km deep crater at 200 degrees. It is sampled the way the Lunar Orbiter
Laser Altimeter samples the Moon: along near-polar ground tracks, one shot
every 0.05 degree of latitude, in Moon-centred Cartesian kilometres. The
observer sits 384,400 km away in the direction of selenographic longitude
5 degrees, latitude -3 degrees (a libration), with north towards the
body's pole. ``LolaPointCloud.project_max_radius_per_pa_bin`` returns, per
position-angle bin, the point reaching furthest from the centre on the sky
(its perspective-equivalent radius); the limb height is that radius minus
1737.4 km. Needs matplotlib (``pip install .[plot]``).
"""

from __future__ import annotations

import argparse
import functools
import tempfile
from pathlib import Path

import numpy as np

import _zerin_native as native

MOON_RADIUS_KM = 1737.4
OBSERVER_DISTANCE_KM = 384400.0
PLACED = ((60.0, 6.0, 1.2), (200.0, -8.0, 2.0))  # (position angle deg, relief km, angular radius deg)


def unit(v: np.ndarray) -> np.ndarray:
    return v / np.linalg.norm(v, axis=-1, keepdims=True)


def sky_basis(lon_deg: float, lat_deg: float) -> tuple[np.ndarray, np.ndarray, np.ndarray]:
    """Observer direction, sky east and sky north (Moon-fixed unit vectors) for an observer
    above selenographic (lon, lat); north is the pole's projection, east = observer x north,
    so that position angle runs from north through east as on the sky."""
    lon, lat = np.radians([lon_deg, lat_deg])
    observer = np.array([np.cos(lat) * np.cos(lon), np.cos(lat) * np.sin(lon), np.sin(lat)])
    north = unit(np.array([0.0, 0.0, 1.0]) - observer[2] * observer)
    return observer, np.cross(observer, north), north


def relief_km(directions: np.ndarray, rng: np.random.Generator, observer, east, north) -> np.ndarray:
    """Relief (km) at unit directions (n, 3): random craters and massifs plus the placed features."""
    n_features = 1500
    centres = unit(rng.normal(size=(n_features, 3)))
    size = np.radians(0.25 * (1.0 - rng.random(n_features)) ** -0.8)  # angular radius, many small ones
    size = np.minimum(size, np.radians(6.0))
    depth = rng.uniform(0.4, 1.0, n_features) * 1.5 * np.sqrt(size / np.radians(6.0))  # km
    is_crater = rng.random(n_features) < 0.75
    columns = directions.T.copy()  # plain element-wise dot products (a BLAS call per feature is slower here)

    def cos_distance(c: np.ndarray, index=slice(None)) -> np.ndarray:
        return columns[0, index] * c[0] + columns[1, index] * c[1] + columns[2, index] * c[2]

    h = np.zeros(len(directions))
    for c, s, d, crater in zip(centres, size, depth, is_crater):
        near = np.flatnonzero(cos_distance(c) > np.cos(2.5 * s))  # beyond 2.5 radii the feature is flat
        x = np.arccos(np.clip(cos_distance(c, near), -1.0, 1.0)) / s  # distance in feature radii
        if crater:
            h[near] += np.where(x < 1.0, -d * (1.0 - x * x), 0.0) + 0.25 * d * np.exp(-((x - 1.0) / 0.25) ** 2)
        else:
            h[near] += d * np.exp(-x * x)
    # Broad undulations (highlands and basins), 5 to 20 degrees across, up to 1.5 km either way.
    for c, s, d in zip(unit(rng.normal(size=(60, 3))), np.radians(rng.uniform(5.0, 20.0, 60)),
                       rng.uniform(-1.5, 1.5, 60)):
        near = np.flatnonzero(cos_distance(c) > np.cos(2.5 * s))
        h[near] += d * np.exp(-(np.arccos(np.clip(cos_distance(c, near), -1.0, 1.0)) / s) ** 2)
    for pa, height, radius in PLACED:
        a = np.radians(pa)
        c = np.cos(a) * north + np.sin(a) * east   # on the limb: perpendicular to the line of sight
        x = np.arccos(np.clip(cos_distance(c), -1.0, 1.0)) / np.radians(radius)
        h += height * np.exp(-x * x)
    return h


@functools.lru_cache(maxsize=2)  # the suite draws the picture and then inspects the same cloud
def generated_cloud(tracks: int, spacing_deg: float = 0.05, seed: int = 421) -> tuple[native.LolaPointCloud, tuple]:
    """A LOLA-style cloud: `tracks` near-polar ground tracks, one shot every `spacing_deg` of latitude."""
    rng = np.random.default_rng(seed)
    observer, east, north = sky_basis(5.0, -3.0)
    lat = np.radians(np.arange(-90.0 + spacing_deg / 2.0, 90.0, spacing_deg))
    lon0 = np.radians((np.arange(tracks) + rng.uniform(-0.3, 0.3, tracks)) * 360.0 / tracks)
    inclination = np.radians(rng.uniform(-0.5, 0.5, tracks))  # small tilt of each orbit plane
    lon = lon0[:, None] + inclination[:, None] * np.sin(lat)[None, :]
    lat2 = np.broadcast_to(lat, lon.shape)
    d = np.stack([np.cos(lat2) * np.cos(lon), np.cos(lat2) * np.sin(lon), np.sin(lat2)], axis=-1).reshape(-1, 3)
    r = MOON_RADIUS_KM + relief_km(d, rng, observer, east, north) + rng.normal(0.0, 0.005, len(d))
    p = d * r[:, None]
    return native.LolaPointCloud(p[:, 0], p[:, 1], p[:, 2]), (observer, east, north)


def limb_profile(cloud: native.LolaPointCloud, basis, bin_deg: float) -> tuple[np.ndarray, np.ndarray]:
    """(bin centre PA in degrees, limb height in km) for the occupied bins of [0, 360)."""
    observer, east, north = (native.Vec3(*map(float, v)) for v in basis)
    bins = cloud.project_max_radius_per_pa_bin(observer, east, north, 0.0, 360.0, bin_deg,
                                               observer_distance_km=OBSERVER_DISTANCE_KM)
    return np.asarray(bins.bin_centers_unwrapped_deg), np.asarray(bins.radii_km) - MOON_RADIUS_KM


def draw(tracks: int, bin_deg: float, out: Path, spacing_deg: float = 0.05) -> tuple[Path, np.ndarray, np.ndarray]:
    import matplotlib

    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    cloud, basis = generated_cloud(tracks, spacing_deg)
    pa, height = limb_profile(cloud, basis, bin_deg)

    fig, ax = plt.subplots(figsize=(12, 4.2))
    ax.plot(pa, height, color="#2b5d8a", lw=0.9, label=f"limb height, {bin_deg:g} deg bins")
    ax.axhline(0.0, color="#888888", lw=0.8, ls=":")
    for p, h, _ in PLACED:
        # A crater on the limb shows shallower than it is: terrain in front of and behind it fills the view.
        seen = height[np.argmin(np.abs(pa - p))]
        ax.axvline(p, color="#c0392b", lw=0.8, ls="--")
        ax.annotate(f"placed {'massif' if h > 0 else 'crater'} {h:+g} km", (p, seen), xytext=(6, 0),
                    textcoords="offset points", color="#c0392b", fontsize=8, va="center")
    for label, p in (("N", 0.0), ("E", 90.0), ("S", 180.0), ("W", 270.0)):
        ax.annotate(label, (p, 1.0), xycoords=("data", "axes fraction"), xytext=(0, 3),
                    textcoords="offset points", ha="center", fontsize=9)
    ax.set_xlim(0.0, 360.0)
    ax.set_xticks(np.arange(0.0, 361.0, 30.0))
    ax.set_xlabel("position angle (degrees, north through east)")
    ax.set_ylabel(f"height above {MOON_RADIUS_KM} km (km)")
    ax.set_title(f"Limb profile of a generated body: {cloud.size():,} LOLA-style shots on {tracks} tracks, "
                 f"observer at 384,400 km", pad=16)
    ax.legend(loc="lower left", fontsize=8, frameon=False)
    fig.tight_layout()
    out.parent.mkdir(parents=True, exist_ok=True)
    fig.savefig(out, dpi=120)
    plt.close(fig)
    return out, pa, height


def main(argv: list[str] | None = None) -> Path:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--tracks", type=int, default=360, help="ground tracks (default 360)")
    parser.add_argument("--spacing", type=float, default=0.05, help="shot spacing along a track, degrees")
    parser.add_argument("--bin", type=float, default=0.25, help="position-angle bin width, degrees (default 0.25)")
    parser.add_argument("--out", type=Path, default=Path(tempfile.gettempdir()) / "lunar_limb_profile.png")
    args = parser.parse_args(argv)
    out, _, _ = draw(args.tracks, args.bin, args.out, args.spacing)
    print(out)
    return out


if __name__ == "__main__":
    main()
