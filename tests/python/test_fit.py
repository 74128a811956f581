"""gorx.fit and the Fit it returns: the defaults recover band-limited fields, regularised and
noise-weighted fits against dense solves, options, input conversion, threads, the step
callback and Ctrl-C."""

import os
import signal
import subprocess
import sys
import threading
import time

import numpy as np
import pytest

import gorx
from conftest import random_coefficients, random_nodes

special = pytest.importorskip("scipy.special")


def harmonics(bandwidth, theta, phi):
    """The matrix A[j, i] = Y_k^n(theta_j, phi_j) of gorx's harmonics, from scipy's."""
    k, n = gorx.degrees_orders(bandwidth)
    sign = np.where((n > 0) & (n % 2 == 1), -1.0, 1.0)
    return special.sph_harm(n[None, :], k[None, :], phi[:, None], theta[:, None]) * sign


@pytest.mark.parametrize("bandwidth, count, options", [
    (4, 200, {}),                    # direct transforms, Voronoi-weighted least squares
    (16, 2000, {}),                  # fast transforms, Voronoi-weighted least squares
    (16, 2000, {"weights": "none"}), # fast transforms, unweighted least squares
    # Interpolation: fewer samples than coefficients. The damped iteration (CGNE) lowers the
    # error, not the residual, which rises and falls for tens of steps on the way: it needs
    # more steps and more patience than the defaults give it.
    (12, 120, {"max_steps": 1000, "patience": 200}),
])
def test_fit_recovers_band_limited_field(rng, bandwidth, count, options):
    a = random_coefficients(rng, bandwidth)
    theta, phi = random_nodes(rng, count)
    values = gorx.evaluate(a, theta, phi)
    fit = gorx.fit(theta, phi, values, bandwidth, **options)
    assert fit.stop_reason == "converged" and fit.converged and not fit.real, fit
    assert fit.message == ""
    assert fit.steps == fit.residuals.size - 1 == fit.relative_residuals.size - 1
    assert fit.least_squares == (count >= (bandwidth + 1) ** 2)
    scale = np.max(np.abs(values))
    assert np.max(np.abs(fit.evaluate(theta, phi) - values)) <= 1e-8 * scale
    if fit.least_squares:  # the coefficients are determined
        assert np.linalg.norm(fit.coefficients - a) <= 1e-8 * np.linalg.norm(a)


def test_default_fit_of_a_healpix_map():
    # A random band-limited field of spectrum 1/(l+1)^2 at the pixel centres of a HEALPix map
    # with about three samples per coefficient: the plain call recovers its coefficients.
    healpy = pytest.importorskip("healpy")
    lmax, nside = 64, 32
    rng = np.random.default_rng(128)
    ell, m = healpy.Alm.getlm(lmax)
    alm = (rng.standard_normal(ell.size) + 1j * rng.standard_normal(ell.size)) / (ell + 1.0)
    alm[m == 0] = alm[m == 0].real * np.sqrt(2.0)
    sky = healpy.alm2map(alm, nside, lmax=lmax)
    theta, phi = healpy.pix2ang(nside, np.arange(sky.size))
    fit = gorx.fit(theta, phi, sky, lmax)
    assert fit.stop_reason == "converged", fit
    truth = gorx.from_healpy(alm, lmax)
    assert np.linalg.norm(fit.coefficients - truth) <= 1e-8 * np.linalg.norm(truth)


def test_real_field(rng):
    a = random_coefficients(rng, 10, real=True)
    theta, phi = random_nodes(rng, 1500)
    values = gorx.evaluate(a, theta, phi, real=True)
    assert values.dtype == np.float64
    fit = gorx.fit(theta, phi, values, 10)
    assert fit.real and fit.converged
    k, n = gorx.degrees_orders(10)
    np.testing.assert_array_equal(fit.coefficients[k * k + k - n], np.conj(fit.coefficients))
    np.testing.assert_allclose(fit.coefficients, a, rtol=0, atol=1e-9)
    grid, grid_theta, grid_phi = fit.to_grid(7, 9)
    assert grid.dtype == np.float64 and grid.shape == (7, 9)
    np.testing.assert_allclose(grid, gorx.evaluate(a, grid_theta[:, None], grid_phi[None, :]).real,
                               rtol=0, atol=1e-9)
    # Integer samples are real samples too.
    assert gorx.fit(theta, phi, np.rint(10 * values).astype(np.int32), 4).real


def test_fit_accessors(rng):
    theta, phi = random_nodes(rng, 400)
    fit = gorx.fit(theta, phi, np.cos(theta) + 1j * np.sin(theta) * np.cos(phi), 6)
    assert fit.bandwidth == 6 and fit.coefficients.shape == (49,)
    assert fit.coefficients.dtype == np.complex128
    assert fit.residuals.shape == (fit.steps + 1,) and fit.total_steps >= fit.steps
    assert fit.regularization == "none" and fit.lambda_ == 0.0
    assert fit.tolerance > 0 and fit.eps > 0
    assert fit.coefficient(3, -2) == fit.coefficients[9 + 3 - 2]
    for k, n in [(7, 0), (2, 3), (-1, 0)]:
        with pytest.raises(IndexError):
            fit.coefficient(k, n)
    k, _ = gorx.degrees_orders(6)
    power = fit.spectrum()
    assert power.shape == (7,)
    np.testing.assert_allclose(power, [np.sum(np.abs(fit.coefficients[k == d]) ** 2)
                                       for d in range(7)], rtol=1e-15)
    assert fit.weights.shape == (400,) and abs(fit.weights.sum() - 4 * np.pi) < 1e-9
    grid, grid_theta, grid_phi = fit.to_grid(4, 8)
    assert grid.shape == (4, 8) and grid.dtype == np.complex128
    np.testing.assert_allclose(grid_theta, np.pi * (np.arange(4) + 0.5) / 4)
    np.testing.assert_allclose(grid_phi, -np.pi + 2 * np.pi * (np.arange(8) + 0.5) / 8)
    np.testing.assert_array_equal(grid, fit.evaluate(grid_theta[:, None], grid_phi[None, :]))
    assert "bandwidth 6" in repr(fit) and "converged" in repr(fit)


def test_options_reach_the_library(rng):
    # A field beyond the bandwidth, so that the weighting changes the least-squares solution.
    theta, phi = random_nodes(rng, 600)
    values = np.exp(np.cos(theta)) * (1 + 0.1j * np.sin(phi))
    base = gorx.fit(theta, phi, values, 8)
    # The same solution by other routes: the damping is a preconditioner of least squares.
    same = [
        gorx.fit(theta, phi, values, 8, weights="voronoi"),
        gorx.fit(theta, phi, values, 8, weights=base.weights),
        gorx.fit(theta, phi, values, 8, damping=2.5),
        gorx.fit(theta, phi, values, 8, damping=(np.arange(9.0) + 1) ** -2),
        gorx.fit(theta, phi, values, 8, threads=1),
        gorx.fit(theta, phi, values, 8, tol=1e-12),
    ]
    for other in same:
        assert other.converged
        np.testing.assert_allclose(other.coefficients, base.coefficients, rtol=0, atol=1e-8)
    different = [
        gorx.fit(theta, phi, values, 8, weights="none"),
        gorx.fit(theta, phi, values, 8, max_steps=3),
        gorx.fit(theta, phi, values, 8, regularization=1e-3),
    ]
    for other in different:
        assert np.max(np.abs(other.coefficients - base.coefficients)) > 1e-6
    assert gorx.fit(theta, phi, values, 8, weights="none").weights is None
    short = gorx.fit(theta, phi, values, 8, max_steps=3)
    assert short.steps == 3 and short.stop_reason == "max_steps" and not short.converged
    assert gorx.fit(theta, phi, values, 8, max_steps=0).steps == 0
    loose = gorx.fit(theta, phi, values, 8, tol=1e-4)
    assert loose.converged and loose.eps < base.eps * 1e7 and loose.relative_residuals[-1] <= 1e-4


def test_regularized_fits_against_a_dense_solve(rng):
    # min ||y - A a||_W^2 + lambda ||D a||^2 with W = 1/sigma^2 and d_k = (1 + k(k+1))^s: the
    # normal equations (A^H W A + lambda D^2) a = A^H W y solved densely, and the criteria of
    # the lambda rules evaluated densely on the same data (a band-limited field, noise of
    # known sigma).
    bandwidth, count = 5, 150
    theta, phi = random_nodes(rng, count)
    sigma = rng.uniform(0.05, 0.2, count)
    truth = random_coefficients(rng, bandwidth, real=True)
    values = gorx.evaluate(truth, theta, phi, real=True) + sigma * rng.standard_normal(count)
    A = harmonics(bandwidth, theta, phi)
    w = 1.0 / sigma ** 2
    k, _ = gorx.degrees_orders(bandwidth)
    sobolev = 1.0 + np.arange(6.0) * np.arange(1.0, 7.0)

    def dense(lam, d=sobolev):
        """Coefficients, weighted squared residual and influence-matrix trace at lambda."""
        gram = A.conj().T @ (w[:, None] * A)
        normal = gram + lam * np.diag(d[k] ** 2)
        a = np.linalg.solve(normal, A.conj().T @ (w * values))
        return a, np.sum(w * np.abs(values - A @ a) ** 2), np.trace(
            np.linalg.solve(normal, gram)).real

    for lam, penalty in [(0.0, 1.0), (0.5, 1.0), (0.05, 2.0), (0.2, np.linspace(1, 3, 6))]:
        d = sobolev ** penalty if np.isscalar(penalty) else penalty
        fit = gorx.fit(theta, phi, values, bandwidth, sigma=sigma, regularization=lam,
                       penalty=penalty, tol=1e-12)
        expected = dense(lam, d)[0]
        assert fit.converged and fit.lambda_ == lam and fit.regularization == "fixed"
        assert np.linalg.norm(fit.coefficients - expected) <= 1e-9 * np.linalg.norm(expected)
    # Given weights count with 1/sigma^2: areas times 1/sigma^2 as weights, or sigma alone.
    np.testing.assert_allclose(
        gorx.fit(theta, phi, values, bandwidth, sigma=sigma).coefficients,
        gorx.fit(theta, phi, values, bandwidth, weights=w).coefficients, rtol=0, atol=1e-9)
    # One sigma for all samples is the unweighted fit.
    np.testing.assert_allclose(
        gorx.fit(theta, phi, values, bandwidth, sigma=3.0).coefficients,
        gorx.fit(theta, phi, values, bandwidth, weights="none").coefficients, rtol=0, atol=1e-9)

    # Each rule's fit is the fixed-lambda fit at its lambda, and its lambda does what the rule
    # says: GCV's G(lambda) = M ||r||_W^2 / (M - t)^2 at its minimum over a fine grid, the
    # discrepancy principle's ||r||_W^2 at the noise level sum_j w_j sigma_j^2 = M.
    def gcv(lam):
        _, residual2, trace = dense(lam)
        return count * residual2 / (count - trace) ** 2

    grid_minimum = min(gcv(lam) for lam in 10.0 ** np.linspace(-6, 2, 81))
    for rule in ("gcv", "discrepancy"):
        fit = gorx.fit(theta, phi, values, bandwidth, sigma=sigma, regularization=rule,
                       tol=1e-12)
        assert fit.regularization == rule and fit.lambda_ > 0 and fit.lambda_path.size > 0
        expected, residual2, trace = dense(fit.lambda_)
        assert np.linalg.norm(fit.coefficients - expected) <= 1e-8 * np.linalg.norm(expected)
        assert abs(fit.residuals[-1] ** 2 - residual2) <= 1e-8 * residual2
        if rule == "gcv":
            assert gcv(fit.lambda_) <= 1.01 * grid_minimum
            assert abs(fit.effective_parameters - trace) <= 0.1 * trace
        else:
            assert 0.95 * count <= residual2 <= count


def test_any_numeric_layout_is_converted(rng):
    # Single-precision data, so that every conversion below is exact.
    theta, phi = (x.astype(np.float32) for x in random_nodes(rng, 500))
    values = (np.sin(theta) * np.exp(1j * phi)).astype(np.complex64)
    reference = gorx.fit(theta.astype(np.float64), phi.astype(np.float64),
                         values.astype(np.complex128), 5)
    strided = np.empty((500, 3))
    strided[:, 1] = theta
    variants = [
        (strided[:, 1], phi, values),                       # strided, float32, complex64
        (theta.tolist(), phi.tolist(), values.tolist()),     # lists
        (np.asfortranarray(theta.reshape(25, 20)),          # Fortran order, 2-d
         phi[::-1].reshape(25, 20)[::-1, ::-1],             # negative strides
         values.reshape(25, 20)),
    ]
    for t, p, v in variants:
        fit = gorx.fit(t, p, v, 5)
        np.testing.assert_array_equal(fit.coefficients, reference.coefficients)
    # Nodes broadcast: a column of colatitudes against a row of longitudes.
    grid = gorx.evaluate(reference.coefficients, theta[:4, None], phi[None, :6])
    assert grid.shape == (4, 6)
    # The transforms' node grid depends on the node count: agreement to their accuracy.
    np.testing.assert_allclose(grid[2, 3], gorx.evaluate(reference.coefficients, theta[2], phi[3]),
                               rtol=1e-9)
    assert gorx.evaluate(reference.coefficients, 0.5, 0.25).shape == ()


def test_callback_sees_every_step(rng):
    theta, phi = random_nodes(rng, 600)
    seen = []
    fit = gorx.fit(theta, phi, np.cos(theta) ** 3 + 0j, 8,
                   callback=lambda step, r: seen.append((step, r)))
    assert [s for s, _ in seen] == list(range(1, fit.steps + 1))
    np.testing.assert_array_equal([r for _, r in seen], fit.relative_residuals[1:])


def test_callback_can_stop_a_fit(rng):
    theta, phi = random_nodes(rng, 600)
    values = np.cos(theta) ** 3 + 0j
    stopped = gorx.fit(theta, phi, values, 8, callback=lambda step, r: step >= 2)
    assert stopped.steps == 2 and stopped.stop_reason == "interrupted" and not stopped.converged

    def interrupt(step, residual):
        if step == 3:
            raise KeyboardInterrupt
    with pytest.raises(KeyboardInterrupt):
        gorx.fit(theta, phi, values, 8, callback=interrupt)
    # The module is fine afterwards.
    assert gorx.fit(theta, phi, values, 8).converged


def test_threads_give_the_same_results_to_rounding(rng):
    theta, phi = random_nodes(rng, 3000)
    a = random_coefficients(rng, 24)
    values = gorx.evaluate(a, theta, phi, threads=1)
    for threads in (2, 3):
        np.testing.assert_allclose(gorx.evaluate(a, theta, phi, threads=threads), values,
                                   rtol=0, atol=1e-11)
        transform = gorx.SphereTransform(24, theta, phi, threads=threads)
        np.testing.assert_allclose(transform.forward(a), values, rtol=0, atol=1e-11)
        weights, _ = gorx.voronoi_weights(theta, phi, threads=threads)
        np.testing.assert_allclose(weights, gorx.voronoi_weights(theta, phi, threads=1)[0],
                                   rtol=1e-9)
        np.testing.assert_allclose(gorx.fit(theta, phi, values, 24, threads=threads).coefficients,
                                   a, rtol=0, atol=1e-8)


def test_fits_in_threads_match_sequential_ones(rng):
    # The GIL is released during the work, and fits of different bandwidths from several threads
    # run at the same time, each with its sequential result.
    theta, phi = random_nodes(rng, 3000)
    problems = [(bandwidth, random_coefficients(rng, bandwidth)) for bandwidth in (6, 20, 33, 12)]
    values = [gorx.evaluate(a, theta, phi) for _, a in problems]
    sequential = [gorx.fit(theta, phi, v, n).coefficients for (n, _), v in zip(problems, values)]
    results = [None] * len(problems)
    progress = []

    def run(i):
        n = problems[i][0]
        results[i] = gorx.fit(theta, phi, values[i], n,
                              callback=lambda s, r: progress.append(i)).coefficients

    threads = [threading.Thread(target=run, args=(i,)) for i in range(len(problems))]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    for got, expected in zip(results, sequential):
        np.testing.assert_array_equal(got, expected)
    assert len(progress) > 0


def test_the_gil_is_released_during_a_fit(rng):
    # A second thread looks at the main thread's innermost Python frame: while the library works
    # between two steps it is gorx.fit's own (the extension adds none), in the step callback it
    # is the callback's. The thread can look only when it holds the GIL, so seeing gorx.fit's
    # frame at step s, followed by a callback of step s + 1, proves the GIL released during
    # the work; that callback then ends the fit. Were the GIL held, the thread could look only
    # in a callback or after the fit (at its last step). Nothing here depends on speed: the
    # interpolation (500 nodes, bandwidth 32, no tolerance) iterates until the callback says.
    theta, phi = random_nodes(rng, 500)
    values = np.cos(theta) * np.exp(1j * phi)
    main = threading.get_ident()
    step = [0]
    seen = []
    iterating = threading.Event()
    done = threading.Event()

    def callback(s, residual):
        step[0] = s
        iterating.set()
        return bool(seen)

    def watch():
        iterating.wait()
        while not seen and not done.is_set():
            frame = sys._current_frames().get(main)
            if frame is not None and frame.f_code is gorx.fit.__code__:
                seen.append(step[0])
            time.sleep(0)  # lets the GIL go

    thread = threading.Thread(target=watch)
    thread.start()
    try:
        fit = gorx.fit(theta, phi, values, 32, tol=0.0, patience=10**9, max_steps=10**6,
                       callback=callback)
    finally:
        done.set()
        iterating.set()
        thread.join()
    assert seen and seen[0] < fit.steps, (seen, fit.steps)
    assert fit.stop_reason == "interrupted"


CTRL_C_SCRIPT = """
import sys, threading, time, numpy as np, gorx
rng = np.random.default_rng(5)
theta = np.arccos(rng.uniform(-1, 1, 20000)); phi = rng.uniform(0, 2 * np.pi, 20000)
values = rng.standard_normal(20000) + 1j * rng.standard_normal(20000)

def announce(step, residual):
    if step == 1:
        print("iterating", flush=True)
    if step == 20:
        # Past its solution this iteration diverges and ends on its own (a breakdown, some
        # hundred steps on), so that a signal sent late would find it done: here it waits for
        # the signal instead, however slowly the parent runs. Sooner, the signal lands while the
        # library works and is seen between two steps.
        threading.Event().wait()

start = time.monotonic()
try:
    # No tolerance, no patience and no step limit that the run could reach.
    fit = gorx.fit(theta, phi, values, 32, max_steps=10**9, patience=10**9, tol=0.0,
                   callback=announce)
except KeyboardInterrupt:
    print("interrupted after", time.monotonic() - start, "s", flush=True)
    sys.exit(3)
print("not interrupted:", fit.steps, "steps in", time.monotonic() - start, "s", flush=True)
"""


@pytest.mark.skipif(sys.platform == "win32", reason="POSIX signals")
def test_ctrl_c_stops_a_long_fit():
    child = subprocess.Popen([sys.executable, "-c", CTRL_C_SCRIPT], stdout=subprocess.PIPE,
                             text=True, env=os.environ.copy())
    # The child says when it is inside the iteration; the fit cannot end before the signal.
    assert child.stdout.readline().strip() == "iterating"
    child.send_signal(signal.SIGINT)
    out, _ = child.communicate(timeout=120)
    assert child.returncode == 3, out
    assert "interrupted after" in out

