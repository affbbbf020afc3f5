"""Ctrl-C stops the long astrology calls (the arc matrices and harmogram
traces) within 0.2 s, raises KeyboardInterrupt with no partial result, and
leaves the process able to run them again."""

from __future__ import annotations

import pytest

from interrupts import interrupt_delay

# Speculum points spread over the sky.
PRELUDE = """
point = lambda k: zn.NativeSpeculumPoint(ra=7.0 * k % 360.0, dec=(k % 40) - 20.0, ha=(13.0 * k) % 360.0 - 180.0,
                                         dsa=95.0, nsa=85.0, f=-0.2, is_eastern=k % 2 == 0)
"""

CASES = {
    "under-pole matrix": (
        "points = [point(k) for k in range(3000)]\nout = np.empty((3000, 3000, 2))",
        "zn.compute_under_pole_arcs_matrix(points, 41.0, 'R', out=out)",
        "assert np.array(zn.compute_under_pole_arcs_matrix(points[:5], 41.0, 'R')).shape == (5, 5, 2)",
    ),
    "placidian matrix (list result)": (
        "points = [point(k) for k in range(2500)]",
        "zn.compute_placidian_arcs_matrix(points)",
        "assert len(zn.compute_placidian_arcs_matrix(points[:7])) == 7",
    ),
    "harmogram trace": (
        "rng = np.random.default_rng(1)\n"
        "samples = [list(rng.uniform(0, 360, 400)) for _ in range(400)]\n"
        "harmonics = list(range(1, 65))\nintensity = [(h, 1.0, 0.0) for h in harmonics]",
        "zn.harmogram_trace_batch(samples, [], True, False, False, False, 0.0, harmonics, intensity)",
        "assert len(zn.harmogram_trace_batch(samples[:2], [], True, False, False, False, 0.0, harmonics,"
        " intensity)[0]) == 2",
    ),
}


@pytest.mark.parametrize("case", list(CASES))
def test_sigint_stops_the_call_within_0_2_s(case):
    setup, call, after = CASES[case]
    assert interrupt_delay(setup, call, after, prelude=PRELUDE) < 0.2
