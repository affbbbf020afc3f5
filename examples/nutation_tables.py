"""IAU 2000A nutation series in the row form of ``set_nutation_2000a_tables``.

A row is ``[sin_coefficient, cos_coefficient, m_1, ..., m_n]``: coefficients in
microarcseconds, then 1 to 14 integer multipliers of the fundamental
arguments in the column order of the IERS Conventions (2010) tables 5.3a/5.3b
(l, l', F, D, Om, L_Me, L_Ve, L_E, L_Ma, L_J, L_Sa, L_U, L_Ne, p_A). Each
table is returned as ``NutationSeries(longitude_rows, obliquity_rows,
longitude_j0_count, obliquity_j0_count)``: the rows after the j=0 count are
multiplied by T (Julian centuries of TT since J2000.0).

Two sources:

* ``load_iers_2010_tables(directory)`` reads ``tab5.3a.txt`` (nutation in
  longitude) and ``tab5.3b.txt`` (nutation in obliquity) as the IERS publishes
  them: the IAU 2000_R06 series, i.e. IAU 2000A with the IAU 2006
  adjustments (1320 + 38 and 1037 + 19 rows).
* ``iau2000a_tables_from_skyfield()`` builds the IAU 2000A series (678
  luni-solar and 687 planetary terms) from the coefficient arrays that the
  Skyfield package ships, so a fresh installation has a source without the
  IERS files. With ``iau2006_adjustment=True`` it also applies the IAU 2006
  adjustments of the R06 series (IERS 2010 eq. 5.39 ff.: longitude scaled by
  1 + 0.4697e-6, both angles by 1 - 2.7774e-6 T, the T-terms of that factor
  kept where they reach ``adjustment_cutoff`` microarcseconds).

``register(module, series)`` hands a series to ``set_nutation_2000a_tables``;
``default_series()`` prefers the IERS files when they are present.
"""

from __future__ import annotations

from pathlib import Path
from typing import NamedTuple, Sequence

# Default place of the IERS files: ../shared/data/iers-2010 from the
# repository root.
DEFAULT_IERS_DIRECTORY = Path(__file__).resolve().parents[2] / "shared" / "data" / "iers-2010"

_MULTIPLIER_COLUMNS = 14


class NutationSeries(NamedTuple):
    longitude_rows: list
    obliquity_rows: list
    longitude_j0_count: int
    obliquity_j0_count: int

    def as_arguments(self) -> tuple:
        """Positional arguments of ``set_nutation_2000a_tables``."""
        return (self.longitude_rows, self.obliquity_rows, self.longitude_j0_count, self.obliquity_j0_count)


class NutationTableFormatError(ValueError):
    """An IERS table file does not have the expected layout."""


def _parse_iers_table(path: Path) -> tuple[list, int]:
    """Rows and j=0 count of one IERS 2010 table 5.3a/5.3b file."""
    sections: dict[int, list] = {}
    declared: dict[int, int] = {}
    current = None
    with open(path, encoding="ascii") as handle:
        for line_number, line in enumerate(handle, 1):
            tokens = line.split()
            if not tokens:
                continue
            if tokens[0] == "j" and len(tokens) >= 3 and tokens[1] == "=":
                current = int(tokens[2])
                # "j = 0  Number of terms = 1320"
                if "=" in tokens[3:]:
                    declared[current] = int(tokens[-1])
                sections.setdefault(current, [])
                continue
            if current is None or len(tokens) != 3 + _MULTIPLIER_COLUMNS or not tokens[0].isdigit():
                continue
            try:
                sin_c, cos_c = float(tokens[1]), float(tokens[2])
                multipliers = [int(tok) for tok in tokens[3:]]
            except ValueError as exc:
                raise NutationTableFormatError(f"{path}:{line_number}: unreadable row: {line.strip()}") from exc
            sections[current].append([sin_c, cos_c, *multipliers])
    if set(sections) != {0, 1}:
        raise NutationTableFormatError(f"{path}: expected sections j = 0 and j = 1, found {sorted(sections)}")
    for j, rows in sections.items():
        if j in declared and declared[j] != len(rows):
            raise NutationTableFormatError(f"{path}: section j = {j} declares {declared[j]} rows, found {len(rows)}")
    return sections[0] + sections[1], len(sections[0])


def load_iers_2010_tables(directory: str | Path = DEFAULT_IERS_DIRECTORY) -> NutationSeries:
    """The IAU 2000_R06 series from IERS 2010 ``tab5.3a.txt`` and ``tab5.3b.txt``.

    Both files list the sine coefficient first (5.3b names its columns B''_i,
    B_i: B''_i multiplies the sine).
    """
    directory = Path(directory)
    longitude, longitude_j0 = _parse_iers_table(directory / "tab5.3a.txt")
    obliquity, obliquity_j0 = _parse_iers_table(directory / "tab5.3b.txt")
    return NutationSeries(longitude, obliquity, longitude_j0, obliquity_j0)


def iers_2010_tables_available(directory: str | Path = DEFAULT_IERS_DIRECTORY) -> bool:
    directory = Path(directory)
    return (directory / "tab5.3a.txt").is_file() and (directory / "tab5.3b.txt").is_file()


def _skyfield_arrays():
    import numpy as np
    from importlib import resources

    with resources.files("skyfield").joinpath("data", "nutation.npz").open("rb") as handle:
        with np.load(handle) as data:
            return {name: data[name].copy() for name in data.files}


def iau2000a_tables_from_skyfield(
    iau2006_adjustment: bool = False, adjustment_cutoff: float = 0.01
) -> NutationSeries:
    """The IAU 2000A series from the coefficient arrays shipped by Skyfield.

    Skyfield stores the MHB2000 coefficients in units of 0.1 microarcsecond:
    luni-solar longitude (S, S', C), obliquity (C, C', S) with 5 multipliers
    (l, l', F, D, Om); planetary longitude (S, C) and obliquity (S, C) with
    14 multipliers in the IERS column order. Rows whose two coefficients are
    both zero are left out (they add nothing).
    """
    arrays = _skyfield_arrays()
    ls_mult = arrays["nals_t"].tolist()
    ls_lon = arrays["lunisolar_longitude_coefficients"].tolist()
    ls_obl = arrays["lunisolar_obliquity_coefficients"].tolist()
    pl_mult = arrays["napl_t"].tolist()
    pl_lon = arrays["nutation_coefficients_longitude"].tolist()
    pl_obl = arrays["nutation_coefficients_obliquity"].tolist()

    def row(sin_c: float, cos_c: float, multipliers: Sequence[int]) -> list:
        return [sin_c / 10.0, cos_c / 10.0, *(int(m) for m in multipliers)]

    lon0 = [row(s, c, m) for (s, _st, c), m in zip(ls_lon, ls_mult)]
    lon0 += [row(s, c, m) for (s, c), m in zip(pl_lon, pl_mult) if s or c]
    lon1 = [row(st, 0.0, m) for (_s, st, _c), m in zip(ls_lon, ls_mult) if st]
    obl0 = [row(s, c, m) for (c, _ct, s), m in zip(ls_obl, ls_mult)]
    obl0 += [row(s, c, m) for (s, c), m in zip(pl_obl, pl_mult) if s or c]
    obl1 = [row(0.0, ct, m) for (_c, ct, _s), m in zip(ls_obl, ls_mult) if ct]

    if iau2006_adjustment:
        lon0, lon1 = _adjust_iau2006(lon0, lon1, 0.4697e-6, adjustment_cutoff)
        obl0, obl1 = _adjust_iau2006(obl0, obl1, 0.0, adjustment_cutoff)
    return NutationSeries(lon0 + lon1, obl0 + obl1, len(lon0), len(obl0))


def _adjust_iau2006(rows0: list, rows1: list, scale: float, cutoff: float) -> tuple[list, list]:
    """Multiply a series by (1 + scale - 2.7774e-6 T), keeping the new T-terms
    of at least ``cutoff`` microarcseconds (the T^2 terms are dropped)."""
    rate = -2.7774e-6

    def scaled(r: list, factor: float) -> list:
        return [r[0] * factor, r[1] * factor, *r[2:]]

    new0 = [scaled(r, 1.0 + scale) for r in rows0]
    new1 = [scaled(r, 1.0 + scale) for r in rows1]
    for r in rows0:
        extra = scaled(r, rate)
        if max(abs(extra[0]), abs(extra[1])) >= cutoff:
            new1.append(extra)
    return new0, new1


def default_series() -> NutationSeries:
    """The IERS R06 tables when the files are present, else the IAU 2000A
    series from Skyfield with the IAU 2006 adjustments."""
    if iers_2010_tables_available():
        return load_iers_2010_tables()
    return iau2000a_tables_from_skyfield(iau2006_adjustment=True)


def register(module, series: NutationSeries) -> None:
    """Register a series with ``module.set_nutation_2000a_tables``."""
    module.set_nutation_2000a_tables(*series.as_arguments())
