"""First look at _zerin_native: what the module offers and a small computation.

Run with `make demo` (it builds and installs the module into .venv first).
"""

from __future__ import annotations

import math

import _zerin_native as zn


def main() -> None:
    print(f"module: {zn.__name__} ({zn.__doc__})")
    print(f"AVX2 kernels available: {zn._runtime_avx2_available()}")

    # The frame of the ecliptic seen from the equator: a rotation about x by
    # the obliquity of J2000 (84381.406 arcseconds, IAU 2006).
    eps = math.radians(84381.406 / 3600.0)
    to_ecliptic = zn.Mat3.rot_x(eps)
    north_celestial_pole = zn.Vec3(0.0, 0.0, 1.0)
    v = zn.Mat3.mul_vec(to_ecliptic, north_celestial_pole)
    lat = math.degrees(math.asin(v.z))
    print(f"celestial pole in ecliptic frame: ({v.x:.6f}, {v.y:.6f}, {v.z:.6f}), latitude {lat:.6f} deg")
    print(f"rotation is orthonormal: {to_ecliptic.is_orthonormal()}, det = {to_ecliptic.determinant():.15f}")


if __name__ == "__main__":
    main()
