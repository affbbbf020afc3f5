"""IEvaluator's cache and the composite evaluators.

The cache is observed natively (tests/native/evaluator_cache.cpp counts the
computes of its evaluators); the Python side checks the composites' arithmetic
on evaluators over real DE421 Chebyshev data, their errors, and concurrent use
from several Python threads.
"""

import gc
import math
import re
import threading

import pytest

import _zerin_native as zn
from chebyshev_payloads import evaluator_from, spk_payload
from helpers import hexes, run_threads
from native_build import run_native
from reference_data import de421_file

NON_FINITE = "native evaluator epoch must be finite"
# 2008-2012, TDB
FIRST_JD, LAST_JD = 2454466.5, 2456293.5
EPOCHS = [FIRST_JD + 0.731 * k for k in range(2000)]


@pytest.fixture(scope="module")
def bodies():
    """Barycentric Earth-Moon barycentre, and the Moon and Earth relative to it."""
    path = de421_file()
    return {
        name: evaluator_from(spk_payload(path, center, target, FIRST_JD, LAST_JD))
        for name, (center, target) in {
            "emb": (0, 3),
            "moon": (3, 301),
            "earth": (3, 399),
        }.items()
    }


def geocentric_moon_graph(bodies):
    """Moon - Earth built from barycentric pieces; the EMB is shared by both sums."""
    emb = bodies["emb"]
    moon_ssb = zn.SumEvaluator(emb, bodies["moon"])
    earth_ssb = zn.SumEvaluator(emb, bodies["earth"])
    return zn.RelativeEvaluator(moon_ssb, earth_ssb)


@pytest.mark.parametrize("mode", ["cache", "threads"])
def test_native_cache_semantics(mode):
    # cache: first evaluation computes, 0.0/-0.0 share the entry, a shared
    # operand computes once per epoch, non-finite epochs and failed computes
    # leave the cache as it was, no mutex is held during compute.
    # threads: four threads over one shared graph agree with one thread.
    run_native("evaluator_cache", mode)


def test_shared_graph_under_thread_sanitizer():
    run_native("evaluator_cache", "threads", "4", "300", sanitize="thread")


@pytest.mark.parametrize("mode", ["cache", "threads"])
def test_native_cache_under_address_sanitizer(mode):
    run_native("evaluator_cache", mode, sanitize="address")


def test_ievaluator_is_the_abstract_base(bodies):
    with pytest.raises(TypeError, match=re.escape("IEvaluator: No constructor defined!")):
        zn.IEvaluator()
    graph = geocentric_moon_graph(bodies)
    negated = zn.NegateEvaluator(graph)
    for e in (bodies["moon"], graph, negated):
        assert isinstance(e, zn.IEvaluator)


def test_python_subclass_cannot_supply_an_evaluation():
    """Evaluation is always native: a Python subclass of IEvaluator never
    becomes an evaluator, with or without its own __init__."""

    class Own(zn.IEvaluator):
        def compute(self, t):
            return [t] * 6

    class OwnInit(Own):
        def __init__(self):
            pass

    with pytest.raises(TypeError, match=re.escape("No constructor defined!")):
        Own()
    with pytest.raises(TypeError, match=re.escape("__init__() must be called when overriding __init__")):
        OwnInit()


def test_composites_combine_operand_states_exactly(bodies):
    a, b = bodies["moon"], bodies["earth"]
    rel = zn.RelativeEvaluator(a, b)
    total = zn.SumEvaluator(a, b)
    neg = zn.NegateEvaluator(a)
    for t in EPOCHS[::97]:
        sa, sb = a.evaluate(t), b.evaluate(t)
        assert hexes(rel.evaluate(t)) == hexes([x - y for x, y in zip(sa, sb)])
        assert hexes(total.evaluate(t)) == hexes([x + y for x, y in zip(sa, sb)])
        # A sign flip: the zero velocity of a position-only payload becomes -0.0.
        assert hexes(neg.evaluate(t)) == hexes([-x for x in sa])
        assert hexes(neg.evaluate(t)[3:]) == ["-0x0.0p+0"] * 3


def test_composite_identities(bodies):
    a, b = bodies["moon"], bodies["earth"]
    t = EPOCHS[1234]
    assert zn.RelativeEvaluator(a, a).evaluate(t) == [0.0] * 6
    assert hexes(zn.NegateEvaluator(zn.NegateEvaluator(a)).evaluate(t)) == hexes(a.evaluate(t))
    assert hexes(zn.SumEvaluator(a, zn.NegateEvaluator(b)).evaluate(t)) == hexes(
        zn.RelativeEvaluator(a, b).evaluate(t)
    )


def test_geocentric_moon_against_jplephem(bodies):
    from jplephem.spk import SPK

    graph = geocentric_moon_graph(bodies)
    kernel = SPK.open(str(de421_file()))
    try:
        worst = 0.0
        for t in EPOCHS[::13]:
            expected = kernel[3, 301].compute(t) - kernel[3, 399].compute(t)
            got = graph.evaluate(t)
            worst = max(worst, max(abs(got[i] - expected[i]) for i in range(3)))
    finally:
        kernel.close()
    # Geocentric Moon ~4e5 km: a few ulps of the barycentric terms (~1.5e8 km).
    assert worst < 1e-6


@pytest.mark.parametrize(
    "make, message",
    [
        (lambda e: zn.RelativeEvaluator(None, e), "RelativeEvaluator requires a left evaluator"),
        (lambda e: zn.RelativeEvaluator(e, None), "RelativeEvaluator requires a right evaluator"),
        (lambda e: zn.SumEvaluator(None, e), "SumEvaluator requires a left evaluator"),
        (lambda e: zn.SumEvaluator(e, None), "SumEvaluator requires a right evaluator"),
        (lambda e: zn.NegateEvaluator(None), "NegateEvaluator requires a source evaluator"),
    ],
)
def test_missing_operand_is_rejected(bodies, make, message):
    with pytest.raises(ValueError, match=re.escape(message)):
        make(bodies["moon"])


@pytest.mark.parametrize(
    "call",
    [
        lambda e: zn.RelativeEvaluator(e, 3.0),
        lambda e: zn.NegateEvaluator("moon"),
        lambda e: e.evaluate("2451545.0"),
        lambda e: e.evaluate_batch([2451545.0, "x"]),
        lambda e: e.evaluate_batch(2451545.0),
    ],
)
def test_wrong_argument_types(bodies, call):
    with pytest.raises(TypeError):
        call(bodies["moon"])


@pytest.mark.parametrize("bad", [math.nan, math.inf, -math.inf])
def test_non_finite_epochs_raise(bodies, bad):
    graph = geocentric_moon_graph(bodies)
    t = EPOCHS[5]
    for e in (bodies["moon"], graph):
        with pytest.raises(ValueError, match=re.escape(NON_FINITE)):
            e.evaluate(bad)
        with pytest.raises(ValueError, match=re.escape(NON_FINITE)):
            e.evaluate_batch([t, bad, t])


def test_evaluate_batch_matches_evaluate(bodies):
    graph = geocentric_moon_graph(bodies)
    t = EPOCHS[77]
    assert graph.evaluate_batch([]) == []
    twice = graph.evaluate_batch([t, t])
    assert twice[0] == twice[1] == graph.evaluate(t)
    epochs = EPOCHS[:300]
    batch = geocentric_moon_graph(bodies).evaluate_batch(epochs)
    assert [hexes(s) for s in batch] == [hexes(graph.evaluate(t)) for t in epochs]


def test_operand_failure_passes_through(bodies):
    graph = geocentric_moon_graph(bodies)
    outside = LAST_JD + 400.0
    with pytest.raises(ValueError, match=re.escape("ChebyshevEvaluator epoch is outside payload coverage")):
        graph.evaluate(outside)
    # The graph still answers afterwards, with the states it gave before.
    t = EPOCHS[10]
    assert hexes(graph.evaluate(t)) == hexes(geocentric_moon_graph(bodies).evaluate(t))


def test_composites_keep_their_operands_alive():
    path = de421_file()
    moon = evaluator_from(spk_payload(path, 3, 301, FIRST_JD, FIRST_JD + 30))
    t = FIRST_JD + 10.25
    expected = moon.evaluate(t)
    graph = zn.NegateEvaluator(zn.NegateEvaluator(moon))
    del moon
    gc.collect()
    assert graph.evaluate(t) == expected


def test_python_threads_share_one_graph(bodies):
    """Threads evaluate one graph at once (the interpreter lock is released
    during evaluation) and must see exactly the single-threaded states."""
    reference = geocentric_moon_graph(bodies)
    # Fresh leaves so that the reference has not warmed any cache the shared
    # graph uses.
    path = de421_file()
    fresh = {
        name: evaluator_from(spk_payload(path, c, t, FIRST_JD, LAST_JD))
        for name, (c, t) in {"emb": (0, 3), "moon": (3, 301), "earth": (3, 399)}.items()
    }
    expected = [hexes(reference.evaluate(t)) for t in EPOCHS]
    shared = geocentric_moon_graph(fresh)
    negated = zn.NegateEvaluator(shared)
    threads_count, rounds = 4, 6
    barrier = threading.Barrier(threads_count)
    errors = []

    def worker(w):
        try:
            barrier.wait()
            for r in range(rounds):
                stride = 2 * w + 1
                for k in range(len(EPOCHS)):
                    i = (k * stride + r) % len(EPOCHS)
                    if hexes(shared.evaluate(EPOCHS[i])) != expected[i]:
                        errors.append(("evaluate", w, i))
                    # The negation shares `shared` as operand with the other threads.
                    if hexes([-x for x in negated.evaluate(EPOCHS[i])]) != expected[i]:
                        errors.append(("negate", w, i))
                batch = shared.evaluate_batch(EPOCHS[w::3])
                if [hexes(s) for s in batch] != expected[w::3]:
                    errors.append(("batch", w, r))
        except Exception as exc:  # pragma: no cover - reported below
            errors.append(repr(exc))

    run_threads([lambda w=w: worker(w) for w in range(threads_count)], timeout=300)
    assert errors == []
