"""evaluate and SphereTransform against scipy's spherical harmonics, adjointness, the scipy
coefficient conversion and the Voronoi weights."""

import threading

import numpy as np
import pytest

import gorx
from conftest import random_coefficients, random_nodes

special = pytest.importorskip("scipy.special")


def scipy_sum(b, theta, phi):
    """sum_i b[i] sph_harm(n[i], k[i], phi, theta): scipy's azimuth comes first."""
    k, n = gorx.degrees_orders(int(np.sqrt(b.size)) - 1)
    return special.sph_harm(n[None, :], k[None, :], phi[:, None], theta[:, None]) @ b


@pytest.mark.parametrize("k, n", [(0, 0), (1, -1), (1, 1), (2, 1), (3, -3), (3, 3), (4, 2),
                                  (6, -5)])
def test_single_harmonic_against_scipy(rng, k, n):
    theta, phi = random_nodes(rng, 50)
    a = np.zeros((k + 1) ** 2, complex)
    a[k * k + k + n] = 1.0
    gorx_values = gorx.evaluate(a, theta, phi)
    scipy_values = special.sph_harm(n, k, phi, theta)
    sign = (-1.0) ** n if n > 0 else 1.0
    tolerance = 1e-13 if k <= 4 else 1e-10  # direct sums, or the fast path at eps = 1e-10
    np.testing.assert_allclose(gorx_values, sign * scipy_values, rtol=0, atol=tolerance)
    # The conversion maps the single coefficient to scipy's.
    b = gorx.to_scipy(a)
    assert b[k * k + k + n] == sign and np.count_nonzero(b) == 1


@pytest.mark.parametrize("bandwidth", [3, 24])  # direct and fast transforms
def test_evaluate_and_conversion_against_scipy_sum(rng, bandwidth):
    a = random_coefficients(rng, bandwidth)
    theta, phi = random_nodes(rng, 200)
    direct = scipy_sum(gorx.to_scipy(a), theta, phi)
    scale = np.max(np.abs(direct))
    assert np.max(np.abs(gorx.evaluate(a, theta, phi) - direct)) <= 1e-10 * scale
    np.testing.assert_array_equal(gorx.from_scipy(gorx.to_scipy(a)), a)
    transform = gorx.SphereTransform(bandwidth, theta, phi)
    assert np.max(np.abs(transform.forward(a) - direct)) <= 1e-10 * scale


@pytest.mark.parametrize("bandwidth, eps", [(4, 1e-10), (20, 1e-10), (20, 1e-6)])
def test_sphere_transform_adjointness(rng, bandwidth, eps):
    theta, phi = random_nodes(rng, 300)
    transform = gorx.SphereTransform(bandwidth, theta.reshape(20, 15), phi.reshape(20, 15), eps=eps)
    a = random_coefficients(rng, bandwidth)
    f = rng.standard_normal((20, 15)) + 1j * rng.standard_normal((20, 15))
    forward = transform.forward(a)
    adjoint = transform.adjoint(f)
    assert forward.shape == (20, 15) and adjoint.shape == a.shape
    lhs = np.vdot(f, forward)            # <f, A a>
    rhs = np.vdot(adjoint, a)            # <A^H f, a>
    assert abs(lhs - rhs) <= 10 * eps * np.linalg.norm(f) * np.linalg.norm(forward)
    # The adjoint is the sum with conjugated harmonics.
    k, n = gorx.degrees_orders(bandwidth)
    harmonics = special.sph_harm(n[None, :], k[None, :], phi[:, None], theta[:, None])
    direct = gorx.from_scipy(np.conj(harmonics).T @ f.reshape(-1))
    assert np.max(np.abs(adjoint - direct)) <= 10 * eps * np.max(np.abs(direct))


def test_voronoi_weights(rng):
    theta, phi = random_nodes(rng, 1000)
    weights, warning = gorx.voronoi_weights(theta.reshape(40, 25), phi.reshape(40, 25))
    assert weights.shape == (40, 25) and warning == ""
    assert np.all(weights > 0) and abs(weights.sum() - 4 * np.pi) < 1e-10
    # All nodes on the equator: no triangulation, equal weights, and a warning saying so.
    weights, warning = gorx.voronoi_weights(np.full(8, np.pi / 2), np.arange(8.0))
    assert warning != ""
    np.testing.assert_allclose(weights, np.full(8, 4 * np.pi / 8))


def test_sphere_transforms_in_threads(rng):
    # Objects of their own run in parallel (two of them share their tables), one object shared
    # by two threads runs their calls one after the other: every product is the sequential one.
    theta, phi = random_nodes(rng, 2000)
    transforms = [gorx.SphereTransform(n, theta, phi) for n in (40, 40, 17)]
    inputs = [random_coefficients(rng, t.bandwidth) for t in transforms]
    sequential = [t.forward(a) for t, a in zip(transforms, inputs)]
    jobs = [0, 1, 2, 2]  # the last two threads share transform 2
    results = [[] for _ in jobs]

    def run(i):
        t, a = transforms[jobs[i]], inputs[jobs[i]]
        for _ in range(5):
            results[i].append(t.forward(a))

    threads = [threading.Thread(target=run, args=(i,)) for i in range(len(jobs))]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    for i, got in enumerate(results):
        assert len(got) == 5
        for f in got:
            np.testing.assert_array_equal(f, sequential[jobs[i]])
