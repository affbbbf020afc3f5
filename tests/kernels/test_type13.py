"""SPK type 13 (Hermite interpolation): the segment payload reader, the
segment evaluator, spk_type13_record and Type13Evaluator.

Interpolated states are compared bit for bit with a pure-Python model of the
stated operation order (tests/models.py); kernels are written with CSPICE
through SpiceyPy (tests/data/make_spk_fixtures.py).
"""

from __future__ import annotations

import math
import re

import pytest

import _zerin_native as zn
from helpers import hexes
from kernel_files import cspice_segments, type13_file
from models import model_type13
from reference_data import DAY, J2000

# ---------------------------------------------------------------------------
# Type 13


def test_type13_payload_reads_states_epochs_and_the_window_word(tmp_path):
    # 250 states: the segment carries a two-word epoch directory.
    path, start_i, end_i, *_, epochs, states = type13_file(tmp_path, count=250, degree=5)
    p = zn.read_spk_type13_segment_payload(str(path), start_i, end_i, True)
    assert p["epochs_jd"] == tuple(e / DAY + J2000 for e in epochs)
    assert p["states"] == [tuple(s[j] for s in states) for j in range(6)]
    # CSPICE writes the window size less one: degree 5 is a window of 3 states.
    assert p["window_size"] == 3


def test_type13_written_with_degree_one_has_a_zero_window_word(tmp_path):
    # CSPICE's window of one state is stored as 0: a window of one state.
    path, start_i, end_i, *_ = type13_file(tmp_path, count=10, degree=1)
    assert zn.read_spk_type13_segment_payload(str(path), start_i, end_i, True)["window_size"] == 1


def test_type13_window_word_is_read_as_cspice_writes_it(tmp_path):
    """CSPICE stores (window - 1) in the window word of a type-13 segment and
    interpolates over `window` states. The segment evaluator reads the word
    the same way: it matches the operation-order model with that window on
    the stored node seconds to the bit, and CSPICE within the rounding of the
    query epoch; a Type13Evaluator given the same window and the payload's
    Julian dates matches the model on those Julian dates."""
    import spiceypy as sp
    path, start_i, end_i, t0, t1, epochs, _ = type13_file(tmp_path, count=10, degree=7)
    p = zn.read_spk_type13_segment_payload(str(path), start_i, end_i, True)
    window = p["window_size"]
    assert window == 4  # degree 7: stored word 3, CSPICE window 4
    ev = zn.load_spk_segment_evaluator(str(path), start_i, end_i, True, 13)
    flat = [x for row in p["states"] for x in row]
    cspice_window = zn.Type13Evaluator(p["epochs_jd"], flat, window)
    handle, ((descr, _, _),) = cspice_segments(sp, path)
    try:
        for k in range(1, 40):
            jd = t0 + (t1 - t0) * k / 40
            # Evaluate CSPICE at the instant this Julian date names.
            ref = sp.spkpvn(handle, descr, (jd - J2000) * DAY)[1]
            state = ev.evaluate(jd)
            assert hexes(state) == hexes(model_type13(p["epochs_jd"], p["states"], window, jd, epochs))
            assert hexes(cspice_window.evaluate(jd)) == hexes(model_type13(p["epochs_jd"], p["states"], window, jd))
            other = state
            speed = math.sqrt(sum(v * v for v in ref[3:]))
            # Node times pass through Julian dates: about 2e-5 s of rounding each.
            assert max(abs(a - b) for a, b in zip(other[:3], ref[:3])) < speed * 1e-4
            assert max(abs(a / DAY - b) for a, b in zip(other[3:], ref[3:])) < speed * 1e-6
    finally:
        sp.dafcls(handle)


TYPE13_EPOCHS = [J2000 + 0.01 * k + 0.002 * math.sin(k) for k in range(10)]
TYPE13_STATES = [[1000.0 * math.cos(0.3 * k + j) + 10.0 * j for k in range(10)] for j in range(6)]


@pytest.mark.parametrize("window", [1, 2, 3, 4, 7, 10])
@pytest.mark.parametrize("where", [-0.05, 0.0, 0.013, 0.0455, TYPE13_EPOCHS[6] - J2000, 0.2])
def test_type13_interpolation_bits(window, where):
    t = J2000 + where
    expected = hexes(model_type13(TYPE13_EPOCHS, TYPE13_STATES, window, t))
    flat = [x for row in TYPE13_STATES for x in row]
    assert hexes(zn.spk_type13_record(TYPE13_EPOCHS, TYPE13_STATES, window, t)) == expected
    assert hexes(zn.LagrangeEvaluator(TYPE13_EPOCHS, flat, window).evaluate(t)) == expected


def test_type13_window_of_one_is_the_linear_hermite_form():
    t = TYPE13_EPOCHS[4] - 0.003  # first epoch >= t is state 4
    got = zn.spk_type13_record(TYPE13_EPOCHS, TYPE13_STATES, 1, t)
    dt = (t - J2000) * DAY - (TYPE13_EPOCHS[4] - J2000) * DAY
    for c in range(3):
        assert got[c] == TYPE13_STATES[c][4] + TYPE13_STATES[c + 3][4] * dt
        assert got[c + 3] == TYPE13_STATES[c + 3][4] * DAY


@pytest.mark.parametrize("t, subset", [(J2000 - 1.0, slice(0, 4)), (J2000 + 1.0, slice(6, 10))])
def test_type13_window_is_clamped_to_the_data(t, subset):
    flat = [x for row in TYPE13_STATES for x in row]
    whole = zn.Type13Evaluator(TYPE13_EPOCHS, flat, 4).evaluate(t)
    part_rows = [row[subset] for row in TYPE13_STATES]
    part = zn.Type13Evaluator(TYPE13_EPOCHS[subset], [x for r in part_rows for x in r], 4).evaluate(t)
    assert hexes(whole) == hexes(part)


def test_type13_segment_evaluator_positions_and_coverage(tmp_path):
    path, start_i, end_i, t0, t1, *_ = type13_file(tmp_path)
    ev = zn.load_spk_segment_evaluator(str(path), start_i, end_i, True, 13)
    mid = 0.5 * (t0 + t1)
    pos, vel = ev.position_and_velocity(mid - 0.25, 0.25)
    assert hexes(ev.position(mid - 0.25, 0.25)) == hexes(pos)
    assert hexes(ev.evaluate(mid - 0.25 + 0.25)) == hexes(pos + vel)
    with pytest.raises(ValueError, match=re.escape("Chebyshev metadata requires an SPK type 2 or 3 segment")):
        ev.chebyshev_metadata()
    with pytest.raises(ValueError, match=re.escape("invalid bounded Chebyshev record selection")):
        ev.chebyshev_records(0)
    for jd in (t0 - 1e-3, t1 + 1e-3):
        with pytest.raises(ValueError, match=re.escape("SPK evaluator epoch is outside descriptor coverage")):
            ev.position(jd)


GOOD_E = [J2000, J2000 + 0.1, J2000 + 0.2]
GOOD_S = [[float(j * 3 + k) for k in range(3)] for j in range(6)]


@pytest.mark.parametrize(
    "epochs, states, window, suffix",
    [
        (GOOD_E, GOOD_S, 0, ": window must be in [1, epoch_count]"),
        (GOOD_E, GOOD_S, 4, ": window must be in [1, epoch_count]"),
        ([J2000, J2000, J2000 + 1], GOOD_S, 2, ": epochs must be finite and strictly increasing"),
        ([J2000, J2000 - 1, J2000 + 1], GOOD_S, 2, ": epochs must be finite and strictly increasing"),
        ([J2000, math.nan, J2000 + 1], GOOD_S, 2, ": epochs must be finite and strictly increasing"),
        (GOOD_E, [r[:2] + [math.inf] for r in GOOD_S], 2, ": states must be finite"),
    ],
)
def test_type13_payload_checks(epochs, states, window, suffix):
    for name, call in (
        ("spk_type13_record", lambda: zn.spk_type13_record(epochs, states, window, J2000)),
        ("Type13Evaluator", lambda: zn.Type13Evaluator(epochs, [x for r in states for x in r], window)),
    ):
        with pytest.raises(ValueError, match=f"^{re.escape(name + suffix)}$"):
            call()


def test_type13_shape_and_reader_errors():
    flat = [x for r in GOOD_S for x in r]
    with pytest.raises(ValueError, match=re.escape("Type13Evaluator: states must contain six rows per epoch")):
        zn.Type13Evaluator(GOOD_E, flat[:-1], 2)
    with pytest.raises(ValueError, match=re.escape("Type13Evaluator: window must be in [1, epoch_count]")):
        zn.Type13Evaluator([], [], 1)
    with pytest.raises(TypeError):
        zn.Type13Evaluator(GOOD_E, flat, -1)
    with pytest.raises(ValueError, match=re.escape("Type13 states must have shape (6, epoch_count)")):
        zn.spk_type13_record(GOOD_E, GOOD_S[:5], 2, J2000)
    with pytest.raises(ValueError, match=re.escape("Type13 states must have shape (6, epoch_count)")):
        zn.spk_type13_record(GOOD_E[:2], GOOD_S, 2, J2000)
    with pytest.raises(ValueError, match=re.escape("spk_type13_record: window must be in [1, epoch_count]")):
        zn.spk_type13_record(GOOD_E, GOOD_S, -3, J2000)
    with pytest.raises(RuntimeError, match=re.escape("Type13 epochs cannot be empty")):
        zn.spk_type13_record([], GOOD_S, 1, J2000)
    with pytest.raises(RuntimeError, match=re.escape("Type13 states rows must have consistent length")):
        zn.spk_type13_record(GOOD_E, GOOD_S[:5] + [[1.0]], 1, J2000)
    with pytest.raises(ValueError, match=re.escape(
            "SPK type-13 interpolation requires a finite epoch and a window in [1, state_count]")):
        zn.spk_type13_record(GOOD_E, GOOD_S, 2, math.nan)
    ev = zn.Type13Evaluator(GOOD_E, flat, 2)
    assert isinstance(ev, zn.IEvaluator) and zn.LagrangeEvaluator is zn.Type13Evaluator
    assert ev.evaluate(J2000 + 0.05) == zn.spk_type13_record(GOOD_E, GOOD_S, 2, J2000 + 0.05)
    with pytest.raises(ValueError, match=re.escape("native evaluator epoch must be finite")):
        ev.evaluate(math.inf)
