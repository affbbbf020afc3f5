"""The scale-out example on a two-worker LocalCluster against the same job in one process, and
which objects of the module and the package pickle (docs/scale-out.md keeps the table)."""

from __future__ import annotations

import pickle
import subprocess
import sys
from pathlib import Path

import numpy as np
import pytest
from skyfield.framelib import ecliptic_frame

# Pinned test dependencies (requirements-test.txt): missing, the module fails rather than skips.
import cloudpickle
import distributed  # noqa: F401
import _zerin_native as native
import zerin_native as zn
import scale_out_dask  # examples/ is on the test import path

EXAMPLE = Path(__file__).resolve().parents[2] / "examples" / "scale_out_dask.py"
MAS = 1.0 / 3.6e6  # degrees
# 2,003 epochs in partitions of 301: seven tasks, none a multiple of four epochs long (the batch
# nutation runs four epochs at a time), the last one short.
JOB = ["--epochs", "2003", "--partition-size", "301", "--start", "2024-03-01T06:00", "--step-days", "0.37",
       "--bodies", "sun,moon,mercury,mars,pluto"]
BODIES = ["sun", "moon", "mercury", "mars", "pluto"]


def _run(output: Path, *options: str) -> str:
    run = subprocess.run([sys.executable, str(EXAMPLE), *JOB, "--output", str(output), *options],
                         capture_output=True, text=True, timeout=240)
    assert run.returncode == 0, run.stderr[-3000:]
    return run.stdout


@pytest.fixture(scope="module")
def runs(tmp_path_factory) -> dict[str, tuple[str, np.ndarray, np.ndarray]]:
    """(printed text, rows, frames) of the job on the example's LocalCluster of two processes, on a
    running scheduler given by its address (a LocalCluster of this process, two workers), and in one
    process; each run is the example script in its own fresh interpreter."""
    found = {}
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                  dashboard_address=":0") as scheduler:
        for name, options in (("cluster", ("--workers", "2")), ("single", ("--workers", "0")),
                              ("scheduler", ("--scheduler", scheduler.scheduler_address))):
            folder = tmp_path_factory.mktemp(name)
            text = _run(folder, *options)
            found[name] = (text, np.load(folder / "rows.npy"), np.load(folder / "frames.npy"))
    return found


def test_cluster_results_are_bit_identical_to_one_process(runs):
    single_text, single_rows, single_frames = runs["single"]
    assert "one process, one call" in single_text
    assert single_rows.shape == (2003, len(BODIES), 5) and single_frames.shape == (2003, 10)
    assert np.isfinite(single_rows).all() and np.isfinite(single_frames).all()
    for name, where in (("cluster", "a LocalCluster of 2 processes"), ("scheduler", "(2 workers)")):
        text, rows, frames = runs[name]
        assert f"{where}, 7 tasks" in text, text
        # Bit for bit, signed zeros included; every partition boundary lies inside the compared range.
        assert rows.tobytes() == single_rows.tobytes(), name
        assert frames.tobytes() == single_frames.tobytes(), name


def test_cluster_rows_are_the_apparent_places_of_their_own_epochs(runs, sky):
    # Skyfield's own UTC scale and leap seconds: a partition written to the wrong slice or a
    # wrong UTC -> TDB step (69 s moves the Moon by 35") shows at once.
    _text, rows, _frames = runs["cluster"]
    ts, kernel = sky
    index = np.array([0, 300, 301, 1203, 1806, 2002])  # both sides of a boundary, the last epoch
    t = ts.utc(2024, 3, 1, 6, 0, 0.37 * 86400.0 * index)
    for k, name in enumerate(BODIES):
        target = kernel[{"sun": "sun", "moon": "moon", "mercury": "mercury"}.get(name, f"{name} barycenter")]
        lat, lon, distance = kernel["earth"].at(t).observe(target).apparent().frame_latlon(ecliptic_frame)
        got = rows[index, k]
        assert np.abs((got[:, 0] - lon.degrees + 180.0) % 360.0 - 180.0).max() < MAS, name
        assert np.abs(got[:, 1] - lat.degrees).max() < MAS, name
        np.testing.assert_allclose(got[:, 2], distance.km, rtol=1e-8)


@pytest.mark.parametrize("options, message", [
    (["--start", "1971-06-01"], "on or after 1972-01-01"),
    (["--start", "2053-06-01"], "leaves the kernel's coverage"),
])
def test_a_grid_outside_utc_or_the_kernel_is_refused(de421_path, options, message):
    with pytest.raises(ValueError, match=message):
        scale_out_dask.main([*JOB, "--workers", "0", "--kernel", str(de421_path), *options])


@pytest.mark.parametrize("options", [["--bodies", "sun,earth"], ["--partition-size", "0"], ["--workers", "-1"]])
def test_bad_options_stop_with_a_usage_message(options, capsys):
    with pytest.raises(SystemExit) as stop:
        scale_out_dask.main([*JOB, *options])
    assert stop.value.code == 2 and "error:" in capsys.readouterr().err


def test_partitions_cover_the_epochs_in_order():
    assert scale_out_dask.partitions(7, 3) == [(0, 3), (3, 6), (6, 7)]
    assert scale_out_dask.partitions(6, 3) == [(0, 3), (3, 6)] and scale_out_dask.partitions(2, 5) == [(0, 2)]


# ---------------------------------------------------------------- what pickles

# The module's classes that pickle (docs/scale-out.md); every other class refuses.
PICKLING_CLASSES = {"EventType"}


@pytest.mark.parametrize("name", sorted(n for n in dir(native) if isinstance(getattr(native, n), type)))
def test_only_the_listed_module_classes_define_pickling(name):
    cls = getattr(native, name)
    assert ("__setstate__" in cls.__dict__) == (name in PICKLING_CLASSES)


def test_the_docs_table_names_every_public_class_of_the_module():
    table = (Path(__file__).resolve().parents[2] / "docs" / "scale-out.md").read_text(encoding="utf-8")
    table = table[table.index("## What pickles"):]
    names = [n for n in dir(native) if isinstance(getattr(native, n), type) and not n.startswith("_")]
    assert [n for n in names if f"`{n}`" not in table] == []


@pytest.fixture(scope="module")
def objects(eph):
    """Objects of each kind a user holds, made from DE421."""
    pool = native.SearchPool()
    pool.add_station_task(eph.barycentric("mercury"), eph.barycentric("earth"))
    return {
        "handle": eph.handle, "segment evaluator": eph.barycentric("sun"), "sum": eph.barycentric("moon"),
        "relative": eph.geocentric("moon"), "planetary": native.NativePlanetaryEvaluator(eph.handle),
        "star": native.FixedStarEvaluator(10.0, 20.0, 0.0, 0.0, 0.0, 0.0), "cache": native.NutationEpochCache(),
        "pool": pool, "result": pool.run(2460310.5, 2460460.5, 1.0)[0], "vec": native.Vec3(1.0, 2.0, 3.0),
        "mat": native.Mat3(), "ephemeris": eph,
    }


@pytest.mark.parametrize("dumps", [pickle.dumps, cloudpickle.dumps], ids=["pickle", "cloudpickle"])
def test_handles_evaluators_and_records_of_the_module_refuse_to_pickle(objects, dumps):
    for name, value in objects.items():
        with pytest.raises(TypeError, match="cannot pickle '_zerin_native"):
            dumps(value)


def test_plain_data_enumerations_and_package_records_round_trip(eph):
    found = eph.stations("mercury", "2024-01-01", "2024-06-01")
    values = [native.EventType.OCCULTATION, eph.handle.catalog(), eph.route_specs(), eph.apparent("2024-01-01")["sun"],
              eph.chart("2024-01-01", 50.0, 0.0), found, np.arange(6.0).reshape(2, 3)]
    for value in values:
        back = pickle.loads(cloudpickle.dumps(value))
        assert (back == value).all() if isinstance(value, np.ndarray) else back == value
    # EventType comes back as an equal member, not the same object (identity tests do not survive).
    back = pickle.loads(pickle.dumps(native.EventType.STATION))
    assert found and back == native.EventType.STATION and back is not native.EventType.STATION


@pytest.mark.parametrize("name", ["Position", "Chart", "Event", "Station", "MoonPhase", "Ingress", "HeliacalEvent",
                                  "LunarEclipse", "SolarEclipse"])
def test_every_package_record_round_trips(name):
    # Records of other calls (eclipses, heliacal events) hold the same kinds of field values.
    import dataclasses
    import datetime as dt

    cls = getattr(zn, name)
    when = dt.datetime(2024, 4, 8, 18, 17, tzinfo=dt.timezone.utc)
    value = cls(**{f.name: when if f.name == "time" else 1.5 for f in dataclasses.fields(cls)})
    assert pickle.loads(cloudpickle.dumps(value)) == value


def test_tasks_and_the_plugin_travel_as_references_and_plain_numbers(de421_path):
    # What dask sends: the task function by name (its module is importable on the workers) and
    # the plugin as its kernel path; nothing native.
    assert len(cloudpickle.dumps(scale_out_dask.apparent_partition)) < 200
    plugin = pickle.loads(cloudpickle.dumps(scale_out_dask.KernelLoader(str(de421_path))))
    assert plugin.kernel == str(de421_path) and isinstance(plugin, distributed.WorkerPlugin)
