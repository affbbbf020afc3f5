"""evaluate_batch(epochs, out=...): every kind of evaluator writes into the
caller's (n, 6) float64 buffer exactly the states of the list form, reads
float64 epoch arrays in place, and refuses a wrong buffer before writing
anything to it."""

from __future__ import annotations

import array
import re

import numpy as np
import pytest

import _zerin_native as zn
from de421_evaluators import de421_bodies
from helpers import bits
from reference_data import shared_kernel


@pytest.fixture(scope="module")
def bodies(de421_path):
    return de421_bodies(zn, de421_path)


def _jup310_type3():
    path = str(shared_kernel("jup310.bsp"))
    for summary in zn.read_daf_catalog(path)["summaries"]:
        start_et, end_et, _target, _center, _frame, data_type, start_i, end_i = summary["descriptor"]
        if data_type == 3:
            evaluator = zn.load_spk_segment_evaluator(path, start_i, end_i, True, 3)
            return evaluator, (start_et / 86400.0 + 2451545.0, end_et / 86400.0 + 2451545.0)
    pytest.skip("jup310.bsp holds no type 3 segment")


def _chebyshev_moon(path):
    for summary in zn.read_daf_catalog(str(path))["summaries"]:
        _s, _e, target, center, _frame, data_type, start_i, end_i = summary["descriptor"]
        if (target, center) == (301, 3):
            p = zn.read_spk_chebyshev_segment_payload(str(path), start_i, end_i, True, data_type)
            flat = np.array(p["coefficients"]).ravel()
            return zn.ChebyshevEvaluator(p["init"], p["intlen"], p["record_count"], p["component_count"],
                                         p["coefficient_count"], flat)
    raise AssertionError("DE421 has a Moon segment")


def _type13_from_earth(earth):
    """A Type13Evaluator through 60 states of DE421's Earth (km, km/s), 2 days apart."""
    epochs = 2451545.0 + 2.0 * np.arange(60)
    states = np.array(earth.evaluate_batch(epochs)).T.copy()
    states[3:] /= 86400.0
    return zn.Type13Evaluator(epochs, states.ravel(), 7), (epochs[0], epochs[-1])


EVALUATORS = ["segment type 2", "segment type 3", "type 13", "chebyshev", "sum", "relative", "negate",
              "topocentric", "fixed star", "tt to tdb"]


@pytest.fixture(scope="module")
def evaluator_cases(bodies, de421_path):
    """name -> builder of (evaluator, (first, last) epoch of its coverage)."""
    de421_span = (2415020.5 + 1.0, 2471184.5 - 1.0)
    geocentric_moon = zn.RelativeEvaluator(bodies["moon"], bodies["earth"])
    return {
        "segment type 2": lambda: (bodies["mars"], de421_span),
        "segment type 3": _jup310_type3,
        "type 13": lambda: _type13_from_earth(bodies["earth"]),
        "chebyshev": lambda: (_chebyshev_moon(de421_path), de421_span),
        "sum": lambda: (bodies["earth"], de421_span),
        "relative": lambda: (geocentric_moon, de421_span),
        "negate": lambda: (zn.NegateEvaluator(geocentric_moon), de421_span),
        "topocentric": lambda: (zn.TopocentricEvaluator(geocentric_moon, 51.48, -0.0015, 46.0), de421_span),
        "fixed star": lambda: (zn.FixedStarEvaluator(101.287, -16.716, -546.01, -1223.07, 379.21, -5.5),
                               de421_span),
        "tt to tdb": lambda: (zn.TtToTdbEvaluator(bodies["earth"]), de421_span),
    }


def _epochs(span, n, seed):
    rng = np.random.default_rng(seed)
    epochs = rng.uniform(span[0], span[1], n)
    epochs[5:9] = epochs[4]  # repeated epochs reuse the state
    epochs[20] = span[0]
    epochs[21] = span[1]
    return epochs


@pytest.mark.parametrize("name", EVALUATORS)
def test_out_equals_list_form_bit_for_bit(evaluator_cases, name):
    evaluator, span = evaluator_cases[name]()
    epochs = _epochs(span, 257, seed=len(name))
    expected = bits(evaluator.evaluate_batch(epochs.tolist()))
    out = np.full((epochs.size, 6), np.nan)
    assert evaluator.evaluate_batch(epochs, out=out) is out
    assert bits(out.tolist()) == expected
    # Any float64 buffer (in place) or sequence for the epochs; any writable buffer for out.
    for given in (array.array("d", epochs), memoryview(epochs), list(epochs)):
        flat = array.array("d", [0.0] * (6 * epochs.size))
        view = memoryview(flat).cast("B").cast("d", (epochs.size, 6))
        assert evaluator.evaluate_batch(given, out=view) is view
        assert bits(np.frombuffer(flat).reshape(-1, 6).tolist()) == expected
    # A strided epoch array is copied, not refused.
    doubled = np.repeat(epochs, 2)[::2]
    assert bits(evaluator.evaluate_batch(doubled, out=np.empty((epochs.size, 6))).tolist()) == expected


def test_empty_batch_and_epochs_that_share_the_output_memory(bodies):
    mars = bodies["mars"]
    empty = np.empty((0, 6))
    assert mars.evaluate_batch(np.empty(0), out=empty) is empty
    epochs = 2451545.0 + 37.25 * np.arange(40)
    expected = bits(mars.evaluate_batch(epochs.tolist()))
    out = np.zeros((40, 6))
    shared = out.reshape(-1)[100:140]  # the epochs live in rows 16..23 of out itself
    shared[:] = epochs
    mars.evaluate_batch(shared, out=out)
    assert bits(out.tolist()) == expected


def _bad_buffers(n):
    """Buffers evaluate_batch must refuse for n epochs, each holding 7.0 (or 7) where it has items."""
    def filled(a):
        a[...] = 7
        return a

    readonly = filled(np.empty((n, 6)))
    readonly.setflags(write=False)
    return {
        "too few rows": filled(np.empty((n - 1, 6))),
        "three columns": filled(np.empty((n, 3))),
        "flat": filled(np.empty(6 * n)),
        "transposed shape": filled(np.empty((6, n))),
        "float32": filled(np.empty((n, 6), dtype=np.float32)),
        "int64": filled(np.empty((n, 6), dtype=np.int64)),
        "big-endian": filled(np.empty((n, 6), dtype=">f8")),
        "read-only": readonly,
        "non-contiguous": filled(np.empty((n, 12)))[:, ::2],
        "Fortran order": filled(np.asfortranarray(np.empty((n, 6)))),
        "bytes": bytes(48 * n),
        "list": [[7.0] * 6 for _ in range(n)],
    }


@pytest.mark.parametrize("kind", list(_bad_buffers(4)))
def test_wrong_out_is_refused_untouched(bodies, kind):
    out = _bad_buffers(4)[kind]
    before = bytes(out) if isinstance(out, bytes) else np.array(out, copy=True)
    with pytest.raises(ValueError, match=re.escape(
            "evaluate_batch: out must be a writable C-contiguous float64 buffer of shape (4, 6); got")):
        bodies["mars"].evaluate_batch(2451545.0 + np.arange(4.0), out=out)
    assert np.array_equal(np.array(out, copy=True), before)


def test_out_is_keyword_only_and_failures_raise_the_list_form_error(bodies):
    epochs = 2451545.0 + np.arange(6.0)
    with pytest.raises(TypeError):
        bodies["mars"].evaluate_batch(epochs, np.empty((6, 6)))
    epochs[3] = np.nan
    with pytest.raises(ValueError, match="native evaluator epoch must be finite"):
        bodies["mars"].evaluate_batch(epochs, out=np.empty((6, 6)))
    epochs[3] = 1e9
    with pytest.raises(ValueError, match="SPK evaluator epoch is outside descriptor coverage"):
        bodies["mars"].evaluate_batch(epochs, out=np.empty((6, 6)))
    # The evaluator is still usable, its cache intact.
    assert bodies["mars"].evaluate(2451545.0) == bodies["mars"].evaluate_batch([2451545.0])[0]


def test_threads_share_one_evaluator_with_their_own_buffers(bodies):
    from helpers import run_threads

    moon = zn.RelativeEvaluator(bodies["moon"], bodies["earth"])
    epochs = [2451545.0 + 0.37 * np.arange(k, 20000, 3) for k in range(3)]
    expected = [bits(moon.evaluate_batch(e.tolist())) for e in epochs]
    outs = [np.empty((e.size, 6)) for e in epochs]
    run_threads([lambda k=k: moon.evaluate_batch(epochs[k], out=outs[k]) for k in range(3)])
    assert [bits(o.tolist()) for o in outs] == expected
