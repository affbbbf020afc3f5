"""IAU 2000A nutation from registered tables: the table sources, exact sums
against the row-by-row model, registration and its failures, replacement
while other threads evaluate, and NutationEpochCache.

Oracles: a pure-Python model of the row-by-row formula (tests/models.py),
which the native phasor evaluation must match within 0.01 microarcsecond
(bit for bit where the rows' arguments are single fundamental arguments),
and pyerfa (nut06a, nut00a).
"""

from __future__ import annotations

import math
import re
import shutil
import subprocess
import sys
import threading

import erfa
import numpy as np
import pytest

import _zerin_native as zn
import nutation_tables
from helpers import hexes, jd_of_year, run_threads
from models import D2R, J2000, nutation_model
from reference_data import SHARED_DATA

RAD_TO_UAS = 180.0 / math.pi * 3600.0e6

# ---------------------------------------------------------------- table sources


def test_iers_loader_reads_both_tables(r06_series):
    lon, obl, lon_j0, obl_j0 = r06_series
    assert (len(lon), len(obl), lon_j0, obl_j0) == (1358, 1056, 1320, 1037)
    assert lon[0] == [-17206424.18, 3338.60, 0, 0, 0, 0, 1] + [0] * 9
    # Table 5.3b: the sine coefficient B''_i is listed first.
    assert obl[0] == [1537.70, 9205233.10, 0, 0, 0, 0, 1] + [0] * 9
    assert all(len(r) == 16 for r in lon + obl)


def test_iers_loader_rejects_a_section_with_the_wrong_row_count(tmp_path, r06_series):
    src = SHARED_DATA / "iers-2010"
    text_a = (src / "tab5.3a.txt").read_text()
    (tmp_path / "tab5.3a.txt").write_text(text_a.replace("Number of terms = 38", "Number of terms = 39"))
    shutil.copy(src / "tab5.3b.txt", tmp_path / "tab5.3b.txt")
    with pytest.raises(nutation_tables.NutationTableFormatError, match="declares 39 rows, found 38"):
        nutation_tables.load_iers_2010_tables(tmp_path)


def test_skyfield_series_has_the_iau2000a_terms(iau2000a_series):
    lon, obl, lon_j0, obl_j0 = iau2000a_series
    # 678 luni-solar + 687 planetary terms (zero rows left out), plus the T-terms.
    assert lon_j0 <= 678 + 687 and obl_j0 <= 678 + 687
    assert lon[0] == [-17206416.1, 3338.6, 0, 0, 0, 0, 1]
    assert obl[0][:2] == [1537.7, 9205233.1]


# Largest differences observed (microarcseconds): R06 vs nut06a 0.48 / 5.6 /
# 58; Skyfield IAU 2000A vs nut00a 0.04 / 0.05 / 4.5; with the IAU 2006
# adjustment vs nut06a 0.04 / 0.12 / 6.9.
SPANS = [(1990, 2010), (1900, 2100), (1000, 3000)]


def max_nutation_difference_uas(oracle, first_year, last_year, count=1201):
    worst = 0.0
    for jd in np.linspace(jd_of_year(first_year), jd_of_year(last_year), count):
        dpsi, deps = zn.nutation_2000a(jd)
        odpsi, odeps = oracle(jd, 0.0)
        worst = max(worst, abs(dpsi * D2R - odpsi), abs(deps * D2R - odeps))
    return worst * RAD_TO_UAS


@pytest.mark.parametrize("span, tolerance_uas", list(zip(SPANS, [1.0, 10.0, 100.0])))
def test_r06_tables_agree_with_erfa_nut06a(r06_series, span, tolerance_uas):
    nutation_tables.register(zn, r06_series)
    assert max_nutation_difference_uas(erfa.nut06a, *span) < tolerance_uas


@pytest.mark.parametrize("span, tolerance_uas", list(zip(SPANS, [0.1, 0.2, 10.0])))
def test_skyfield_series_agrees_with_erfa_nut00a(iau2000a_series, span, tolerance_uas):
    # Same coefficients; the planetary arguments differ slightly (IERS 2003
    # here, MHB2000 approximations in ERFA), which grows with |T|.
    nutation_tables.register(zn, iau2000a_series)
    assert max_nutation_difference_uas(erfa.nut00a, *span) < tolerance_uas


@pytest.mark.parametrize("span, tolerance_uas", list(zip(SPANS, [0.2, 0.5, 15.0])))
def test_adjusted_skyfield_series_agrees_with_erfa_nut06a(iau2000a_adjusted_series, span, tolerance_uas):
    nutation_tables.register(zn, iau2000a_adjusted_series)
    assert max_nutation_difference_uas(erfa.nut06a, *span) < tolerance_uas


# ---------------------------------------------------------------- nutation against the row-by-row formula

# 0.01 microarcsecond: the bound between the phasor evaluation and the
# row-by-row formula (whose own rounding of unreduced arguments is about
# 1e-3 microarcsecond in the years 1000-3000).
BOUND_RAD = 4.8e-14


def difference_rad(series, jd):
    got = zn.nutation_2000a(jd)
    want = nutation_model(series, jd)
    return max(abs(g - w) for g, w in zip(got, want)) * D2R


# Rows sharing multipliers, a row with fewer columns, zero multipliers, a
# p_A-only row (p_A is exactly 0 at J2000), negative coefficients.
HANDMADE = nutation_tables.NutationSeries(
    [
        [-17206424.18, 3338.60, 0, 0, 0, 0, 1],
        [1440.0, 0.0, 0, 0, 0, 0, 0, 0, 0, 8, -16, 4, 5, 0, 0, 0],
        [-0.5, 0.25, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, -1],
        [207455.4, -69.8, 0, 0, 0, 0, 1, 0, 0, 0],
        [-17418.82, 2.9, 0, 0, 0, 0, 1],
        [3.5, -1.5, 0, 0, 0, 0, 0, 0, 0, 8, -16, 4, 5, 0, 0, 0],
    ],
    [
        [1537.7, 9205233.1, 0, 0, 0, 0, 1],
        [0.0, -1.1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, -1],
        [-87.0, 883.0, 0, 0, 0, 0, 1],
    ],
    4,
    2,
)
# The same without the multi-column rows: every argument is +-1 times one
# fundamental argument (or 0), whose sine and cosine come straight from libm.
SINGLE_COLUMN = nutation_tables.NutationSeries(
    [row for k, row in enumerate(HANDMADE.longitude_rows) if k not in (1, 5)]
    + [[2.0, -3.0, 0, 0, 0, 0, 0], [0.75, 1.25, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, -1]],
    HANDMADE.obliquity_rows,
    3,
    2,
)
EPOCHS = [J2000, 2451545.5, 2433282.5, 2816788.25, 1000000.5, 5373484.5]


@pytest.mark.parametrize("jd", EPOCHS)
def test_nutation_handmade_table_within_the_bound(jd):
    nutation_tables.register(zn, HANDMADE)
    assert difference_rad(HANDMADE, jd) <= BOUND_RAD


@pytest.mark.parametrize("jd", EPOCHS)
def test_single_column_arguments_are_bit_exact(jd):
    nutation_tables.register(zn, SINGLE_COLUMN)
    assert hexes(zn.nutation_2000a(jd)) == hexes(nutation_model(SINGLE_COLUMN, jd))


def test_nutation_full_tables_within_the_bound_from_1000_to_3000(r06_series, iau2000a_series):
    # 1,320 distinct argument vectors of up to 6 columns with multipliers up
    # to 21: the phasor products must stay within 0.01 microarcsecond of the
    # row-by-row sines at random epochs over two millennia, and the two
    # tables' extreme epochs.
    rng = np.random.default_rng(20)
    epochs = [jd_of_year(1000.0), jd_of_year(3000.0), 2451545.0, 2415020.3]
    epochs += list(rng.uniform(jd_of_year(1000.0), jd_of_year(3000.0), 60))
    for series in (r06_series, iau2000a_series):
        nutation_tables.register(zn, series)
        worst = max(difference_rad(series, jd) for jd in epochs)
        assert worst <= BOUND_RAD


def test_nutation_bound_is_tight_enough_to_catch_a_wrong_row(r06_series):
    # A one-unit change of one multiplier in a small planetary row (a few
    # microarcseconds) must be far outside the bound: the bound pins the
    # series, not merely its size.
    lon = [list(row) for row in r06_series.longitude_rows]
    k = next(i for i, row in enumerate(lon) if 1.0 < abs(row[0]) < 10.0 and any(row[7:]))
    lon[k][9] += 1  # the multiplier of L_E
    changed = nutation_tables.NutationSeries(lon, r06_series.obliquity_rows, r06_series.longitude_j0_count,
                                             r06_series.obliquity_j0_count)
    nutation_tables.register(zn, changed)
    assert difference_rad(r06_series, 2460000.5) > 10 * BOUND_RAD


def test_nutation_j0_counts_select_the_rows_multiplied_by_t():
    jd = jd_of_year(2150.0)
    rows = HANDMADE.longitude_rows
    values = set()
    for j0 in (0, 3, len(rows)):
        series = nutation_tables.NutationSeries(rows, rows, j0, j0)
        nutation_tables.register(zn, series)
        got = zn.nutation_2000a(jd)
        assert difference_rad(series, jd) <= BOUND_RAD
        values.add(got)
    assert len(values) == 3


def test_nutation_of_a_non_finite_epoch_is_nan():
    nutation_tables.register(zn, HANDMADE)
    for jd in (math.nan, math.inf, -math.inf):
        assert all(math.isnan(x) for x in zn.nutation_2000a(jd))


# ---------------------------------------------------------------- registration


def test_state_before_any_registration():
    code = (
        "import _zerin_native as zn\n"
        "print(zn.nutation_2000r06_series_ready())\n"
        "try:\n    zn.nutation_2000a(2451545.0)\n"
        "except RuntimeError as e:\n    print(e)\n"
        "zn.set_nutation_2000a_tables([[1.0, 0.0, 1]], [[1.0, 0.0, 1]], 1, 1)\n"
        "print(zn.nutation_2000r06_series_ready())\n"
        "try:\n    zn.set_nutation_2000a_tables([], [[1.0, 0.0, 1]], 0, 1)\n"
        "except ValueError:\n    pass\n"
        "print(zn.nutation_2000r06_series_ready())\n"
    )
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, check=True).stdout
    assert out.splitlines() == [
        "False",
        "Native IERS 2000_R06 nutation tables are not registered",
        "True",
        "True",
    ]


ROW = [1.0, 2.0, 1]


@pytest.mark.parametrize(
    "ls, pl, ls_j0, pl_j0, exc, message",
    [
        ([[1.0, 2.0]], [ROW], 1, 1, RuntimeError, "Nutation term rows must contain at least 3 entries"),
        ([ROW], [[1.0, 2.0] + [0] * 15], 1, 1, RuntimeError, "Nutation term rows exceed the supported 14 arguments"),
        ([], [ROW], 0, 1, ValueError, "longitude nutation table is empty"),
        ([ROW], [], 1, 0, ValueError, "obliquity nutation table is empty"),
        ([ROW], [ROW], 2, 1, ValueError, "longitude j=0 count exceeds table size"),
        ([ROW], [ROW], 1, 2, ValueError, "obliquity j=0 count exceeds table size"),
        # Row conversion comes before validation, longitude before obliquity.
        ([], [[1.0]], 0, 1, RuntimeError, "Nutation term rows must contain at least 3 entries"),
        ([ROW], [], 5, 0, ValueError, "longitude j=0 count exceeds table size"),
        # Items that do not convert: the binding layer's conversion error.
        ([[1.0, 2.0, 1.5]], [ROW], 1, 1, RuntimeError, "Unable to cast Python instance"),
        ([ROW], [["x", 2.0, 1]], 1, 1, RuntimeError, "Unable to cast Python instance"),
        ([[1.0, 2.0, 2**31]], [ROW], 1, 1, RuntimeError, "Unable to cast Python instance"),
        ([5], [ROW], 1, 1, TypeError, "has no len()"),
    ],
)
def test_failed_registration_reports_and_keeps_the_tables(ls, pl, ls_j0, pl_j0, exc, message):
    nutation_tables.register(zn, HANDMADE)
    jd = 2455000.123
    before = zn.nutation_2000a(jd)
    with pytest.raises(exc, match=re.escape(message)):
        zn.set_nutation_2000a_tables(ls, pl, ls_j0, pl_j0)
    assert difference_rad(HANDMADE, jd + 1.0) <= BOUND_RAD
    assert zn.nutation_2000a(jd) == before


def test_negative_j0_count_is_refused_by_the_signature():
    with pytest.raises(TypeError):
        zn.set_nutation_2000a_tables([ROW], [ROW], -1, 0)


def test_new_tables_invalidate_this_threads_cached_epochs(iau2000a_series):
    jd = 2458849.5
    nutation_tables.register(zn, HANDMADE)
    first = zn.nutation_2000a(jd)
    nutation_tables.register(zn, iau2000a_series)
    assert zn.nutation_2000a(jd) != first
    assert difference_rad(iau2000a_series, jd) <= BOUND_RAD
    nutation_tables.register(zn, HANDMADE)  # equal tables, new generation: recomputed, same value
    assert zn.nutation_2000a(jd) == first


def test_concurrent_evaluation_while_tables_are_replaced(iau2000a_series, iau2000a_adjusted_series):
    tables = [iau2000a_series, iau2000a_adjusted_series]
    epochs = [2451545.0 + 37.25 * k for k in range(120)]
    expected = []
    for series in tables:
        nutation_tables.register(zn, series)
        expected.append({jd: zn.nutation_2000a(jd) for jd in epochs})
    assert all(expected[0][jd] != expected[1][jd] for jd in epochs)

    workers = 3
    done_registering = threading.Barrier(workers + 1)
    errors: list[str] = []
    final_values: list[list] = []

    def worker(seed: int):
        try:
            order = epochs[seed:] + epochs[:seed]
            for _ in range(4):
                for jd in order:
                    value = zn.nutation_2000a(jd)
                    if value not in (expected[0][jd], expected[1][jd]):
                        errors.append(f"{jd}: {value}")
            done_registering.wait()
            # The last 8 epochs are still in this thread's cache under an
            # older generation; the final tables must win.
            final_values.append([(jd, zn.nutation_2000a(jd)) for jd in order[-8:]])
        except Exception as exc:  # pragma: no cover - reported below
            errors.append(repr(exc))
            done_registering.abort()

    def register_alternately():
        for i in range(40):
            nutation_tables.register(zn, tables[i % 2])
        done_registering.wait()

    run_threads([lambda i=i: worker(7 * i) for i in range(workers)], while_running=register_alternately,
                timeout=300)
    assert errors == []
    assert len(final_values) == workers
    for values in final_values:
        assert all(value == expected[1][jd] for jd, value in values)


# ---------------------------------------------------------------- NutationEpochCache


def test_nutation_epoch_cache_object():
    cache = zn.NutationEpochCache()
    assert cache.size() == 0
    with pytest.raises(TypeError):
        zn.NutationEpochCache(1)


def test_nutation_epoch_cache_get(probe):
    rows = ["table 100.0 -20.0 0 0 0 0 1", "table 3.0 0.5 1 0 0 0 0"]
    out = probe.run(
        "cache_get 2451545.0",  # before any registration
        *rows, "publish 2",
        "cache_get 2451545.25", "cache_get 2451545.25", "nut 2451545.25",
        "cache_get nan", "cache_get nan",
        "cache_get 0.0", "cache_get -0.0",
        "table 7.0 1.0 0 0 0 0 1", "publish 1",
        "cache_get 2451545.25", "nut 2451545.25",
    )
    assert out[0] == ["error", *"Native IERS 2000_R06 nutation tables are not registered".split()]
    assert out[3] == ["ok", "1"]
    first, again, direct = out[4], out[5], out[6]
    assert first[:2] == again[:2] == direct and first[2] == again[2] == "1"
    assert [line[2] for line in out[7:11]] == ["2", "3", "4", "4"]  # NaN never hits; -0.0 is 0.0
    assert out[12] == ["ok", "2"]
    # The cache keeps the pair of the old tables; the per-thread path follows the new ones.
    assert out[13] == first[:2] + ["4"] and out[14] != direct


# ---------------------------------------------------------------- array form


def test_array_form_is_bit_for_bit_the_scalar_call(r06_series):
    # More than one group of four, a repeated epoch, a NaN, and epochs that
    # this thread's cache already holds: every row equals the scalar call.
    nutation_tables.register(zn, r06_series)
    rng = np.random.default_rng(19)
    epochs = np.concatenate([rng.uniform(jd_of_year(1000.0), jd_of_year(3000.0), 13),
                             [2451545.0, 2451545.0, math.nan, 2460000.5]])
    zn.nutation_2000a(2460000.5)
    out = np.full((len(epochs), 2), -1.0)
    assert zn.nutation_2000a(epochs, out=out) is out
    for jd, row in zip(epochs.tolist(), out.tolist()):
        assert hexes(row) == hexes(zn.nutation_2000a(jd))
    fresh = zn.nutation_2000a(epochs[::-1].copy())
    assert fresh.shape == (len(epochs), 2)
    assert hexes(fresh[::-1].ravel()) == hexes(out.ravel())
    # Unaligned epochs are read through a copy, with the same result.
    raw = bytearray(8 * len(epochs) + 1)
    unaligned = np.frombuffer(raw, dtype=np.float64, count=len(epochs), offset=1)
    unaligned[:] = epochs
    assert hexes(zn.nutation_2000a(unaligned).ravel()) == hexes(out.ravel())


@pytest.mark.parametrize("jd_tt, out, message", [
    (np.zeros(3, dtype=np.float32), None, "jd_tt must be a one-dimensional C-contiguous float64 array"),
    (np.zeros((3, 2)), None, "jd_tt must be a one-dimensional C-contiguous float64 array"),
    (np.zeros(3), np.zeros((3, 3)), "out must be a writable C-contiguous float64 buffer of shape (3, 2)"),
    (np.zeros(3), np.zeros((2, 3)).T, "out must be a writable C-contiguous float64 buffer of shape (3, 2)"),
])
def test_array_form_refuses_wrong_buffers_before_any_work(jd_tt, out, message):
    nutation_tables.register(zn, HANDMADE)
    before = None if out is None else out.copy()
    with pytest.raises(ValueError, match=re.escape(message)):
        zn.nutation_2000a(jd_tt, out=out)
    if out is not None:
        assert (out == before).all()


@pytest.mark.parametrize("series", ["iau2000a", "handmade"])
def test_rates_out_is_the_derivative_of_the_series(series, iau2000a_series):
    # The values keep their bits; the rates match Richardson-extrapolated
    # central differences of the values (error far below the bound) over the
    # years 1000 to 3000, where the argument rates are least exact; a NaN
    # epoch gets NaN rates; one epoch alone (the scalar loop) gives the bits
    # of its lane in a group of four.
    nutation_tables.register(zn, iau2000a_series if series == "iau2000a" else HANDMADE)
    rng = np.random.default_rng(23)
    epochs = np.concatenate([rng.uniform(jd_of_year(1000.0), jd_of_year(3000.0), 41), [math.nan, 2451545.0]])
    rates = np.full((len(epochs), 2), -1.0)
    values = zn.nutation_2000a(epochs, rates_out=rates)
    assert hexes(values.ravel()) == hexes(zn.nutation_2000a(epochs).ravel())

    def quotient(h):
        return (zn.nutation_2000a(epochs + h) - zn.nutation_2000a(epochs - h)) / (2.0 * h)

    reference = (4.0 * quotient(0.01) - quotient(0.02)) / 3.0
    finite = np.isfinite(epochs)
    assert np.abs(rates[finite]).max() > 1e-6  # degrees per day: rates of the 18.6-year term and above
    assert np.abs(rates[finite] - reference[finite]).max() < 1e-10
    assert np.isnan(rates[~finite]).all()
    for k in (0, 5, len(epochs) - 1):
        alone = np.empty((1, 2))
        zn.nutation_2000a(epochs[k:k + 1], rates_out=alone)
        assert hexes(alone.ravel()) == hexes(rates[k])


@pytest.mark.parametrize("rates_out, message", [
    (np.zeros((3, 3)), "out must be a writable C-contiguous float64 buffer of shape (3, 2)"),
    (np.zeros((3, 2), dtype=np.float32), "out must be a writable C-contiguous float64 buffer of shape (3, 2)"),
    ("same", "out and rates_out must not share memory"),
])
def test_rates_out_refuses_wrong_buffers_before_any_work(rates_out, message):
    nutation_tables.register(zn, HANDMADE)
    out = np.full((3, 2), 7.0)
    rates_out = out if isinstance(rates_out, str) else rates_out
    before = rates_out.copy()
    with pytest.raises(ValueError, match=re.escape(message)):
        zn.nutation_2000a(np.zeros(3), out=out, rates_out=rates_out)
    assert (rates_out == before).all() and (out == 7.0).all()


def test_array_form_before_registration_fails_like_the_scalar_call():
    code = (
        "import numpy as np, _zerin_native as zn\n"
        "try:\n    zn.nutation_2000a(np.zeros(2))\n"
        "except RuntimeError as e:\n    print(e)\n"
    )
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, check=True).stdout
    assert out.strip() == "Native IERS 2000_R06 nutation tables are not registered"
