"""Write the IAU 2000A (IERS 2010, 2000_R06) nutation series as package data.

Reads ``tab5.3a.txt`` (nutation in longitude) and ``tab5.3b.txt`` (nutation in
obliquity) of the IERS Conventions (2010), chapter 5, and writes
``python/zerin_native/data/iau2000a_r06.npz``: for each series the sine and
cosine coefficients (float64, microarcseconds, exactly the decimal values of
the tables) and the 14 integer multipliers of the fundamental arguments (int8),
rows in table order (the j = 0 rows first, then the j = 1 rows), with the j = 0
row counts. Run once from the repository root and commit the result:

    python tools/make_nutation_data.py [IERS_DIRECTORY]

The default directory is ../shared/data/iers-2010 beside the repository.
"""

from __future__ import annotations

import sys
from pathlib import Path

import numpy as np

ROOT = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "examples"))
from nutation_tables import DEFAULT_IERS_DIRECTORY, load_iers_2010_tables  # noqa: E402

OUTPUT = ROOT / "python" / "zerin_native" / "data" / "iau2000a_r06.npz"


def arrays(rows: list) -> tuple[np.ndarray, np.ndarray]:
    coefficients = np.array([row[:2] for row in rows], dtype=np.float64)
    multipliers = np.array([row[2:] for row in rows], dtype=np.int8)
    if multipliers.shape[1] != 14 or not np.array_equal(multipliers, np.array([row[2:] for row in rows])):
        raise ValueError("multipliers must be 14 small integers per row")
    return coefficients, multipliers


def main(argv: list[str]) -> None:
    directory = Path(argv[1]) if len(argv) > 1 else DEFAULT_IERS_DIRECTORY
    series = load_iers_2010_tables(directory)
    lon_c, lon_m = arrays(series.longitude_rows)
    obl_c, obl_m = arrays(series.obliquity_rows)
    OUTPUT.parent.mkdir(parents=True, exist_ok=True)
    np.savez_compressed(OUTPUT, longitude_coefficients=lon_c, longitude_multipliers=lon_m,
                        longitude_j0_count=np.int64(series.longitude_j0_count),
                        obliquity_coefficients=obl_c, obliquity_multipliers=obl_m,
                        obliquity_j0_count=np.int64(series.obliquity_j0_count))
    print(f"{OUTPUT}: {OUTPUT.stat().st_size} bytes, {len(lon_c)} + {len(obl_c)} rows")


if __name__ == "__main__":
    main(sys.argv)
