"""TT -> TDB (the leap-seconds kernel's model of TDB - TT) and the
TtToTdbEvaluator adapter.

Oracles: a pure-Python model of the same operation order (bit for bit,
tests/models.py) and pyerfa's dtdb.
"""

from __future__ import annotations

import math
import random
import re

import erfa
import numpy as np
import pytest

import _zerin_native as zn
from models import tdb_minus_tt_model, tt_to_tdb_model

# ---------------------------------------------------------------------------
# TT -> TDB

def test_tt_to_tdb_bits_match_model():
    rng = random.Random(7)
    jds = [rng.uniform(2415020.5, 2488069.5) for _ in range(3000)]
    jds += [rng.uniform(-1e7, 1e8) for _ in range(500)] + [0.0, -0.0, 2451545.0, 1e300, -1e300]
    for jd in jds:
        assert zn.TtToTdbEvaluator.convert(jd).hex() == tt_to_tdb_model(jd).hex(), jd


def test_tt_to_tdb_at_j2000():
    g = tdb_minus_tt_model(2451545.0 + tdb_minus_tt_model(2451545.0) / 86400.0)
    assert g == pytest.approx(-7.2737e-5, abs=1e-9)
    assert zn.TtToTdbEvaluator.convert(2451545.0) == 2451545.0 + g / 86400.0


def test_tt_to_tdb_against_erfa_dtdb():
    # The kernel model keeps only the main term of TDB - TT; ERFA's dtdb
    # (Fairhead & Bretagnon series, geocentre) differs by up to ~40 us over
    # 1900-2100. The converted Julian date also carries up to half an ulp of
    # jd (20 us at these dates).
    jd = np.linspace(2415020.5, 2488069.5, 4001)
    reference = erfa.dtdb(jd, 0.0, 0.0, 0.0, 0.0, 0.0)
    model = np.array([tdb_minus_tt_model(x) for x in jd])
    assert np.max(np.abs(model - reference)) < 5e-5
    native = np.array([(zn.TtToTdbEvaluator.convert(x) - x) * 86400.0 for x in jd])
    assert np.max(np.abs(native - reference)) < 5e-5 + 0.5 * math.ulp(2488069.5) * 86400.0


@pytest.mark.parametrize(
    "jd, exc, msg",
    [
        (math.nan, ValueError, "TT evaluator epoch must be finite"),
        (math.inf, ValueError, "TT evaluator epoch must be finite"),
        (-math.inf, ValueError, "TT evaluator epoch must be finite"),
        # Seconds past J2000 overflow to infinity: the correction is NaN and
        # never settles.
        (1.7e308, RuntimeError, "NAIF LSK TT-to-TDB fixed-point iteration did not converge"),
    ],
)
def test_tt_to_tdb_failures(jd, exc, msg):
    with pytest.raises(exc, match=re.escape(msg) + "$"):
        zn.TtToTdbEvaluator.convert(jd)


# ---------------------------------------------------------------------------
# TtToTdbEvaluator

def test_adapter_requires_raw_evaluator():
    with pytest.raises(ValueError, match=re.escape("TtToTdbEvaluator requires a raw evaluator")):
        zn.TtToTdbEvaluator(None)
    with pytest.raises(TypeError):
        zn.TtToTdbEvaluator(2451545.0)
    assert issubclass(zn.TtToTdbEvaluator, zn.IEvaluator)


@pytest.fixture
def seconds_evaluator():
    """A TDB evaluator whose x coordinate is the epoch in seconds past J2000
    and whose y coordinate is constant: one linear Chebyshev record spanning
    1e9 s on either side of J2000 (1968 to 2031)."""
    if not hasattr(zn, "ChebyshevEvaluator"):
        pytest.skip("ChebyshevEvaluator is not built in this module")
    # Rows highest degree first: x = 1e9 * s, y = 5.0, z = -s.
    return zn.ChebyshevEvaluator(-1e9, 2e9, 1, 3, 2, [1e9, 0.0, 0.0, 5.0, -1.0, 0.0])


def test_adapter_evaluates_raw_at_tdb(seconds_evaluator):
    raw = seconds_evaluator
    adapter = zn.TtToTdbEvaluator(raw)
    assert isinstance(adapter, zn.IEvaluator)
    rng = random.Random(8)
    epochs = [2451545.0, 2451545.0, 2440000.5] + [rng.uniform(2450000.0, 2453000.0) for _ in range(50)]
    for jd_tt in epochs:
        jd_tdb = zn.TtToTdbEvaluator.convert(jd_tt)
        assert adapter.evaluate(jd_tt) == raw.evaluate(jd_tdb)
        # x is TDB seconds past J2000: TDB - TT shows as the model's offset
        # (within the resolution of the TT Julian date).
        offset = adapter.evaluate(jd_tt)[0] - (jd_tt - 2451545.0) * 86400.0
        assert offset == pytest.approx(tdb_minus_tt_model(jd_tt), abs=0.5 * math.ulp(jd_tt) * 86400.0 + 1e-6)
    assert adapter.evaluate_batch(epochs) == [raw.evaluate(zn.TtToTdbEvaluator.convert(t)) for t in epochs]
    assert adapter.evaluate_batch([]) == []


def test_adapter_failures(seconds_evaluator):
    adapter = zn.TtToTdbEvaluator(seconds_evaluator)
    # The base evaluator rejects a non-finite epoch before the adapter runs.
    for bad in (math.nan, math.inf):
        with pytest.raises(ValueError, match=re.escape("native evaluator epoch must be finite")):
            adapter.evaluate(bad)
    with pytest.raises(ValueError, match=re.escape("ChebyshevEvaluator epoch is outside payload coverage")):
        adapter.evaluate(2400000.5)
    # The adapter composes like any evaluator: TT view minus TDB view.
    difference = zn.RelativeEvaluator(adapter, seconds_evaluator)
    state = difference.evaluate(2451545.0)
    assert state[1] == 0.0 and state[3:] == [0.0, 0.0, 0.0]
    assert state[0] == pytest.approx(tdb_minus_tt_model(2451545.0), abs=3e-5)
