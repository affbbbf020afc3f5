"""What load_naif_lsk does with paths and bytes that are not a leap-seconds
kernel: special files are refused before anything is read, a line is bounded,
and kernel text quoted in an error message never breaks the message.

The leap-second model is process-wide: every test that needs a model loads
one first.
"""

from __future__ import annotations

import os
import random
import re
import subprocess
import sys
from pathlib import Path

import pytest

import _zerin_native as zn

LINE_LIMIT = 65536

# Leap steps (TAI - UTC, year, month) of a short table.
STEPS = [(10, 1972, 1), (11, 1972, 7), (12, 1973, 1), (32, 1999, 1), (37, 2017, 1)]
MONTHS = ["JAN", "FEB", "MAR", "APR", "MAY", "JUN", "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"]


def kernel_lines(rows=None):
    """A leap-seconds kernel in the NAIF layout, as lines of bytes."""
    rows = rows or [f"{dat},   @{y}-{MONTHS[m - 1]}-1" for dat, y, m in STEPS]
    lines = [
        "KPL/LSK", "", "\\begindata", "",
        "DELTET/DELTA_T_A       =   32.184",
        "DELTET/K               =    1.657D-3",
        "DELTET/EB              =    1.671D-2",
        "DELTET/M               = (  6.239996D0   1.99096871D-7 )",
        f"DELTET/DELTA_AT        = ( {rows[0]}",
    ]
    lines += [f"                           {r}" for r in rows[1:]]
    lines[-1] += " )"
    lines += ["", "\\begintext", ""]
    return [line.encode() for line in lines]


def write(tmp_path: Path, lines: list[bytes], name="kernel.tls") -> str:
    path = tmp_path / name
    path.write_bytes(b"\n".join(lines) + b"\n")
    return str(path)


def shown(text: bytes) -> str:
    """Kernel bytes as an error message quotes them: what is not UTF-8 (and
    NUL) as \\xNN."""
    return text.decode("utf-8", "backslashreplace").replace("\0", "\\x00")


@pytest.fixture
def loaded(tmp_path):
    """A good kernel, loaded; returns the UTC -> ET value it gives for 2023."""
    zn.load_naif_lsk(write(tmp_path, kernel_lines(), "good.tls"))
    return zn.jd_utc_to_et_seconds_past_j2000(2460000.5)


# ---------------------------------------------------------------------------
# Paths that are not regular files.

LOAD_IN_CHILD = """
import sys
import _zerin_native as zn
try:
    zn.load_naif_lsk(sys.argv[1])
except Exception as exc:
    print(type(exc).__name__ + ": " + str(exc))
else:
    print("loaded")
"""


def load_in_child(path: str) -> str:
    """load_naif_lsk(path) in a fresh interpreter, which must finish within a
    minute (a FIFO with no writer, or an endless device, would hang it)."""
    proc = subprocess.run([sys.executable, "-c", LOAD_IN_CHILD, path], capture_output=True, text=True,
                          timeout=60)
    assert proc.returncode == 0, proc.stderr
    return proc.stdout.strip()


@pytest.mark.parametrize("kind", ["fifo", "/dev/zero", "/dev/urandom", "directory"])
def test_special_files_are_refused_with_the_open_error(tmp_path, kind):
    if kind == "fifo":
        path = str(tmp_path / "pipe.tls")
        os.mkfifo(path)
    elif kind == "directory":
        path = str(tmp_path)
    else:
        path = kind
        if not os.path.exists(path):
            pytest.skip(f"{path} does not exist here")
    assert load_in_child(path) == f"RuntimeError: Could not open NAIF LSK: {path}"


def test_a_refused_path_keeps_the_model(tmp_path, loaded):
    fifo = tmp_path / "pipe.tls"
    os.mkfifo(fifo)
    with pytest.raises(RuntimeError, match=re.escape(f"Could not open NAIF LSK: {fifo}") + "$"):
        zn.load_naif_lsk(str(fifo))
    assert zn.jd_utc_to_et_seconds_past_j2000(2460000.5) == loaded


def test_a_read_error_after_the_open_is_reported_and_keeps_the_model(loaded):
    # /proc/self/mem opens as a regular file, and reading its first page (not
    # mapped) fails with EIO: the error of a read that fails part-way.
    path = "/proc/self/mem"
    if not os.path.exists(path):
        pytest.skip(f"{path} does not exist here")
    with pytest.raises(RuntimeError, match=re.escape(f"Could not read NAIF LSK: {path}") + "$"):
        zn.load_naif_lsk(path)
    assert zn.jd_utc_to_et_seconds_past_j2000(2460000.5) == loaded


# ---------------------------------------------------------------------------
# Line length.

@pytest.mark.parametrize("length, accepted", [(LINE_LIMIT, True), (LINE_LIMIT + 1, False)])
def test_a_line_is_at_most_64_kib(tmp_path, loaded, length, accepted):
    """A comment line of `length` bytes (without its newline) before the data."""
    lines = kernel_lines()
    lines.insert(1, b"c" * length)
    path = write(tmp_path, lines, "long.tls")
    if accepted:
        zn.load_naif_lsk(path)
    else:
        with pytest.raises(RuntimeError, match=re.escape(f"NAIF LSK line exceeds 65536 bytes: {path}") + "$"):
            zn.load_naif_lsk(path)
    assert zn.jd_utc_to_et_seconds_past_j2000(2460000.5) == loaded


def test_last_line_without_newline_is_read(tmp_path):
    lines = kernel_lines(rows=["32, @1999-JAN-1", "37, @2017-JAN-1"])
    path = tmp_path / "no_newline.tls"
    path.write_bytes(b"\n".join(lines[:-3]))  # ends with "... @2017-JAN-1 )"
    zn.load_naif_lsk(str(path))
    assert zn.jd_utc_to_et_seconds_past_j2000(2460000.5) == pytest.approx(
        (2460000.5 - 2451545.0) * 86400.0 + 37 + 32.184, abs=0.01)


# ---------------------------------------------------------------------------
# Bytes that are not UTF-8 inside a quoted line.

@pytest.mark.parametrize("bad", [
    b"\xff",                # never valid in UTF-8
    b"\xc3",                # a two-byte sequence cut short
    b"\xe2\x82",            # a three-byte sequence cut short
    b"\xc0\xaf",            # overlong encoding of "/"
    b"\xed\xa0\x80",        # a UTF-16 surrogate
    b"\xf4\x90\x80\x80",    # above U+10FFFF
    b"\x00",                # NUL would end the C string of the message
    "\u00e9\u20ac\U0001f600".encode(),  # valid UTF-8 passes through unchanged
])
@pytest.mark.parametrize("where, exc, message", [
    # (row text with {} where the bytes go, error, message prefix, quoted part with {})
    (b"32,   @1999-J{}N-1", RuntimeError, ("Unsupported NAIF month token in LSK: ", b"J{}N")),
    (b"32{}   @1999-JAN-1", RuntimeError, ("Malformed DELTET/DELTA_AT row in LSK: ", b"32{}   @1999-JAN-1")),
    (b"3{}2,   @1999-JAN-1", None, None),  # the number ends before the bytes: accepted
    (b"x{}2,   @1999-JAN-1", ValueError, ("Invalid number in NAIF LSK: ", b"x{}2")),
])
def test_non_utf8_bytes_are_shown_escaped(tmp_path, loaded, bad, where, exc, message):
    row = where.replace(b"{}", bad)
    lines = kernel_lines()
    index = next(i for i, line in enumerate(lines) if b"@1999-JAN-1" in line)
    lines[index] = b"                           " + row
    path = write(tmp_path, lines, "mutated.tls")
    if exc is None:
        zn.load_naif_lsk(path)
        return
    prefix, quoted = message
    expected = prefix + shown(quoted.replace(b"{}", bad))
    with pytest.raises(exc) as info:
        zn.load_naif_lsk(path)
    assert str(info.value) == expected
    assert zn.jd_utc_to_et_seconds_past_j2000(2460000.5) == loaded


def test_mutated_kernels_raise_only_the_loader_errors(tmp_path, loaded):
    """Bytes 0x80-0xff (and NUL) written over the data lines of a real-layout
    kernel: every load succeeds or raises one of the loader's own errors, whose
    message is valid text (no UnicodeDecodeError, no message cut at a NUL)."""
    base = b"\n".join(kernel_lines()) + b"\n"
    data_start = base.index(b"DELTET/DELTA_T_A")
    data_end = base.index(b"\\begintext")
    rng = random.Random(20261215)
    path = tmp_path / "mutated.tls"
    outcomes = {"loaded": 0, "refused": 0}
    for _ in range(600):
        text = bytearray(base)
        for _ in range(rng.randint(1, 3)):
            text[rng.randrange(data_start, data_end)] = rng.choice([0] + list(range(0x80, 0x100)))
        path.write_bytes(bytes(text))
        try:
            zn.load_naif_lsk(str(path))
        except (RuntimeError, ValueError, IndexError) as error:
            assert not isinstance(error, UnicodeError), error  # a ValueError subclass
            assert "\0" not in str(error)
            outcomes["refused"] += 1
        else:
            outcomes["loaded"] += 1
    # Both paths were taken, and many refusals quoted mutated bytes.
    assert outcomes["loaded"] > 0 and outcomes["refused"] > 100
