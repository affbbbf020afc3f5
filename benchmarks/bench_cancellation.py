"""Cost of the Ctrl-C checks in long searches.

A search called from the main thread runs with the interrupt check installed:
every scan step and refinement iteration is a cancellation point, which reads
a coarse clock and, every 20 ms, briefly retakes the interpreter lock to run
the signal handlers. Called from another thread, the same search runs with no
check installed (each point is then one thread-local load). The overhead is

    time on the main thread / time on a worker thread - 1,

each time the best of interleaved runs of the same call, measured as the CPU
time of the thread that makes it (time.thread_time: the thread start and the
time other processes take the core are not counted, which matters on a shared
machine). Aim: below 1 %
for Mercury's stations over 50 years (find_stations, dt = 1 day). The pool
run and the heliacal search are printed beside it for information, and a
calibration beside them: the same comparison for evaluate_batch, which has
no cancellation points, shows what the two threads differ by on their own.
"""

from __future__ import annotations

import math
import queue
import threading
import time

import _zerin_native as zn
from common import de421_path

import nutation_tables
from de421_evaluators import de421_bodies, de421_chains

J2000 = 2451545.0
ROUNDS = 30


def timed(call) -> float:
    start = time.thread_time()
    call()
    return time.thread_time() - start


class Worker:
    """One long-lived thread that times the calls it is given, so that its
    thread-local state (caches, stack) is as warm as the main thread's."""

    def __init__(self) -> None:
        self._requests: queue.Queue = queue.Queue()
        self._answers: queue.Queue = queue.Queue()
        self._thread = threading.Thread(target=self._serve, daemon=True)
        self._thread.start()

    def _serve(self) -> None:
        while (call := self._requests.get()) is not None:
            self._answers.put(timed(call))

    def time(self, call) -> float:
        self._requests.put(call)
        return self._answers.get()

    def stop(self) -> None:
        self._requests.put(None)
        self._thread.join()


def overhead(call, worker: Worker, rounds: int = ROUNDS) -> tuple[float, float, float]:
    """(best main-thread time, best worker-thread time, overhead in %)."""
    main, other = math.inf, math.inf
    for _ in range(rounds):
        main = min(main, timed(call))
        other = min(other, worker.time(call))
    return main, other, (main / other - 1.0) * 100.0


def main() -> None:
    path = de421_path()
    nutation_tables.register(zn, nutation_tables.default_series())
    bodies = de421_bodies(zn, path)
    chains = de421_chains(path)
    mercury, earth = bodies["mercury"], bodies["earth"]
    pool = zn.SearchPool()
    for name in ("mercury", "venus", "mars"):
        pool.add_station_task(bodies[name], earth)
        pool.add_ingress_task(bodies[name], earth)

    epochs = [J2000 + 0.9 * k for k in range(20_000)]
    cases = [
        ("calibration: evaluate_batch, 20000 epochs",
         lambda: mercury.evaluate_batch(epochs), "(no check either way)"),
        ("find_stations, Mercury, 50 years, dt 1 day",
         lambda: zn.find_stations(mercury, earth, J2000, J2000 + 50 * 365.25, 1.0), "< 1 %"),
        ("SearchPool.run, 6 tasks, 10 years, dt 1 day",
         lambda: pool.run(J2000, J2000 + 3652.5, 1.0), "(information)"),
        ("search_heliacal_rising, 400 days (none found)",
         lambda: zn.search_heliacal_rising(chains["moon"], chains["sun"], J2000, 30.0, 31.0, 89.0, 400),
         "(information)"),
    ]
    print("overhead = main-thread time (Ctrl-C check installed) / worker-thread time (no check) - 1")
    worker = Worker()
    for label, call, aim in cases:
        ours, bare, percent = overhead(call, worker)
        print(f"{label:<48} main {ours * 1e3:9.2f} ms   worker {bare * 1e3:9.2f} ms   "
              f"overhead {percent:+6.2f} %   aim {aim}")
    worker.stop()


if __name__ == "__main__":
    main()
