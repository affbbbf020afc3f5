"""Every call that releases the interpreter lock really does.

A spinner thread counts in a Python loop, so it runs only while it holds the
interpreter lock. The main thread then runs, inside one C-level call chain
(map over C callables: no Python bytecode, so no point where the interpreter
would switch threads by itself):

1. a C computation that holds the lock for longer than the switch interval,
   during which the waiting spinner asks for the lock (a drop request);
2. a read of the spinner's count;
3. the call under test;
4. another read of the count.

A call that gives the lock up meets the pending request and hands the lock to
the spinner before it goes on (the interpreter's forced switching), so the
count moves between the two reads, however short the call; a call that holds
the lock leaves the count exactly where it was (the control).
"""

from __future__ import annotations

import functools
import math
import operator
import sys
import threading
import time

import pytest

import _zerin_native as zn
import make_kernel_handle_fixtures as pck_fixtures
from de421_evaluators import de421_chains
from planetary_routes import BODIES, routes_for
from reference_data import DAY, J2000

P = functools.partial
IDENTITY = [[1.0, 0.0, 0.0], [0.0, 1.0, 0.0], [0.0, 0.0, 1.0]]
SWITCH_INTERVAL = 0.005  # s


class Spinner:
    """A Python loop on its own thread."""

    def __init__(self):
        self.count = 0
        self.running = True
        self.thread = threading.Thread(target=self.spin, daemon=True)
        self.read = P(operator.attrgetter("count"), self)
        # Holds the lock in C for several switch intervals (sum over a range
        # runs in C and never gives the lock up).
        n = 100_000
        per_item = min(self._time(P(sum, range(n))) for _ in range(5)) / n
        self.hold = P(sum, range(int(6 * SWITCH_INTERVAL / per_item) + 1))

    @staticmethod
    def _time(call):
        started = time.perf_counter()
        call()
        return max(time.perf_counter() - started, 1e-9)

    def spin(self):
        while self.running:
            self.count += 1

    def moved_during(self, call, tries=6):
        """True when the count moves while `call` runs (any of `tries` runs)."""
        for _ in range(tries):
            _, before, _, after = list(map(operator.call, [self.hold, self.read, call, self.read]))
            if after != before:
                return True
            time.sleep(0.001)  # the spinner runs between tries
        return False


@pytest.fixture(scope="module")
def spinner():
    old = sys.getswitchinterval()
    sys.setswitchinterval(SWITCH_INTERVAL)
    s = Spinner()
    s.thread.start()
    time.sleep(0.01)
    yield s
    s.running = False
    s.thread.join(timeout=10.0)
    sys.setswitchinterval(old)


@pytest.fixture(scope="module")
def world(de421_path, tmp_path_factory):
    folder = tmp_path_factory.mktemp("lock_release")
    import nutation_tables
    import penumbral_shadow as ps
    nutation_tables.register(zn, nutation_tables.default_series())
    w = {"de421": str(de421_path), "chains": de421_chains(de421_path)}
    t = ps.JD_GREATEST_TT
    w["geometry"] = ps.geometry_row(t)
    w["neighbours"] = (ps.shadow_row(t - 1.0 / 1440.0), ps.shadow_row(t + 1.0 / 1440.0))
    w["handle"] = zn.open_spk_kernel(w["de421"])
    summaries = w["handle"].catalog()["summaries"]
    w["segment"] = summaries[0]["descriptor"]
    w["pck_path"] = str(pck_fixtures.write_pck(folder / "lock.bpc", pck_fixtures.OVERLAP))
    w["pck"] = zn.open_pck_kernel(w["pck_path"])
    w["public"], w["bodies"] = routes_for(w["handle"].catalog())
    w["planetary"] = zn.NativePlanetaryEvaluator(w["handle"])
    t13 = pck_fixtures.write_type13_spk(folder / "t13.bsp")
    (w["t13_summary"],) = zn.read_daf_catalog(str(t13))["summaries"]
    w["t13"] = str(t13)
    w["lsk"] = write_lsk(folder / "lock.tls")
    n = 20000
    w["xs"] = [math.cos(i * 0.001) * 1737.0 for i in range(n)]
    w["ys"] = [math.sin(i * 0.001) * 1737.0 for i in range(n)]
    w["zs"] = [math.sin(i * 0.0007) * 1737.0 for i in range(n)]
    w["cloud"] = zn.LolaPointCloud(w["xs"], w["ys"], w["zs"])
    w["pool"] = zn.SearchPool()
    w["pool"].add_station_task(w["chains"]["moon"], w["chains"]["sun"])
    w["points"] = [zn.NativeSpeculumPoint(f"p{i}", ra=10.0 * i, dec=5.0 - i, ha=15.0 * i - 90.0, dsa=100.0,
                                          nsa=80.0, f=0.1 * i) for i in range(8)]
    w["scanner"] = zn.PenumbralClearanceScanner([float(i) for i in range(2000)],
                                                [[0.0, 0.0, 0.0, 0.0, 0.0, 1.0, 100.0, 0.01]] * 2000)
    w["star"] = zn.FixedStarEvaluator(101.28, -16.72, -546.0, -1223.0, 379.0, -5.5)
    return w


def write_lsk(path):
    path.write_text("\\begindata\nDELTET/DELTA_T_A = 32.184\nDELTET/K = 1.657D-3\nDELTET/EB = 1.671D-2\n"
                    "DELTET/M = ( 6.239996D0 1.99096871D-7 )\n"
                    "DELTET/DELTA_AT = ( 10, @1972-JAN-1\n 37, @2017-JAN-1 )\n\\begintext\n")
    return str(path)


def _segment_call(w, method):
    start, end = w["segment"][6], w["segment"][7]
    jd = (w["segment"][0] + w["segment"][1]) / 2.0 / DAY + J2000
    return P(getattr(w["handle"], method), start, end, w["segment"][5], jd)


def _sun_moon(w):
    return w["chains"]["sun"], w["chains"]["moon"]


CALLS = {
    # astrology
    "calculate_houses_cusps": lambda w: P(zn.calculate_houses_cusps, 100.0, 23.44, 48.0, 12.0, 280.0, "K"),
    "compute_placidian_arcs_matrix": lambda w: P(zn.compute_placidian_arcs_matrix, w["points"]),
    "compute_under_pole_arcs_matrix": lambda w: P(zn.compute_under_pole_arcs_matrix, w["points"], 48.0, "R"),
    "harmogram_compute_components": lambda w: P(zn.harmogram_compute_components, 
        w["xs"][:2000], list(range(1, 33)), False),
    "harmogram_intensity_components": lambda w: P(zn.harmogram_intensity_components, 
        5, 1, 32, 3600, "cosine_bell", 30.0, True, "equated_to_harmonic_one"),
    "harmogram_trace_batch": lambda w: P(zn.harmogram_trace_batch, 
        [w["xs"][:40]] * 20, [w["ys"][:40]] * 20, True, False, False, False, 0.0, [1, 2, 3, 4],
        [(1, 1.0, 0.0), (2, 0.5, 0.0), (3, 0.25, 0.0), (4, 0.1, 0.0)]),
    "reduce_local_angles": lambda w: P(zn.reduce_local_angles, 2451545.0, 2451545.0007, 48.0, 10.0),
    # evaluators
    "IEvaluator.evaluate": lambda w: (lambda ev: P(ev.evaluate, 2451545.0))(
        w["chains"]["moon"]),
    "IEvaluator.evaluate_batch": lambda w: P(w["chains"]["moon"].evaluate_batch, 
        [2451545.0 + 0.01 * i for i in range(2000)]),
    # kernels
    "NativeSpkKernelHandle.segment_position": lambda w: _segment_call(w, "segment_position"),
    "NativeSpkKernelHandle.segment_position_and_velocity": lambda w: _segment_call(w, "segment_position_and_velocity"),
    "NativeSpkKernelHandle.batch_segment_position_and_velocity": lambda w: P(
        w["handle"].batch_segment_position_and_velocity, [(w["segment"][6], w["segment"][7], w["segment"][5])] * 50,
        2451545.0),
    "NativeSpkKernelHandle.batch_segment_position_requests": lambda w: P(w[
        "handle"].batch_segment_position_requests, [(w["segment"][6], w["segment"][7], w["segment"][5],
                                                    2451545.0 + 0.1 * i) for i in range(200)]),
    "NativeSpkKernelHandle.load_segment_evaluator": lambda w: P(w["handle"].load_segment_evaluator, 
        w["segment"][6], w["segment"][7], w["segment"][5]),
    "NativeSpkKernelHandle.segment_cache_size": lambda w: w["handle"].segment_cache_size,
    # Closing again is a no-op that still gives the lock up.
    "NativeSpkKernelHandle.close": lambda w: zn.open_spk_kernel(w["de421"]).close,
    "open_spk_kernel": lambda w: P(zn.open_spk_kernel, w["de421"]),
    "read_daf_catalog": lambda w: P(zn.read_daf_catalog, w["de421"]),
    "load_spk_segment_evaluator": lambda w: P(zn.load_spk_segment_evaluator, 
        w["de421"], w["segment"][6], w["segment"][7], True, w["segment"][5]),
    "read_spk_chebyshev_segment_payload": lambda w: P(zn.read_spk_chebyshev_segment_payload, 
        w["de421"], w["segment"][6], w["segment"][7], True, w["segment"][5]),
    "read_spk_type13_segment_payload": lambda w: P(zn.read_spk_type13_segment_payload, 
        w["t13"], w["t13_summary"]["descriptor"][6], w["t13_summary"]["descriptor"][7], True),
    "SpkSegmentEvaluator.position": lambda w: (lambda ev: P(ev.position, 2451545.0))(
        w["handle"].load_segment_evaluator(w["segment"][6], w["segment"][7], w["segment"][5])),
    "SpkSegmentEvaluator.position_and_velocity": lambda w: (lambda ev: P(ev.position_and_velocity, 2451545.0))(
        w["handle"].load_segment_evaluator(w["segment"][6], w["segment"][7], w["segment"][5])),
    "spk_chebyshev_series_bulk_evaluate": lambda w: P(zn.spk_chebyshev_series_bulk_evaluate, 
        [[[1.0, 0.5, 0.25] * 4] * 3] * 4, [i % 4 for i in range(4000)], [0.5] * 4000, [1.0] * 4000, True),
    "open_pck_kernel": lambda w: P(zn.open_pck_kernel, w["pck_path"]),
    "NativePckKernelHandle.euler_angles": lambda w: P(w["pck"].euler_angles, J2000 + 5.0, pck_fixtures.CLASS_ID),
    "NativePckKernelHandle.rotation_matrix": lambda w: P(w["pck"].rotation_matrix, J2000 + 5.0,
                                                                                       pck_fixtures.CLASS_ID),
    "NativePckKernelHandle.segment_cache_size": lambda w: w["pck"].segment_cache_size,
    "NativePckKernelHandle.close": lambda w: zn.open_pck_kernel(w["pck_path"]).close,
    # lola
    "LolaPointCloud.project_max_radius_per_pa_bin": lambda w: P(w["cloud"].project_max_radius_per_pa_bin, 
        zn.Vec3(1.0, 0.0, 0.0), zn.Vec3(0.0, 1.0, 0.0), zn.Vec3(0.0, 0.0, 1.0), 0.0, 360.0, 0.5),
    "bin_by_position_angle": lambda w: P(zn.bin_by_position_angle, w["xs"], 10.0, 0.5),
    "dot_product_bulk": lambda w: P(zn.dot_product_bulk, w["xs"], w["ys"], w["zs"], zn.Vec3(1.0, 2.0, 3.0)),
    "lexsort_by_bin_and_radius": lambda w: P(zn.lexsort_by_bin_and_radius, 
        [i % 97 for i in range(20000)], w["xs"]),
    "normalize_longitude_bulk": lambda w: P(zn.normalize_longitude_bulk, w["xs"]),
    "select_max_radius_per_bin": lambda w: P(zn.select_max_radius_per_bin, 
        [i % 97 for i in range(20000)], w["xs"]),
    # penumbral
    "PenumbralClearanceScanner.scan": lambda w: P(w["scanner"].scan, 
        [1.0, 2.0, 3.0], 0.5, [0.0, 0.0, 0.0, 0.0, 0.0, 1.0, 100.0, 0.01]),
    "penumbral_lawful_azimuth_interval": lambda w: P(zn.penumbral_lawful_azimuth_interval, w["geometry"]),
    "penumbral_envelope_candidates": lambda w: P(zn.penumbral_envelope_candidates, w["geometry"], *w["neighbours"]),
    # planetary
    "NativePlanetaryEvaluator.evaluate_all_planets_apparent_geocentric_ecliptic": lambda w: P(w[
        "planetary"].evaluate_all_planets_apparent_geocentric_ecliptic, BODIES, w["public"], w["bodies"], 2451545.0,
                                                                      23.44, IDENTITY),
    "NativePlanetaryEvaluator.evaluate_all_planets_apparent_with_speed": lambda w: P(w[
        "planetary"].evaluate_all_planets_apparent_with_speed, BODIES, w["public"], w["bodies"], 2451545.0, 23.44,
                                                             IDENTITY, 0.5, 2451544.5, 23.44, IDENTITY, 2451545.5,
                                                             23.44, IDENTITY),
    # search
    "declination_batch": lambda w: P(zn.declination_batch, 
        w["chains"]["moon"], w["chains"]["sun"], [2451545.0 + i for i in range(500)]),
    "ecliptic_longitude_batch": lambda w: P(zn.ecliptic_longitude_batch, 
        w["chains"]["moon"], w["chains"]["sun"], [2451545.0 + i for i in range(500)]),
    "longitude_difference_batch": lambda w: P(zn.longitude_difference_batch, 
        *_sun_moon(w), w["chains"]["sun"], [2451545.0 + i for i in range(500)]),
    "find_aspects": lambda w: P(zn.find_aspects, *_sun_moon(w), zn.NegateEvaluator(w["chains"]["sun"]), 90.0,
                                                      2451545.0, 2451605.0, 1.0),
    "find_aspects_to_longitude": lambda w: P(zn.find_aspects_to_longitude, 
        w["chains"]["moon"], zn.NegateEvaluator(w["chains"]["sun"]), 10.0, 90.0, 2451545.0, 2451605.0, 1.0),
    "find_conjunctions": lambda w: P(zn.find_conjunctions, 
        *_sun_moon(w), zn.NegateEvaluator(w["chains"]["sun"]), 2451545.0, 2451605.0, 1.0),
    "find_ingresses": lambda w: P(zn.find_ingresses, w["chains"]["moon"], zn.NegateEvaluator(w["chains"]["sun"]),
                                                          2451545.0, 2451605.0, 1.0),
    "find_stations": lambda w: P(zn.find_stations, w["chains"]["moon"], w["chains"]["sun"],
                                                        2451545.0, 2451605.0, 1.0),
    "find_occultations": lambda w: P(zn.find_occultations, 
        w["chains"]["moon"], 1737.4, w["chains"]["sun"], 696000.0, zn.NegateEvaluator(w["chains"]["sun"]),
        2451545.0, 2451575.0, 0.5),
    "find_solar_eclipses": lambda w: P(zn.find_solar_eclipses, *_sun_moon(w), 2451545.0, 2451605.0,
                                                                    696000.0, 1737.4, 1.0),
    "find_lunar_eclipses": lambda w: P(zn.find_lunar_eclipses, *_sun_moon(w), 2451545.0, 2451605.0,
                                                                    696000.0, 1737.4, 6378.0, 1.0),
    "find_solar_syzygy_candidates": lambda w: P(zn.find_solar_syzygy_candidates, *_sun_moon(w), 2451545.0,
                                                                                      2451605.0),
    "find_lunar_syzygy_candidates": lambda w: P(zn.find_lunar_syzygy_candidates, *_sun_moon(w), 2451545.0,
                                                                                      2451605.0),
    "SearchPool.run": lambda w: P(w["pool"].run, 2451545.0, 2451575.0, 1.0),
    # timescales
    "load_naif_lsk": lambda w: P(zn.load_naif_lsk, w["lsk"]),
    "nutation_2000a": lambda w: P(zn.nutation_2000a, 2451545.0),
    # visibility
    "_PhysicalVisibilityDirectExtinctionKernel.interpolate": lambda w: (
        lambda k: P(k.interpolate, 0, 1, 0.3))(
        zn._PhysicalVisibilityDirectExtinctionKernel([0.1 * i for i in range(4000)], 2000)),
    "_physical_visibility_resolve_response_weights": lambda w: P(zn._physical_visibility_resolve_response_weights,
        [400.0, 700.0], [0.3, 0.3], [400.0 + i for i in range(300)], 1.5, [1.0] * 300, [0.5] * 300),
    "target_topocentric_altitude": lambda w: P(zn.target_topocentric_altitude, 
        w["chains"]["sun"], 2459000.3, 30.0, 31.0),
    "find_sun_at_alt": lambda w: P(zn.find_sun_at_alt, w["chains"]["sun"], 2459000.5, 30.0, 31.0, -12.0, True),
    "search_heliacal_rising": lambda w: P(zn.search_heliacal_rising, 
        w["star"], w["chains"]["sun"], 2459000.5, 30.0, 31.0, 11.0, 20),
    "search_heliacal_setting": lambda w: P(zn.search_heliacal_setting, 
        w["star"], w["chains"]["sun"], 2459000.5, 30.0, 31.0, 11.0, 20),
}


def test_the_spinner_stands_still_while_the_lock_is_held(spinner):
    # The control: calls that hold the lock for their whole run.
    for call in (P(zn.julian_day, 2000, 1, 1, 12.0), P(zn.mean_obliquity_p03, 2451545.0),
                 P(zn.horner, [1.0] * 100000, 0.5), P(sum, range(200000))):
        assert not any(spinner.moved_during(call, tries=1) for _ in range(20)), call
    # And the same harness sees a plain release (time.sleep gives the lock up).
    assert spinner.moved_during(P(time.sleep, 0.0))


@pytest.mark.parametrize("name", sorted(CALLS))
def test_call_releases_the_interpreter_lock(spinner, world, name):
    call = CALLS[name](world)
    call()  # first call outside the measurement: any one-time set-up
    assert spinner.moved_during(call), f"{name} held the interpreter lock throughout"
