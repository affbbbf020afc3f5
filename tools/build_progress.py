"""Run a build command (pip with -v) and show its progress without its noise.

Usage: python tools/build_progress.py LOG -- COMMAND...

The command's whole output goes to LOG. Passed through are the build back-end's
stage lines ("*** Configuring CMake...") and Ninja's progress lines
("[12/63] Building CXX object ..."), plus any compiler warning or error line.
A step that prints nothing for a while (the link of the module with link-time
optimisation takes minutes on a loaded machine) gets a line every 15 s saying
what is still running. If the command fails, the end of LOG is printed, and its
exit status is returned.
"""

from __future__ import annotations

import re
import subprocess
import sys
import threading
import time
from collections import deque
from pathlib import Path

SHOWN = re.compile(r"^\s*(\*\*\* |\[\d+/\d+\] |ninja: |FAILED: |CMake (Error|Warning))|(error|warning): ")
HEARTBEAT_S = 15.0
TAIL_LINES = 60


def main(argv: list[str]) -> int:
    if len(argv) < 3 or argv[1] != "--":
        print(__doc__, file=sys.stderr)
        return 2
    log_path, command = Path(argv[0]), argv[2:]
    log_path.parent.mkdir(parents=True, exist_ok=True)
    print(f"Building (progress below; the full output is in {log_path})", flush=True)
    now = time.monotonic()
    # last: the last line shown from the build; since: when it came; spoken: when anything was printed.
    state = {"last": "starting", "since": now, "spoken": now}
    lock = threading.Lock()
    done = threading.Event()

    def heartbeat() -> None:
        while not done.wait(1.0):
            with lock:
                now = time.monotonic()
                if now - state["spoken"] >= HEARTBEAT_S:
                    print(f"  ... still running after: {state['last']} ({now - state['since']:.0f} s)", flush=True)
                    state["spoken"] = now

    tail: deque[str] = deque(maxlen=TAIL_LINES)
    ticker = threading.Thread(target=heartbeat, daemon=True)
    ticker.start()
    with open(log_path, "w") as log, subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                                      text=True, errors="replace", bufsize=1) as process:
        assert process.stdout is not None
        for line in process.stdout:
            log.write(line)
            tail.append(line)
            if SHOWN.search(line):
                with lock:
                    print(line.rstrip(), flush=True)
                    state["last"] = line.strip()
                    state["since"] = state["spoken"] = time.monotonic()
        status = process.wait()
    done.set()
    if status != 0:
        print(f"Build failed (exit status {status}); the end of {log_path}:", flush=True)
        sys.stdout.write("".join(tail))
    return status


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
