"""The window of SPK type-13 segments read from files.

CSPICE's spkw13 stores the window size minus one in the trailer word (a
degree-7 segment stores 3 and interpolates over 4 states; degree 1 stores 0,
a window of one state). Files are read that way: the payload reader's
"window_size", the segment loader and the kernel handle all interpolate over
the states CSPICE uses: an even window takes half its states on either side
of the epoch, an odd one is centred on the nearest state.

Oracle: CSPICE spkgeo (through SpiceyPy) on kernels written by spkw13, over a
coarsely sampled orbit, where a window one state short is thousands of km
off.
"""

from __future__ import annotations

import math

import numpy as np
import pytest
import spiceypy as sp

import _zerin_native as zn
from reference_data import DAY, J2000


BODY, CENTER = -1301, 399
RADIUS = 42164.0  # km
PERIOD = 86164.0  # s: one revolution a sidereal day


def orbit_states(epochs):
    """A slightly inclined circular orbit (km, km/s) at the epochs (seconds)."""
    omega = 2.0 * math.pi / PERIOD
    out = []
    for t in epochs:
        a = omega * t
        out.append([RADIUS * math.cos(a), RADIUS * math.sin(a), 0.1 * RADIUS * math.sin(a),
                    -RADIUS * omega * math.sin(a), RADIUS * omega * math.cos(a), 0.1 * RADIUS * omega * math.cos(a)])
    return out


def write_kernel(path, epochs, degree):
    handle = sp.spkopn(str(path), "zerin type 13 window", 0)
    try:
        sp.spkw13(handle, BODY, CENTER, "J2000", epochs[0], epochs[-1], "TYPE13", degree, len(epochs),
                  orbit_states(epochs), epochs)
    finally:
        sp.spkcls(handle)
    return str(path)


class Kernel:
    """A spkw13 kernel, read three ways, with CSPICE beside it."""

    def __init__(self, path):
        self.path = path
        self.handle = zn.open_spk_kernel(path)
        (summary,) = self.handle.catalog()["summaries"]
        start_et, end_et, _t, _c, _f, data_type, self.start_i, self.end_i = summary["descriptor"]
        assert data_type == 13
        self.start_jd, self.end_jd = start_et / DAY + J2000, end_et / DAY + J2000
        self.payload = zn.read_spk_type13_segment_payload(path, self.start_i, self.end_i, True)
        self.segment = zn.load_spk_segment_evaluator(path, self.start_i, self.end_i, True, 13)

    def ours(self, jd):
        """(position km, velocity km/s) from the handle; the loader agrees to the bit."""
        pos, vel = self.handle.segment_position_and_velocity(self.start_i, self.end_i, 13, jd)
        assert [list(pos), list(vel)] == [list(v) for v in self.segment.position_and_velocity(jd)]
        return np.array(pos), np.array(vel) / DAY

    @staticmethod
    def cspice(jd):
        state, _ = sp.spkgeo(BODY, (jd - J2000) * DAY, "J2000", CENTER)
        return np.array(state[:3]), np.array(state[3:])


@pytest.fixture
def kernel(tmp_path):
    opened = []

    def make(epochs, degree):
        path = write_kernel(tmp_path / f"t13_{degree}_{len(opened)}.bsp", epochs, degree)
        sp.furnsh(path)
        opened.append(path)
        return Kernel(path)

    yield make
    for path in opened:
        sp.unload(path)


DEGREES = [1, 3, 7, 15]


@pytest.mark.parametrize("degree", DEGREES)
def test_window_is_the_stored_word_plus_one(kernel, degree):
    k = kernel([21600.0 * i for i in range(24)], degree)
    assert k.payload["window_size"] == (degree + 1) // 2


@pytest.mark.parametrize("degree", DEGREES)
def test_agrees_with_cspice_at_representable_epochs(kernel, degree):
    """Nodes every 6 hours (four per revolution) and test epochs on a 1/64-day
    grid: seconds and Julian dates convert both ways exactly, so only the
    arithmetic of the interpolation differs."""
    k = kernel([21600.0 * i for i in range(24)], degree)
    for jd in k.start_jd + np.arange(0, 64 * 23 // 4 + 1) / 64.0:
        pos, vel = k.ours(jd)
        ref_pos, ref_vel = k.cspice(jd)
        assert np.max(np.abs(pos - ref_pos)) < 1e-6
        assert np.max(np.abs(vel - ref_vel)) < 1e-9


IRREGULAR = [2000.0 * i + 123.4567 * math.sin(1.3 * i) + 0.123456789 for i in range(60)]


def through_julian_dates(seconds):
    """A node epoch as the payload keeps it: a Julian date, back in seconds."""
    return ((seconds / DAY + J2000) - J2000) * DAY


@pytest.mark.parametrize("degree", DEGREES)
def test_agrees_with_cspice_given_the_same_node_epochs(kernel, degree):
    """Irregular node epochs that survive the trip through Julian dates, and
    epochs anywhere: only the arithmetic of the interpolation differs."""
    k = kernel([through_julian_dates(e) for e in IRREGULAR], degree)
    for jd in np.linspace(k.start_jd, k.end_jd, 193):
        pos, vel = k.ours(jd)
        ref_pos, ref_vel = k.cspice(jd)
        assert np.max(np.abs(pos - ref_pos)) < 1e-6
        assert np.max(np.abs(vel - ref_vel)) < 1e-9


ALL_DEGREES = list(range(1, 16, 2))  # windows 1 to 8 states, odd and even


def query_epochs(epochs):
    """Julian dates spread over every interval between nodes, with the first
    and last intervals (where a cut window amplifies any node error most)
    sampled densely, and the nodes themselves."""
    seconds = list(np.linspace(epochs[0], epochs[-1], 181))
    for lo, hi in ((epochs[0], epochs[1]), (epochs[-2], epochs[-1])):
        seconds += list(np.linspace(lo, hi, 41))
    return [e / DAY + J2000 for e in seconds + list(epochs)]


@pytest.mark.parametrize("degree", ALL_DEGREES)
def test_agrees_with_cspice_at_both_ends_with_irregular_node_epochs(kernel, degree):
    """Node epochs in seconds that no Julian date represents exactly: the file
    segments interpolate on the stored seconds, so the only difference left
    is the query epoch's own Julian-date rounding (half an ulp of the Julian
    date, about 2e-5 s) times the speed. CSPICE is given the query epoch as
    our evaluator sees it, so the bound also holds with margin 1e3."""
    k = kernel(IRREGULAR, degree)
    speed = 2.0 * math.pi * RADIUS * math.sqrt(1.01) / PERIOD
    for jd in query_epochs(IRREGULAR):
        jd = min(max(jd, k.start_jd), k.end_jd)
        quantum = np.spacing(jd) / 2.0 * DAY
        pos, vel = k.ours(jd)
        ref_pos, ref_vel = k.cspice(jd)
        assert np.max(np.abs(pos - ref_pos)) < speed * quantum, (jd, pos - ref_pos)
        assert np.max(np.abs(vel - ref_vel)) < 1e-9


@pytest.mark.parametrize("offset, node", [(0.3, 1), (0.375, 2), (0.45, 2), (0.5, 2), (0.55, 2)])
def test_degree_one_is_the_linear_hermite_form_of_the_nearest_state(kernel, offset, node):
    """Stored word 0: a window of one state, the nearest one (the later on a
    tie); nodes every quarter day."""
    epochs = [21600.0 * i for i in range(8)]
    k = kernel(epochs, 1)
    states = orbit_states(epochs)
    jd = k.start_jd + offset
    w, z = (jd - J2000) * DAY, epochs[node]
    pos, vel = k.ours(jd)
    expected = [states[node][c] + states[node][c + 3] * (w - z) for c in range(3)]
    assert list(pos) == pytest.approx(expected, abs=1e-9)
    assert list(vel) == pytest.approx(states[node][3:], rel=1e-15)


def test_caller_windows_keep_the_first_state_at_or_after(kernel):
    """Type13Evaluator and spk_type13_record centre an odd window on the first
    state at or after the epoch, whatever the file reading does."""
    epochs = [21600.0 * i for i in range(8)]
    k = kernel(epochs, 1)
    p = k.payload
    flat = [x for row in p["states"] for x in row]
    jd = k.start_jd + 0.3  # nearest node 1, first node at or after: 2
    states = orbit_states(epochs)
    expected = [states[2][c] + states[2][c + 3] * ((jd - J2000) * DAY - epochs[2]) for c in range(3)]
    assert zn.Type13Evaluator(p["epochs_jd"], flat, 1).evaluate(jd)[:3] == pytest.approx(expected, abs=1e-9)
    assert zn.spk_type13_record(p["epochs_jd"], p["states"], 1, jd)[:3] == pytest.approx(expected, abs=1e-9)
