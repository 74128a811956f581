"""Distributed fits over MPI (mpi4py communicators).

Every rank passes its own samples; every rank gets the same fit, that of the union of all ranks'
samples, with the keywords, defaults and stopping rules of gorx.fit. The coefficients are
replicated (they are few), so a conjugate-gradient step is each rank's transforms on its own
nodes and one sum over the ranks, taken in rank order: a given number of ranks gives the same
bits on every run. Voronoi weights are those of the union of the nodes, computed in colatitude
bands of equal count with halos of the neighbouring bands.

Errors are collective: bad input on one rank (a NaN sample, a node outside the sphere's
coordinates, a wrong size) raises the same gorx.Error on every rank. Every rank must call with
the same keywords.

Run with, for example, ``mpirun -np 4 python3 script.py``:

>>> from mpi4py import MPI
>>> import numpy as np, gorx, gorx.mpi
>>> comm = MPI.COMM_WORLD
>>> rng = np.random.default_rng(comm.rank)            # each rank its own samples
>>> theta = np.arccos(rng.uniform(-1, 1, 100000)); phi = rng.uniform(0, 2 * np.pi, 100000)
>>> fit = gorx.mpi.fit(comm, theta, phi, np.cos(theta) ** 2, 16)
>>> fit.stop_reason                                   # "converged", on every rank
"""

import inspect

from . import _arrays, _fit


def _extension():
    try:
        from . import _gorx_mpi
    except ImportError as e:  # built without MPI
        raise ImportError("gorx was built without its MPI layer (GORX_MPI; Debian: "
                          "libopenmpi-dev and python3-mpi4py)") from e
    return _gorx_mpi


def _handle(comm):
    try:
        return int(comm.py2f())
    except AttributeError:
        raise TypeError(f"comm must be an mpi4py communicator, got {type(comm).__name__}") from None


def fit(comm, theta, phi, values, bandwidth, **keywords):
    """gorx.fit of the union of every rank's samples, collective over `comm`.

    comm: an mpi4py communicator (mpi4py.MPI.COMM_WORLD, or a sub-communicator).
    theta, phi, values: this rank's samples, as for gorx.fit (a rank may have none).
    bandwidth and the keywords: those of gorx.fit, the same on every rank. fit.weights holds
    the weights of this rank's samples.

    Returns a gorx.Fit, the same on every rank.
    """
    extension = _extension()
    handle = _handle(comm)
    bound = inspect.signature(_fit.fit).bind(theta, phi, values, bandwidth, **keywords)
    bound.apply_defaults()
    arguments = bound.arguments
    t, p, v, real, shape, options, regularization = _fit._prepare(**arguments)
    run = extension.fit_real if real else extension.fit_complex
    return _fit.Fit(run(handle, t, p, v, options, arguments["callback"]), real, regularization,
                    shape)


def voronoi_weights(comm, theta, phi, *, threads=0):
    """Voronoi-area weights of the union of every rank's nodes, for this rank's nodes:
    (weights, warning), as gorx.voronoi_weights gives them for the whole set. Collective."""
    extension = _extension()
    t, p, shape = _arrays.nodes(theta, phi)
    weights, warning = extension.voronoi_weights(_handle(comm), t, p,
                                                 _arrays.count("threads", threads))
    return weights.reshape(shape), warning
