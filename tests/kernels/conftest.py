"""Fixtures of the kernel-handle tests: CSPICE-written handle kernels, the
DE421 segment table and an opener that sets the cache-limit variable."""

from __future__ import annotations

import pytest

import _zerin_native as zn
import make_kernel_handle_fixtures as handle_fixtures
from reference_data import DAY, J2000

ENV = "ZERIN_NATIVE_SEGMENT_CACHE_MAX"


@pytest.fixture(scope="module")
def fixtures(tmp_path_factory):
    return handle_fixtures.write_all(tmp_path_factory.mktemp("handle_kernels"))


@pytest.fixture(scope="module")
def de421_segments(de421_path):
    """DE421 summaries as {(target, center): (start_i, end_i, data_type, start_jd, end_jd)}."""
    catalog = zn.read_daf_catalog(str(de421_path))
    out = {}
    for summary in catalog["summaries"]:
        start_et, end_et, target, center, _frame, data_type, start_i, end_i = summary["descriptor"]
        out[(target, center)] = (start_i, end_i, data_type, start_et / DAY + J2000, end_et / DAY + J2000)
    return out


@pytest.fixture
def open_spk(monkeypatch):
    """open_spk_kernel with the cache limit variable set (None: unset); handles are closed afterwards."""
    opened = []

    def _open(path, limit=None):
        if limit is None:
            monkeypatch.delenv(ENV, raising=False)
        else:
            monkeypatch.setenv(ENV, limit)
        handle = zn.open_spk_kernel(str(path))
        opened.append(handle)
        return handle

    yield _open
    for handle in opened:
        handle.close()
