"""Shared fixtures: random nodes on the sphere and band-limited fields with known coefficients."""

import numpy as np
import pytest

import gorx


def random_nodes(rng, count):
    """count nodes uniform on the sphere: (theta, phi) in radians."""
    return np.arccos(rng.uniform(-1.0, 1.0, count)), rng.uniform(-np.pi, np.pi, count)


def random_coefficients(rng, bandwidth, real=False):
    """Coefficients of magnitude about (k+1)^-1; for real=True those of a real field,
    a(k, -n) = conj(a(k, n)) and a(k, 0) real."""
    k, n = gorx.degrees_orders(bandwidth)
    a = (rng.standard_normal(k.size) + 1j * rng.standard_normal(k.size)) / (k + 1.0)
    if real:
        mirror = k * k + k - n  # index of (k, -n)
        a = np.where(n > 0, a, np.where(n < 0, np.conj(a[mirror]), a.real + 0j))
    return a


@pytest.fixture
def rng():
    return np.random.default_rng(20261222)
