"""fork() after threaded fits: children of a multiprocessing pool with the fork start method fit
on thread teams of their own, and children of os.fork() leave through sys.exit cleanly, with or
without calling gorx. A hang is cut off after TIMEOUT seconds, a bound no loaded machine comes
near; each test passes as soon as its children are done."""

import os
import signal
import subprocess
import sys
import multiprocessing

import numpy as np

import gorx
from conftest import random_coefficients, random_nodes

TIMEOUT = 300


def fit_coefficients(seed):
    """A fit on the fast path (bandwidth 16, 2000 nodes) on every hardware thread."""
    rng = np.random.default_rng(seed)
    a = random_coefficients(rng, 16)
    theta, phi = random_nodes(rng, 2000)
    fit = gorx.fit(theta, phi, gorx.evaluate(a, theta, phi), 16, max_steps=40, tol=1e-13)
    return fit.coefficients


def test_a_fork_pool_after_a_threaded_fit_fits_in_its_children():
    expected = [fit_coefficients(seed) for seed in (1, 2)]
    with multiprocessing.get_context("fork").Pool(2) as pool:
        results = pool.map_async(fit_coefficients, (1, 2)).get(timeout=TIMEOUT)
    for got, want in zip(results, expected):
        np.testing.assert_allclose(got, want, rtol=0, atol=1e-12 * np.max(np.abs(want)))


# Run in an interpreter of its own, so that sys.exit ends the child (under pytest it would raise
# into the test) and the child's exit runs the library's static destructors.
CHILDREN = """
import os, sys, numpy as np, gorx
rng = np.random.default_rng(3)
theta = np.arccos(rng.uniform(-1, 1, 2000)); phi = rng.uniform(-np.pi, np.pi, 2000)
gorx.fit(theta, phi, np.cos(theta), 16, max_steps=10)
for calls_gorx in (False, True):
    pid = os.fork()
    if pid == 0:
        if calls_gorx:
            gorx.fit(theta, phi, np.sin(phi), 16, max_steps=10)
        sys.exit(0)
    _, status = os.waitpid(pid, 0)
    print("calls gorx" if calls_gorx else "no gorx", os.waitstatus_to_exitcode(status))
"""


def test_a_forked_child_leaves_with_sys_exit():
    # A session of its own, so that a child still hanging at the timeout is killed with it.
    run = subprocess.Popen([sys.executable, "-c", CHILDREN], stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE, text=True, start_new_session=True)
    try:
        out, err = run.communicate(timeout=TIMEOUT)
    except subprocess.TimeoutExpired:
        os.killpg(run.pid, signal.SIGKILL)
        out, err = run.communicate()
    assert run.returncode == 0, err
    assert out.split("\n") == ["no gorx 0", "calls gorx 0", ""], err
