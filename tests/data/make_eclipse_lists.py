"""Record the geocentric eclipse lists on DE421, bit for bit.

    .venv/bin/python tests/data/make_eclipse_lists.py

writes tests/data/eclipse_lists_de421.txt: every event that
find_lunar_eclipses and find_solar_eclipses report over 1900-01-01 to
2053-10-01 (TDB; DE421 from skyfield-data ends on 2053-10-09), with the Sun
and Moon relative to the Earth's centre built from the kernel's segments
(tests/de421_evaluators.py), the radii of the benchmarks and a 5-day step.
Each event line holds the kind (L or S) and the IEEE-754 bit patterns of
t_mid, t_start, t_end and value as 16 hexadecimal digits. Two more runs are
recorded as SHA-256 digests of the same lines: a 16-day step, which misses
some eclipses, and a Moon of radius 8000 km with an Earth of 12000 km, whose
phases outlast the contact windows on one side or both (t_start or t_end
then equal to t_mid). Steps from 0.5 to 14 days give the 5-day list.

The file pins the lists as they were before the searches were optimised:
the optimisations must leave every bit of every event unchanged. Rewrite it
only for a deliberate change of the results.
"""

from __future__ import annotations

import hashlib
import struct
import sys
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent))

R_SUN, R_MOON, R_EARTH = 696340.0, 1737.1, 6378.1366
START, END = 2415020.5, 2471171.5  # 1900-01-01 and 2053-10-01, TDB
FULL_STEP = 5.0
# (step, r_moon, r_earth) of the runs kept as digests.
DIGEST_RUNS = ((16.0, R_MOON, R_EARTH), (5.0, 8000.0, 12000.0))
OUTPUT = HERE / "eclipse_lists_de421.txt"


def bits(x: float) -> str:
    """The 64 bits of a double as 16 hexadecimal digits."""
    return struct.pack(">d", x).hex()


def event_lines(zn, sun, moon, dt: float, r_moon: float = R_MOON, r_earth: float = R_EARTH) -> list[str]:
    """One line per event: lunar eclipses first, then solar, each in candidate order."""
    lines = []
    for kind, events in (("L", zn.find_lunar_eclipses(sun, moon, START, END, R_SUN, r_moon, r_earth, dt)),
                         ("S", zn.find_solar_eclipses(sun, moon, START, END, R_SUN, r_moon, dt))):
        for e in events:
            lines.append(" ".join([kind] + [bits(x) for x in (e.t_mid, e.t_start, e.t_end, e.value)]))
    return lines


def digest(lines: list[str]) -> str:
    return hashlib.sha256("\n".join(lines).encode()).hexdigest()


def geocentric_sun_moon(zn, path):
    from de421_evaluators import de421_bodies

    bodies = de421_bodies(zn, path)
    return (zn.RelativeEvaluator(bodies["sun"], bodies["earth"]),
            zn.RelativeEvaluator(bodies["moon"], bodies["earth"]))


def read(path: Path = OUTPUT) -> tuple[list[str], dict[tuple[float, float, float], str]]:
    """(event lines of the 5-day run, {(step, r_moon, r_earth): digest}) from the recorded file."""
    lines, digests = [], {}
    for line in path.read_text().splitlines():
        if line.startswith("#") or not line:
            continue
        if line.startswith("digest "):
            _, step, r_moon, r_earth, value = line.split()
            digests[float(step), float(r_moon), float(r_earth)] = value
        else:
            lines.append(line)
    return lines, digests


def main() -> None:
    import _zerin_native as zn
    from reference_data import de421_file

    sun, moon = geocentric_sun_moon(zn, de421_file())
    lines = event_lines(zn, sun, moon, FULL_STEP)
    header = [
        "# find_lunar_eclipses (L) and find_solar_eclipses (S) on DE421, geocentric Sun and Moon,",
        f"# {START} to {END} TDB, r_sun {R_SUN} km, r_moon {R_MOON} km, r_earth {R_EARTH} km.",
        f"# Events of the {FULL_STEP}-day step: kind, then the bits of t_mid t_start t_end value.",
        "# digest lines: step, r_moon, r_earth, SHA-256 of the newline-joined event lines of that run.",
        "# Written by tests/data/make_eclipse_lists.py.",
    ]
    digests = [f"digest {dt} {r_moon} {r_earth} {digest(event_lines(zn, sun, moon, dt, r_moon, r_earth))}"
               for dt, r_moon, r_earth in DIGEST_RUNS]
    OUTPUT.write_text("\n".join(header + digests + lines) + "\n")
    print(f"{OUTPUT}: {sum(line[0] == 'L' for line in lines)} lunar, "
          f"{sum(line[0] == 'S' for line in lines)} solar events")


if __name__ == "__main__":
    main()
