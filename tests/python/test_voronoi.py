"""The Voronoi weights of a satellite track (nodes along the equator, exactly or within 1e-9 rad,
evenly or unevenly spaced) with five nodes off it, against scipy's SphericalVoronoi."""

import numpy as np
import pytest
from scipy.spatial import SphericalVoronoi

import gorx


@pytest.mark.parametrize("noise, even", [(0.0, True), (1e-9, True), (0.0, False)])
def test_track_weights_are_the_voronoi_areas(noise, even):
    rng = np.random.default_rng(3)
    n = 1995
    # Uneven: each node moved by up to 0.4 of the spacing (no pair closer than 1e-3 rad, where
    # the bisector of two nodes would turn with the last bits of their coordinates).
    along = (np.arange(n) + 0.5 + (0 if even else 0.4 * rng.uniform(-1, 1, n))) / n
    theta = np.concatenate([np.pi / 2 + noise * rng.uniform(-1, 1, n),
                            np.arccos(rng.uniform(-0.9, 0.9, 5))])
    phi = np.concatenate([-np.pi + 2 * np.pi * along, rng.uniform(-np.pi, np.pi, 5)])
    weights, warning = gorx.voronoi_weights(theta, phi)
    assert "equal weights" not in warning and "coincide" not in warning
    points = np.stack([np.sin(theta) * np.cos(phi), np.sin(theta) * np.sin(phi), np.cos(theta)], 1)
    reference = SphericalVoronoi(points, threshold=1e-12).calculate_areas()
    np.testing.assert_allclose(weights, reference, rtol=1e-6, atol=0)
    # Far from the 4 pi / M of a fallback: each off-track node owns a large region.
    assert weights[-5:].min() > 10 * 4 * np.pi / theta.size
