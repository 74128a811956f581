"""The real conventions (Schmidt, 4pi, ortho) against a synthesis of their own from scipy's
Legendre functions, healpy's alm against healpy.alm2map, and geographic coordinates."""

import math

import numpy as np
import pytest

import gorx
from conftest import random_nodes

special = pytest.importorskip("scipy.special")


def real_basis(normalization, k, m, theta):
    """R_k^m(theta) of each normalisation, from scipy's lpmv (which carries the Condon-Shortley
    phase (-1)^m, removed here) and the factorials."""
    legendre = (-1.0) ** m * special.lpmv(m, k, np.cos(theta))
    schmidt = math.sqrt((2.0 - (m == 0)) * math.factorial(k - m) / math.factorial(k + m))
    scale = {"schmidt": 1.0, "4pi": math.sqrt(2 * k + 1),
             "ortho": math.sqrt((2 * k + 1) / (4 * math.pi))}[normalization]
    return scale * schmidt * legendre


def real_synthesis(normalization, g, h, theta, phi):
    """sum_{k, m <= k} (g[k, m] cos m phi + h[k, m] sin m phi) R_k^m(theta)."""
    f = np.zeros_like(theta)
    for k in range(g.shape[0]):
        for m in range(k + 1):
            f += (g[k, m] * np.cos(m * phi) + h[k, m] * np.sin(m * phi)) * real_basis(
                normalization, k, m, theta)
    return f


def random_real(rng, bandwidth):
    g = np.tril(rng.standard_normal((bandwidth + 1, bandwidth + 1)))
    h = np.tril(rng.standard_normal((bandwidth + 1, bandwidth + 1)))
    h[:, 0] = 0.0
    return g, h


@pytest.mark.parametrize("normalization", ["schmidt", "4pi", "ortho"])
def test_real_coefficients_against_an_independent_synthesis(rng, normalization):
    bandwidth = 12
    g, h = random_real(rng, bandwidth)
    theta, phi = random_nodes(rng, 200)
    a = gorx.from_real(g, h, normalization)
    k, n = gorx.degrees_orders(bandwidth)
    np.testing.assert_array_equal(a[k * k + k - n], np.conj(a))  # a real field
    # eps below 1e-13 takes the direct sums: the comparison is at rounding level.
    values = gorx.evaluate(a, theta, phi, eps=1e-14, real=True)
    direct = real_synthesis(normalization, g, h, theta, phi)
    assert np.max(np.abs(values - direct)) <= 1e-12 * np.max(np.abs(direct))
    back_g, back_h = gorx.to_real(a, normalization)
    np.testing.assert_allclose(back_g, g, rtol=0, atol=1e-13)
    np.testing.assert_allclose(back_h, h, rtol=0, atol=1e-13)
    # Parseval in each basis: the mean square of f over the sphere.
    mean_square = np.sum(np.abs(a) ** 2) / (4 * np.pi)
    per_degree = {"schmidt": 1.0 / (2 * np.arange(bandwidth + 1) + 1), "4pi": 1.0,
                  "ortho": 1.0 / (4 * np.pi)}[normalization]
    np.testing.assert_allclose(np.sum(per_degree * np.sum(g ** 2 + h ** 2, axis=1)),
                               mean_square, rtol=1e-13)


def test_to_real_takes_the_real_part_of_a_complex_expansion(rng):
    # The conversion of any coefficients gives those of Re f, the field evaluate(real=True)
    # returns.
    bandwidth = 6
    k, _ = gorx.degrees_orders(bandwidth)
    a = rng.standard_normal(k.size) + 1j * rng.standard_normal(k.size)
    theta, phi = random_nodes(rng, 100)
    g, h = gorx.to_real(a, "schmidt")
    np.testing.assert_allclose(real_synthesis("schmidt", g, h, theta, phi),
                               gorx.evaluate(a, theta, phi, eps=1e-14).real, rtol=0, atol=1e-12)


healpy = pytest.importorskip("healpy")


def test_healpy_alm_against_alm2map(rng):
    lmax, nside = 40, 32
    size = healpy.Alm.getsize(lmax)
    alm = (rng.standard_normal(size) + 1j * rng.standard_normal(size))
    alm[:lmax + 1] = alm[:lmax + 1].real  # m = 0 of a real map
    ell, m = healpy.Alm.getlm(lmax)
    alm /= (ell + 1.0)
    theta, phi = healpy.pix2ang(nside, np.arange(healpy.nside2npix(nside)))
    expected = healpy.alm2map(alm, nside, lmax=lmax)
    a = gorx.from_healpy(alm, lmax)
    values = gorx.evaluate(a, theta, phi, eps=1e-12, real=True)
    assert np.max(np.abs(values - expected)) <= 1e-10 * np.max(np.abs(expected))
    np.testing.assert_allclose(gorx.to_healpy(a), alm, rtol=0, atol=1e-15)
    # Orders above mmax are zero.
    mmax = 10
    truncated = alm[m <= mmax]
    b = gorx.from_healpy(truncated, lmax, mmax=mmax)
    _, n = gorx.degrees_orders(lmax)
    assert np.all(b[np.abs(n) > mmax] == 0)
    np.testing.assert_array_equal(b[np.abs(n) <= mmax], a[np.abs(n) <= mmax])


def test_nodes_from_latlon():
    theta, phi = gorx.nodes_from_latlon([90.0, 0.0, -90.0, 45.0], [0.0, 180.0, 10.0, -90.0])
    np.testing.assert_allclose(theta, [0.0, np.pi / 2, np.pi, np.pi / 4], rtol=0, atol=1e-15)
    np.testing.assert_allclose(phi, [0.0, np.pi, np.pi / 18, -np.pi / 2], rtol=0, atol=1e-15)
    assert 0.0 <= theta.min() and theta.max() <= np.pi  # usable at the poles
    assert gorx.evaluate(np.ones(1), theta, phi).shape == (4,)
