"""The eclipse-timeline and limb-profile examples, run with a small workload into a temporary folder."""

from __future__ import annotations

import matplotlib  # noqa: F401  (the optional extra "plot", pinned in requirements-test.txt)
import numpy as np
import pytest

import eclipse_timeline  # examples/ is on the test path
import lunar_limb_profile

PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"


def test_eclipse_timeline_writes_the_png_it_prints(tmp_path, capsys):
    out = eclipse_timeline.main(["--start", "2026", "--years", "2", "--out", str(tmp_path / "timeline.png")])
    assert capsys.readouterr().out.strip() == str(out)
    assert out.read_bytes()[:8] == PNG_SIGNATURE and out.stat().st_size > 20_000


def test_limb_profile_shows_the_placed_features(tmp_path, capsys):
    out = lunar_limb_profile.main(["--tracks", "180", "--spacing", "0.2", "--bin", "1",
                                   "--out", str(tmp_path / "limb.png")])
    assert capsys.readouterr().out.strip() == str(out)
    assert out.read_bytes()[:8] == PNG_SIGNATURE
    cloud, basis = lunar_limb_profile.generated_cloud(180, 0.2)
    pa, height = lunar_limb_profile.limb_profile(cloud, basis, 1.0)
    assert len(pa) == 360  # every bin holds a point of the limb
    # The 6 km massif placed at PA 60 is the highest point of the limb, within a bin of its place.
    assert abs(pa[np.argmax(height)] - 60.0) <= 1.0 and height.max() > 4.5
    # The 8 km crater at PA 200 is a dip, shallower than 8 km: terrain beside it on the line of sight fills it.
    dip = height[np.abs(pa - 200.0) <= 1.0].min()
    assert -8.0 < dip < -1.5 and dip == pytest.approx(height[(pa > 150.0) & (pa < 250.0)].min())


def test_limb_of_a_smooth_sphere_is_its_radius():
    """Seen from a finite distance, the silhouette of a sphere has a perspective-equivalent
    radius equal to the sphere's: no bin may exceed it, and dense sampling comes within metres."""
    rng = np.random.default_rng(7)
    d = rng.normal(size=(400_000, 3))
    p = d / np.linalg.norm(d, axis=1)[:, None] * lunar_limb_profile.MOON_RADIUS_KM
    cloud = lunar_limb_profile.native.LolaPointCloud(p[:, 0], p[:, 1], p[:, 2])
    pa, height = lunar_limb_profile.limb_profile(cloud, lunar_limb_profile.sky_basis(5.0, -3.0), 1.0)
    assert len(pa) == 360
    assert height.max() <= 1e-9 and height.min() > -0.02  # km
