"""Evaluator chains on DE421 (TDB Julian dates, km, km/day) shared by tests and benchmarks."""

from __future__ import annotations

import _zerin_native as zn


def de421_chains(path) -> dict:
    """Barycentric Earth, geocentric Sun and Moon on DE421, plus the open handle.

    Keys: "handle", "earth" (Earth relative to the solar-system barycentre),
    "sun" and "moon" (relative to the Earth's centre).
    """
    handle = zn.open_spk_kernel(str(path))
    catalog = zn.read_daf_catalog(str(path))
    segments = {}
    for summary in catalog["summaries"]:
        _start, _end, target, center, _frame, data_type, start_i, end_i = summary["descriptor"]
        segments[(target, center)] = (start_i, end_i, data_type)

    def seg(target, center):
        return handle.load_segment_evaluator(*segments[(target, center)])

    earth = zn.SumEvaluator(seg(3, 0), seg(399, 3))
    moon_bary = zn.SumEvaluator(seg(3, 0), seg(301, 3))
    return {
        "handle": handle,
        "earth": earth,
        "sun": zn.RelativeEvaluator(seg(10, 0), earth),
        "moon": zn.RelativeEvaluator(moon_bary, earth),
    }
