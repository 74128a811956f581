"""A distributed fit: 10^7 synthetic samples (default) spread over the ranks of an MPI job.

    mpirun -np 4 /usr/bin/python3 examples/mpi_fit.py [TOTAL_SAMPLES] [BANDWIDTH]

Every rank draws its own share of random nodes and samples a real band-limited field there
(coefficients of variance 1/(k+1)^2, with the seed fixed so that every rank knows the field); the
fit of the union comes out on every rank. Rank 0 prints the time, the steps and the coefficient
error. Run it from the build tree with PYTHONPATH=build/python, or after cmake --install.
"""

import sys
import time

import numpy as np
from mpi4py import MPI

import gorx
import gorx.mpi

comm = MPI.COMM_WORLD
total = int(float(sys.argv[1])) if len(sys.argv) > 1 else 10**7
N = int(sys.argv[2]) if len(sys.argv) > 2 else 64

# The field, the same on every rank.
k, n = gorx.degrees_orders(N)
field = np.random.default_rng(0)
truth = (field.standard_normal(k.size) + 1j * field.standard_normal(k.size)) / (k + 1.0)
g, h = gorx.to_real(truth, "ortho")
truth = gorx.from_real(g, h, "ortho")          # the real field's coefficients

# This rank's samples.
local = total * (comm.rank + 1) // comm.size - total * comm.rank // comm.size
rng = np.random.default_rng(1000 + comm.rank)
theta = np.arccos(rng.uniform(-1.0, 1.0, local))
phi = rng.uniform(0.0, 2.0 * np.pi, local)
values = gorx.evaluate(truth, theta, phi, real=True, threads=1)

comm.Barrier()
start = time.perf_counter()
fit = gorx.mpi.fit(comm, theta, phi, values, N, threads=1)
comm.Barrier()
seconds = time.perf_counter() - start
if comm.rank == 0:
    error = np.linalg.norm(fit.coefficients - truth) / np.linalg.norm(truth)
    print(f"{comm.size} ranks, {total} samples, N = {N}: {fit.stop_reason} after {fit.steps} "
          f"steps in {seconds:.1f} s (weights included), coefficient error {error:.1e}")
