"""A NAIF text leap-second kernel (LSK) built from pyerfa's leap-second table.

NAIF publishes its LSK as a text kernel whose DELTET variables hold the
TDB-TT model constants and the TAI-UTC steps (NAIF "Time" required reading).
This module writes the same kind of kernel from the table pyerfa ships, so
that a fresh installation can convert UTC without downloading anything.
"""

from __future__ import annotations

from pathlib import Path

MONTHS = ["JAN", "FEB", "MAR", "APR", "MAY", "JUN", "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"]


def lsk_text() -> str:
    import erfa

    steps = [(int(row["year"]), int(row["month"]), float(row["tai_utc"]))
             for row in erfa.leap_seconds.get() if int(row["year"]) >= 1972]
    lines = [f"{int(dat):d}, @{year:d}-{MONTHS[month - 1]}-1" for year, month, dat in steps]
    body = ("\n" + " " * 27).join(lines)
    return (
        "KPL/LSK\n\n"
        "Leap seconds from pyerfa's table (TAI-UTC steps since 1972).\n\n"
        "\\begindata\n\n"
        "DELTET/DELTA_T_A       =   32.184\n"
        "DELTET/K               =    1.657D-3\n"
        "DELTET/EB              =    1.671D-2\n"
        "DELTET/M               = (  6.239996D0   1.99096871D-7 )\n\n"
        f"DELTET/DELTA_AT        = ( {body} )\n\n"
        "\\begintext\n"
    )


def write_lsk(path: str | Path) -> Path:
    path = Path(path)
    path.write_text(lsk_text())
    return path


if __name__ == "__main__":
    print(lsk_text())
