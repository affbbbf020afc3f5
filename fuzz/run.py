"""Run one fuzz target, or all of them for a bounded time each.

    python fuzz/run.py TARGET [libFuzzer options]   one target (atheris)
    python fuzz/run.py --all SECONDS [OUT] [RUNS]   each target for SECONDS, or
                                                    until RUNS executions if
                                                    that comes first, then a
                                                    table of executions

The corpus of each target lives in fuzz/corpus/<target>/ (ignored by git);
the seeds are written there on the first run: small SPK and PCK kernels made
with CSPICE, the malformed kernels of the test tables, the shared reference
kernels and leap-seconds kernel where ../shared/data has them. Crash inputs
are written to fuzz/crashes/<target>/.
"""

from __future__ import annotations

import os
import re
import subprocess
import sys
import tempfile
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
ROOT = HERE.parent
sys.path[:0] = [str(HERE), str(ROOT / "tests"), str(ROOT / "tests" / "data")]


def write_seeds(target: str, corpus: Path) -> None:
    """Seeds of the file targets; the other targets start from nothing."""
    shared = Path(os.environ.get("ZERIN_SHARED_DATA", ROOT.parent / "shared" / "data"))
    if target == "daf":
        import make_kernel_handle_fixtures as pck_fixtures
        import make_spk_fixtures as spk_fixtures
        from kernel_files import DAF_BAD, SPK_BAD

        with tempfile.TemporaryDirectory() as tmp:
            tmp_path = Path(tmp)
            files = [
                spk_fixtures.write_chebyshev_kernel(tmp_path / "t2.bsp", 2, records=3, degree=4),
                spk_fixtures.write_chebyshev_kernel(tmp_path / "t3.bsp", 3, records=2, degree=3, seed=5),
                spk_fixtures.write_type13_kernel(tmp_path / "t13.bsp", count=12, degree=7)[0],
                spk_fixtures.write_daf(tmp_path / "bare.bsp", [((0.0, 86400.0), (399, 3, 1, 2, 100, 200))]),
            ]
            files += [f for f in pck_fixtures.write_all(tmp_path / "pck").values()]
            for name, build, *_ in DAF_BAD + SPK_BAD:
                if name in ("missing path", "directory", "fifo"):
                    continue
                case = tmp_path / re.sub(r"\W+", "_", name)
                case.mkdir()
                try:
                    built = build(case)
                except Exception:  # noqa: BLE001 - a builder that needs more than a folder
                    continue
                files.append(Path(built[0] if isinstance(built, tuple) else built))
            for i, f in enumerate(files):
                (corpus / f"seed-{i:03d}-{f.name}").write_bytes(f.read_bytes())
        small = shared / "kernels" / "jup310.bsp"
        if small.is_file():
            (corpus / "seed-jup310.bsp").write_bytes(small.read_bytes())
    elif target == "lsk":
        lsk = shared / "kernels" / "naif0012.tls"
        text = lsk.read_bytes() if lsk.is_file() else (
            b"\\begindata\nDELTET/DELTA_T_A = 32.184\nDELTET/K = 1.657D-3\nDELTET/EB = 1.671D-2\n"
            b"DELTET/M = ( 6.239996D0 1.99096871D-7 )\n"
            b"DELTET/DELTA_AT = ( 10, @1972-JAN-1\n 11, @1972-JUL-1\n 37, @2017-JAN-1 )\n\\begintext\n")
        (corpus / "seed-lsk.tls").write_bytes(text)
        (corpus / "seed-short.tls").write_bytes(text[: len(text) // 3])


def run_one(target: str, options: list[str]) -> None:
    import atheris
    import numpy  # noqa: F401 - imported first so that only the targets are instrumented

    import _zerin_native  # noqa: F401

    with atheris.instrument_imports(include=["targets"]):
        import targets
    corpus = HERE / "corpus" / target
    corpus.mkdir(parents=True, exist_ok=True)
    if not any(corpus.iterdir()):
        write_seeds(target, corpus)
    crashes = HERE / "crashes" / target
    crashes.mkdir(parents=True, exist_ok=True)
    args = [sys.argv[0], f"-artifact_prefix={crashes}/", "-timeout=20", "-rss_limit_mb=3072", *options]
    if target in targets.FILE_TARGETS:
        largest = max((f.stat().st_size for f in corpus.iterdir()), default=4096)
        args.append(f"-max_len={min(max(largest, 4096), 65536)}")
    atheris.Setup(args + [str(corpus)], targets.TARGETS[target])
    atheris.Fuzz()


def run_all(seconds: int, out: Path | None, smoke_runs: int = 0, max_runs: int = 0) -> int:
    """Every target for `seconds` each (or until `max_runs` executions, if that
    comes first); with smoke_runs, instead, a fixed number of executions from a
    fixed seed, so that a CI smoke run is repeatable."""
    sys.path.insert(0, str(HERE))
    import targets

    rows, failed = [], False
    for target in targets.TARGETS:
        started = time.monotonic()
        if smoke_runs:
            limits = [f"-runs={smoke_runs}", "-seed=1"]
        else:
            limits = [f"-max_total_time={seconds}"] + ([f"-runs={max_runs}"] if max_runs else [])
        proc = subprocess.run([sys.executable, str(HERE / "run.py"), target, *limits, "-print_final_stats=1"],
                              capture_output=True, text=True)
        log = proc.stdout + proc.stderr
        if out is not None:
            out.mkdir(parents=True, exist_ok=True)
            (out / f"{target}.log").write_text(log)
        units = re.search(r"stat::number_of_executed_units:\s*(\d+)", log)
        runs = int(units.group(1)) if units else 0
        done = re.search(r"Done \d+ runs in (\d+) second", log)
        elapsed = float(done.group(1)) if done else time.monotonic() - started
        status = "ok" if proc.returncode == 0 else f"FAILED (exit {proc.returncode})"
        failed |= proc.returncode != 0
        rows.append((target, runs, elapsed, status))
        print(f"{target:10s} {runs:>12,d} executions in {elapsed:7.1f} s ({runs / max(elapsed, 1e-9):9,.0f}/s)  {status}",
              flush=True)
        if proc.returncode != 0:
            print("\n".join(log.splitlines()[-40:]), flush=True)
    print(f"total      {sum(r[1] for r in rows):>12,d} executions")
    return 1 if failed else 0


if __name__ == "__main__":
    if len(sys.argv) >= 3 and sys.argv[1] == "--smoke":
        sys.exit(run_all(0, None, smoke_runs=int(sys.argv[2])))
    if len(sys.argv) >= 3 and sys.argv[1] == "--all":
        sys.exit(run_all(int(sys.argv[2]), Path(sys.argv[3]) if len(sys.argv) > 3 else None,
                         max_runs=int(sys.argv[4]) if len(sys.argv) > 4 else 0))
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    run_one(sys.argv[1], sys.argv[2:])
