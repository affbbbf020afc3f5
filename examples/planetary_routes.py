"""Segment routes of an SPK kernel for NativePlanetaryEvaluator.

The evaluator is told which segments to read: fourteen "public routes" in a
fixed order and, per body, the segments whose positions add up to the body's
barycentric position. This module finds them in a kernel's catalog by NAIF
target and centre codes.
"""

from __future__ import annotations

# (target, centre) of the fourteen public routes, in the evaluator's order.
PUBLIC_ROUTES = [
    (10, 0),    # Sun
    (3, 0),     # Earth-Moon barycentre
    (399, 3),   # Earth relative to the Earth-Moon barycentre
    (301, 3),   # Moon relative to the Earth-Moon barycentre
    (1, 0),     # Mercury system barycentre
    (199, 1),   # Mercury relative to its barycentre
    (2, 0),     # Venus system barycentre
    (299, 2),   # Venus relative to its barycentre
    (4, 0),     # Mars system barycentre
    (5, 0),     # Jupiter system barycentre
    (6, 0),     # Saturn system barycentre
    (7, 0),     # Uranus system barycentre
    (8, 0),     # Neptune system barycentre
    (9, 0),     # Pluto system barycentre
]

# Barycentric chain of each body, as (target, centre) pairs.
BODY_ROUTES = {
    "Sun": [(10, 0)],
    "Moon": [(3, 0), (301, 3)],
    "Mercury": [(1, 0), (199, 1)],
    "Venus": [(2, 0), (299, 2)],
    "Mars": [(4, 0)],
    "Jupiter": [(5, 0)],
    "Saturn": [(6, 0)],
    "Uranus": [(7, 0)],
    "Neptune": [(8, 0)],
    "Pluto": [(9, 0)],
}

BODIES = list(BODY_ROUTES)


def find_segment(catalog: dict, target: int, center: int) -> tuple[int, int, int]:
    """(start_i, end_i, data_type) of the first segment of target relative to centre."""
    for summary in catalog["summaries"]:
        d = summary["descriptor"]
        # SPK descriptor: start_et, end_et, target, centre, frame, type, start_i, end_i
        if d[2] == target and d[3] == center:
            return (d[6], d[7], d[5])
    raise KeyError(f"no segment of target {target} relative to centre {center}")


def routes_for(catalog: dict) -> tuple[list[tuple[int, int, int]], dict[str, list[tuple[int, int, int]]]]:
    """The public route specs and the body route specs of a kernel catalog."""
    public = [find_segment(catalog, t, c) for t, c in PUBLIC_ROUTES]
    bodies = {name: [find_segment(catalog, t, c) for t, c in chain] for name, chain in BODY_ROUTES.items()}
    return public, bodies
