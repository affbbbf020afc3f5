"""out= of the per-epoch batches: ecliptic_longitude_batch,
longitude_difference_batch and declination_batch on DE421.

The values written into the caller's buffer are bit for bit those of the list
path; the same object comes back; a wrong buffer is refused with ValueError
before any work and left untouched.
"""

from __future__ import annotations

import array
import re

import numpy as np
import pytest

import _zerin_native as zn
import nutation_tables
from de421_evaluators import de421_bodies

EPOCHS = np.concatenate([np.linspace(2415100.5, 2469700.5, 997), [2451545.0] * 3])


@pytest.fixture(scope="module", autouse=True)
def nutation():
    nutation_tables.register(zn, nutation_tables.default_series())


@pytest.fixture(scope="module")
def batches(de421_path):
    bodies = de421_bodies(zn, de421_path)
    mars, venus, earth = bodies["mars"], bodies["venus"], bodies["earth"]
    return {
        "ecliptic_longitude_batch": lambda epochs, **kw: zn.ecliptic_longitude_batch(mars, earth, epochs, **kw),
        "longitude_difference_batch":
            lambda epochs, **kw: zn.longitude_difference_batch(mars, venus, earth, epochs, **kw),
        "declination_batch": lambda epochs, **kw: zn.declination_batch(venus, earth, epochs, **kw),
    }


NAMES = ["ecliptic_longitude_batch", "longitude_difference_batch", "declination_batch"]


def bits(values) -> list[int]:
    return np.asarray(values, dtype=np.float64).view(np.int64).tolist()


@pytest.mark.parametrize("name", NAMES)
def test_out_holds_the_bits_of_the_list(batches, name):
    expected = batches[name](EPOCHS.tolist())
    out = np.full(EPOCHS.size, np.nan)
    assert batches[name](EPOCHS, out=out) is out
    assert bits(out) == bits(expected)
    # array.array and a memoryview of it are buffers too; epochs as an array.
    buffer = array.array("d", bytes(8 * EPOCHS.size))
    assert batches[name](array.array("d", EPOCHS), out=memoryview(buffer)) is not None
    assert bits(buffer) == bits(expected)
    empty = np.empty(0)
    assert batches[name]([], out=empty) is empty


WRONG = {
    "too short": lambda n: np.zeros(n - 1),
    "two-dimensional": lambda n: np.zeros((n, 1)),
    "float32": lambda n: np.zeros(n, dtype=np.float32),
    "int64": lambda n: np.zeros(n, dtype=np.int64),
    "strided": lambda n: np.zeros(2 * n)[::2],
    "read-only": lambda n: np.frombuffer(bytes(8 * n), dtype=np.float64),
    "byte-swapped": lambda n: np.zeros(n, dtype=">f8"),
}


@pytest.mark.parametrize("wrong", list(WRONG))
@pytest.mark.parametrize("name", NAMES)
def test_wrong_buffers_are_refused_untouched(batches, name, wrong):
    out = WRONG[wrong](EPOCHS.size)
    before = out.tobytes()
    message = f"{name}: out must be a writable C-contiguous float64 buffer of shape ({EPOCHS.size},)"
    with pytest.raises(ValueError, match=re.escape(message)):
        batches[name](EPOCHS, out=out)
    assert out.tobytes() == before


@pytest.mark.parametrize("name", NAMES)
def test_out_is_keyword_only_and_none_keeps_the_list(batches, name):
    assert batches[name](EPOCHS[:3], out=None) == batches[name](EPOCHS[:3])
    assert isinstance(batches[name](EPOCHS[:3], out=None), list)
    function = getattr(zn, name)
    with pytest.raises(TypeError):
        function(*([None] * (4 if name == "longitude_difference_batch" else 3)), np.zeros(3))


def test_a_failing_batch_raises_its_error(batches):
    """An epoch outside DE421 ends the call with the evaluator's error, also with out=."""
    epochs = np.array([2451545.0, 1e9])
    with pytest.raises(Exception) as listed:
        batches["declination_batch"](epochs)
    with pytest.raises(type(listed.value), match=re.escape(str(listed.value))):
        batches["declination_batch"](epochs, out=np.zeros(2))
