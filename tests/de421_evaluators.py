"""Evaluator chains on DE421 (TDB Julian dates, km, km/day) shared by tests and benchmarks."""

from __future__ import annotations

import _zerin_native as zn

DE421_CHAINS = {
    # name: (target, center) segments summed from the solar-system barycentre
    "sun": [(10, 0)],
    "earth": [(3, 0), (399, 3)],
    "moon": [(3, 0), (301, 3)],
    "mercury": [(1, 0), (199, 1)],
    "venus": [(2, 0), (299, 2)],
    "mars": [(4, 0)],
    "jupiter": [(5, 0)],
}


def de421_bodies(module, path) -> dict:
    """DE421 bodies relative to the solar-system barycentre (km, km/day, TDB),
    built from segment evaluators of one new kernel handle and SumEvaluators."""
    handle = module.open_spk_kernel(str(path))
    seg = {}
    for summary in module.read_daf_catalog(str(path))["summaries"]:
        _, _, target, center, _, data_type, start_i, end_i = summary["descriptor"]
        seg[(target, center)] = handle.load_segment_evaluator(start_i, end_i, data_type)
    bodies = {}
    for name, chain in DE421_CHAINS.items():
        evaluator = seg[chain[0]]
        for link in chain[1:]:
            evaluator = module.SumEvaluator(evaluator, seg[link])
        bodies[name] = evaluator
    return bodies


def de421_chains(path) -> dict:
    """Barycentric Earth and geocentric Sun and Moon on DE421.

    Keys: "earth" (Earth relative to the solar-system barycentre), "sun" and
    "moon" (relative to the Earth's centre).
    """
    bodies = de421_bodies(zn, path)
    earth = bodies["earth"]
    return {
        "earth": earth,
        "sun": zn.RelativeEvaluator(bodies["sun"], earth),
        "moon": zn.RelativeEvaluator(bodies["moon"], earth),
    }
