"""Exhausted memory inside the library raises MemoryError, and the interpreter lives on."""

import os
import resource
import subprocess
import sys

# Fits of 3 nodes whose tables need more than the address space the child gets; each must raise
# MemoryError, after which the interpreter goes on, and a small fit is right.
SCRIPT = """
import numpy as np, gorx
rng = np.random.default_rng(1)
theta = np.arccos(rng.uniform(-1, 1, 3)); phi = rng.uniform(0, 6, 3)
for bandwidth in (3000, 16000):
    try:
        gorx.fit(theta, phi, np.ones(3), bandwidth)
        print(bandwidth, "no error")
    except MemoryError:
        print(bandwidth, "MemoryError")
theta = np.arccos(rng.uniform(-1, 1, 2000)); phi = rng.uniform(0, 6, 2000)
fit = gorx.fit(theta, phi, np.cos(theta), 16, max_steps=100, tol=1e-12)
print("alive", np.max(np.abs(fit.evaluate(theta, phi) - np.cos(theta))) < 1e-6)
"""


def limit_address_space():
    limit = 3_000_000_000
    resource.setrlimit(resource.RLIMIT_AS, (limit, limit))


def test_exhausted_memory_raises_memory_error():
    # One OpenBLAS thread and two malloc arenas: on a machine of many cores their per-thread
    # reservations would take much of the address space.
    run = subprocess.run([sys.executable, "-c", SCRIPT], capture_output=True, text=True,
                         preexec_fn=limit_address_space,
                         env=dict(os.environ, OPENBLAS_NUM_THREADS="1", MALLOC_ARENA_MAX="2"))
    assert run.returncode == 0, run.stderr
    assert run.stdout.split("\n") == ["3000 MemoryError", "16000 MemoryError", "alive True", ""], \
        run.stderr

