"""gorx.mpi: the distributed fit over mpi4py on 1, 2 and 4 ranks of one machine, against the
one-process fit of the same samples, and a bad sample on one rank raising on every rank."""

import importlib.util
import os
import shutil
import subprocess
import sys

import pytest

pytestmark = pytest.mark.skipif(
    importlib.util.find_spec("mpi4py") is None or shutil.which("mpirun") is None
    or importlib.util.find_spec("gorx._gorx_mpi") is None,
    reason="needs mpi4py, mpirun and gorx built with its MPI layer")

SCRIPT = """
from mpi4py import MPI
import numpy as np, gorx, gorx.mpi
comm = MPI.COMM_WORLD
rng = np.random.default_rng(1)
M = 12000
theta = np.arccos(rng.uniform(-1, 1, M)); phi = rng.uniform(0, 2 * np.pi, M)
values = np.cos(theta) ** 2 + np.sin(theta) * np.cos(phi) + 1e-3 * rng.standard_normal(M)
one = gorx.fit(theta, phi, values, 12, threads=1)
# Unequal shares: rank r has about r + 1 parts.
bounds = np.cumsum([0] + [r + 1 for r in range(comm.size)]) * M // (comm.size * (comm.size + 1) // 2)
part = slice(bounds[comm.rank], bounds[comm.rank + 1])
fit = gorx.mpi.fit(comm, theta[part], phi[part], values[part], 12, threads=1)
again = gorx.mpi.fit(comm, theta[part], phi[part], values[part], 12, threads=1)
error = np.linalg.norm(fit.coefficients - one.coefficients) / np.linalg.norm(one.coefficients)
assert fit.stop_reason == "converged", fit.stop_reason
assert error < 1e-10, error
assert np.array_equal(fit.coefficients, again.coefficients)
assert fit.weights.shape == values[part].shape
every = comm.allgather(fit.coefficients.tobytes())
assert all(c == every[0] for c in every)
spoilt = values[part].copy()
if comm.rank == min(2, comm.size - 1):
    spoilt[0] = np.nan
try:
    gorx.mpi.fit(comm, theta[part], phi[part], spoilt, 12, threads=1)
    message = None
except gorx.Error as e:
    message = str(e)
messages = comm.allgather(message)
assert messages[0] is not None and all(m == messages[0] for m in messages), messages
print("ok", comm.rank, flush=True)
"""


@pytest.mark.parametrize("ranks", [1, 2, 4])
def test_distributed_fit_equals_the_one_process_fit(ranks, tmp_path):
    script = tmp_path / "fit.py"
    script.write_text(SCRIPT)
    env = dict(os.environ, OMPI_MCA_btl="self,vader", OMPI_MCA_rmaps_base_oversubscribe="1")
    # A bound for a hung job only: a healthy run ends in seconds.
    run = subprocess.run(["mpirun", "--oversubscribe", "--allow-run-as-root", "-np", str(ranks),
                          "-x", "PYTHONPATH", sys.executable, str(script)],
                         capture_output=True, text=True, env=env, timeout=600)
    assert run.returncode == 0, run.stdout + run.stderr
    assert run.stdout.count("ok") == ranks
