"""The Voronoi weights of a satellite track (nodes along the equator, exactly or within 1e-9 rad)
with five nodes off it, against scipy's SphericalVoronoi."""

import numpy as np
import pytest
from scipy.spatial import SphericalVoronoi

import gorx


@pytest.mark.parametrize("noise", [0.0, 1e-9])
def test_track_weights_are_the_voronoi_areas(noise):
    rng = np.random.default_rng(3)
    n = 1995
    theta = np.concatenate([np.pi / 2 + noise * rng.uniform(-1, 1, n),
                            np.arccos(rng.uniform(-0.9, 0.9, 5))])
    phi = np.concatenate([-np.pi + 2 * np.pi * (np.arange(n) + 0.5) / n,
                          rng.uniform(-np.pi, np.pi, 5)])
    weights, warning = gorx.voronoi_weights(theta, phi)
    assert "equal weights" not in warning
    points = np.stack([np.sin(theta) * np.cos(phi), np.sin(theta) * np.sin(phi), np.cos(theta)], 1)
    reference = SphericalVoronoi(points, threshold=1e-12).calculate_areas()
    np.testing.assert_allclose(weights, reference, rtol=0, atol=1e-6 * reference.min())
    # Far from the 4 pi / M of a fallback: each off-track node owns a large region.
    assert weights[-5:].min() > 10 * 4 * np.pi / theta.size
