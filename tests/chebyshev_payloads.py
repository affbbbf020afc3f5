"""Chebyshev payloads for the tests, read from published SPK kernels.

The DAF arrays are read with jplephem (an independent reader) exactly as the
file stores them: records of MID, RADIUS and component rows with T0 first,
then INIT, INTLEN, RSIZE, N. The payloads are returned in the library's record
layout (rows highest degree first).
"""

from __future__ import annotations

from pathlib import Path


from reference_data import DAY, J2000


def spk_payload(path: Path, center: int, target: int, first_jd=None, last_jd=None) -> dict:
    """The type 2 or 3 payload of segment center -> target, optionally cut to
    the records that cover [first_jd, last_jd] (TDB)."""
    from jplephem.spk import SPK

    kernel = SPK.open(str(path))
    try:
        segment = kernel[center, target]
        coverage = (float(segment.start_second), float(segment.end_second))
        init, intlen, rsize, count = segment.daf.read_array(segment.end_i - 3, segment.end_i)
        rsize, count = int(rsize), int(count)
        components = 3 if segment.data_type == 2 else 6
        n = (rsize - 2) // components
        first = 0
        last = count - 1
        if first_jd is not None:
            first = max(0, int(((first_jd - J2000) * DAY - init) // intlen))
        if last_jd is not None:
            last = min(count - 1, int(((last_jd - J2000) * DAY - init) // intlen))
        words = segment.daf.read_array(
            segment.start_i + first * rsize, segment.start_i + (last + 1) * rsize - 1
        )
    finally:
        kernel.close()
    records = []
    for r in range(last - first + 1):
        base = r * rsize + 2
        records.append(
            [
                [float(x) for x in words[base + i * n : base + (i + 1) * n][::-1]]
                for i in range(components)
            ]
        )
    return {
        "init": float(init + first * intlen),
        "intlen": float(intlen),
        "record_count": len(records),
        "component_count": components,
        "coefficient_count": n,
        "records": records,
        # The segment's descriptor coverage, seconds past J2000 (TDB).
        "coverage": coverage,
        "coefficients": [c for record in records for row in record for c in row],
    }


def evaluator_from(payload: dict):
    import _zerin_native as zn

    return zn.ChebyshevEvaluator(
        payload["init"],
        payload["intlen"],
        payload["record_count"],
        payload["component_count"],
        payload["coefficient_count"],
        payload["coefficients"],
    )
