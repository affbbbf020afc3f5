"""Python face of the ``_zerin_native`` extension module.

The extension holds the numerical work; this package composes its calls into the
everyday jobs (time conversion, ephemerides, apparent positions, charts, event
searches) and loads the data they need on first use.
"""

from __future__ import annotations

import _zerin_native as native

__all__ = ["native"]
