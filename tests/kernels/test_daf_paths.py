"""Paths given to the DAF readers: a path with an embedded NUL names no file
(the operating system would open the part before the NUL), so every reader
refuses it, before opening anything."""

from __future__ import annotations

import re

import pytest

import _zerin_native as zn

MESSAGE = "DAF file path contains an embedded null byte"

READERS = {
    "read_daf_catalog": lambda path: zn.read_daf_catalog(path),
    "open_spk_kernel": lambda path: zn.open_spk_kernel(path),
    "open_pck_kernel": lambda path: zn.open_pck_kernel(path),
    "read_spk_chebyshev_segment_payload": lambda path: zn.read_spk_chebyshev_segment_payload(path, 641, 310404, True, 2),
    "load_spk_segment_evaluator": lambda path: zn.load_spk_segment_evaluator(path, 641, 310404, True, 2),
    "read_spk_type13_segment_payload": lambda path: zn.read_spk_type13_segment_payload(path, 641, 310404, True),
}


@pytest.mark.parametrize("suffix", ["\0", "\0.bsp", "\0\0"])
@pytest.mark.parametrize("reader", READERS)
def test_embedded_nul_is_refused(de421_path, reader, suffix):
    # The part before the NUL is a readable kernel: it must not be opened.
    zn.read_daf_catalog(str(de421_path))
    with pytest.raises(ValueError, match="^" + re.escape(MESSAGE) + "$"):
        READERS[reader](str(de421_path) + suffix)


def test_nul_in_the_middle_of_a_directory_name(tmp_path):
    with pytest.raises(ValueError, match="^" + re.escape(MESSAGE) + "$"):
        zn.read_daf_catalog(str(tmp_path) + "\0/de421.bsp")
