"""gorx.fit and the Fit it returns: recovery of band-limited fields, real fields, options,
input conversion, the step callback and Ctrl-C."""

import os
import signal
import subprocess
import sys
import threading
import time

import numpy as np
import pytest

import gorx
from gorx import _gorx
from conftest import random_coefficients, random_nodes


@pytest.mark.parametrize("bandwidth, count, weights", [
    (4, 200, None),        # direct transforms, Voronoi-weighted least squares
    (16, 2000, None),      # fast transforms, Voronoi-weighted least squares
    (16, 2000, "none"),    # fast transforms, unweighted least squares
    (12, 120, None),       # interpolation: fewer samples than coefficients
])
def test_fit_recovers_band_limited_field(rng, bandwidth, count, weights):
    a = random_coefficients(rng, bandwidth)
    theta, phi = random_nodes(rng, count)
    values = gorx.evaluate(a, theta, phi)
    # The interpolating iteration (CGNE) lowers the error, not the residual, which rises and
    # falls for tens of steps on the way here: a patience of 200 steps lets it finish.
    fit = gorx.fit(theta, phi, values, bandwidth, weights=weights, max_steps=1000, tol=1e-14,
                   patience=200)
    assert fit.converged and not fit.real
    assert fit.steps == fit.residuals.size - 1 and fit.best_step == fit.steps
    if count >= (bandwidth + 1) ** 2:
        assert np.all(np.diff(fit.residuals) <= 0)  # least squares: CGNR's residual falls
    scale = np.max(np.abs(values))
    assert np.max(np.abs(fit.evaluate(theta, phi) - values)) <= 1e-9 * scale
    if count >= (bandwidth + 1) ** 2:  # least squares: the coefficients are determined
        assert np.max(np.abs(fit.coefficients - a)) <= 1e-9 * np.max(np.abs(a))
        check_theta, check_phi = random_nodes(rng, 300)
        assert np.max(np.abs(fit.evaluate(check_theta, check_phi) -
                             gorx.evaluate(a, check_theta, check_phi))) <= 1e-9 * scale


def test_real_field(rng):
    a = random_coefficients(rng, 10, real=True)
    theta, phi = random_nodes(rng, 1500)
    values = gorx.evaluate(a, theta, phi, real=True)
    assert values.dtype == np.float64
    fit = gorx.fit(theta, phi, values, 10, max_steps=300, tol=1e-14)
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
    assert fit.steps <= 29 and fit.residuals.shape == (fit.steps + 1,)
    assert fit.residuals[fit.best_step] == fit.residuals.min()
    assert fit.coefficient(3, -2) == fit.coefficients[9 + 3 - 2]
    for k, n in [(7, 0), (2, 3), (-1, 0)]:
        with pytest.raises(IndexError):
            fit.coefficient(k, n)
    assert fit.weights.shape == (400,) and abs(fit.weights.sum() - 4 * np.pi) < 1e-9
    grid, grid_theta, grid_phi = fit.to_grid(4, 8)
    assert grid.shape == (4, 8) and grid.dtype == np.complex128
    np.testing.assert_allclose(grid_theta, np.pi * (np.arange(4) + 0.5) / 4)
    np.testing.assert_allclose(grid_phi, -np.pi + 2 * np.pi * (np.arange(8) + 0.5) / 8)
    np.testing.assert_array_equal(grid, fit.evaluate(grid_theta[:, None], grid_phi[None, :]))
    assert "bandwidth 6" in repr(fit)


def test_options_reach_the_library(rng):
    theta, phi = random_nodes(rng, 600)
    values = np.exp(np.cos(theta)) * (1 + 0.1j * np.sin(phi))
    base = gorx.fit(theta, phi, values, 8)
    k = np.arange(9.0)
    same = [
        gorx.fit(theta, phi, values, 8, weights="voronoi"),
        gorx.fit(theta, phi, values, 8, weights=base.weights),
        gorx.fit(theta, phi, values, 8, damping=2.5),
        # The automatic factors, computed as the library does (pow would differ in the last
        # bits, which 29 steps of an unfinished iteration amplify).
        gorx.fit(theta, phi, values, 8, damping=1 / ((k + 1) ** 2 * np.sqrt(k + 1))),
    ]
    for other in same:
        np.testing.assert_allclose(other.coefficients, base.coefficients, rtol=0, atol=1e-12)
    different = [
        gorx.fit(theta, phi, values, 8, weights="none"),
        gorx.fit(theta, phi, values, 8, damping="none"),
        gorx.fit(theta, phi, values, 8, max_steps=3),
    ]
    for other in different:
        assert np.max(np.abs(other.coefficients - base.coefficients)) > 1e-8
    assert gorx.fit(theta, phi, values, 8, weights="none").weights is None
    assert gorx.fit(theta, phi, values, 8, max_steps=3).steps <= 3
    assert gorx.fit(theta, phi, values, 8, max_steps=0).steps == 0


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
    np.testing.assert_allclose(grid[2, 3], gorx.evaluate(reference.coefficients, theta[2], phi[3]),
                               rtol=1e-12)
    assert gorx.evaluate(reference.coefficients, 0.5, 0.25).shape == ()


def test_callback_sees_every_step_and_can_stop(rng):
    theta, phi = random_nodes(rng, 600)
    values = np.cos(theta) ** 3 + 0j
    seen = []
    fit = gorx.fit(theta, phi, values, 8, callback=lambda step, r: seen.append((step, r)))
    assert [s for s, _ in seen] == list(range(1, fit.steps + 1))
    np.testing.assert_array_equal([r for _, r in seen], fit.residuals[1:])

    stopped = gorx.fit(theta, phi, values, 8, callback=lambda step, r: step >= 2)
    assert stopped.steps == 2 and not stopped.converged

    def interrupt(step, residual):
        if step == 3:
            raise KeyboardInterrupt
    with pytest.raises(KeyboardInterrupt):
        gorx.fit(theta, phi, values, 8, callback=interrupt)
    # The module is fine afterwards.
    assert gorx.fit(theta, phi, values, 8).steps == fit.steps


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
    # A thread counts how often it gets the GIL while the main thread is inside the extension.
    # Were the GIL held through the work, the thread could take it only at the few bytecodes
    # around each call (about one switch at either end), so more than a handful of counts per
    # call proves the release. The fits repeat until the counts show it, however fast the
    # machine: nothing here depends on how long a fit takes.
    theta, phi = random_nodes(rng, 20000)
    values = np.cos(theta) * np.exp(1j * phi)
    inside = threading.Event()
    done = threading.Event()
    counts = [0]

    def count():
        while not done.is_set():
            if inside.is_set():
                counts[0] += 1
            time.sleep(0.0002)  # gives the GIL back after every count

    thread = threading.Thread(target=count)
    thread.start()
    calls = 0
    try:
        while calls < 200 and counts[0] <= 4 * calls + 20:
            inside.set()
            gorx.fit(theta, phi, values, 24, max_steps=29)
            inside.clear()
            calls += 1
    finally:
        done.set()
        thread.join()
    assert counts[0] > 4 * calls + 20, f"{counts[0]} counts in {calls} fits"


CTRL_C_SCRIPT = """
import sys, time, numpy as np, gorx
rng = np.random.default_rng(5)
theta = np.arccos(rng.uniform(-1, 1, 20000)); phi = rng.uniform(0, 2 * np.pi, 20000)
values = rng.standard_normal(20000) + 1j * rng.standard_normal(20000)

def announce(step, residual):
    if step == 1:
        print("iterating", flush=True)

start = time.monotonic()
try:
    # No tolerance, no patience and no step limit that the run could reach: only the signal
    # ends this fit.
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
