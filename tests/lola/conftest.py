"""Fixtures shared by the lunar-limb tests."""

from __future__ import annotations

import sys
import threading
import time

import pytest


def _spinner_runs_during(call) -> int:
    """How often a Python thread ran while `call` ran. With a long switch
    interval the thread gets the interpreter lock only when the call lets it
    go, so 0 means the call held the lock throughout."""
    count = 0
    stop = False

    def spin():
        nonlocal count
        while not stop:
            count += 1
            time.sleep(0)

    old = sys.getswitchinterval()
    sys.setswitchinterval(30.0)
    t = threading.Thread(target=spin)
    t.start()
    try:
        time.sleep(0.02)
        ran = 0
        for _ in range(5):  # a released call gives the spinner a chance each time
            before = count
            call()
            ran += count - before
            if ran:
                break
        return ran
    finally:
        stop = True
        t.join()
        sys.setswitchinterval(old)


@pytest.fixture
def spinner_runs_during():
    return _spinner_runs_during


def _results_while(mutate, call, repeat: int = 4) -> list:
    """The results of `repeat` calls of `call` while another thread runs
    `mutate` over and over (it runs only while a call lets the lock go)."""
    stop = threading.Event()

    def loop():
        while not stop.is_set():
            mutate()

    t = threading.Thread(target=loop)
    t.start()
    try:
        return [call() for _ in range(repeat)]
    finally:
        stop.set()
        t.join()


@pytest.fixture
def results_while():
    return _results_while
