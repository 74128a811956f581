"""Wrong shapes, types and ranges raise ValueError / TypeError naming the argument; what the
library refuses (nodes off the sphere's coordinates, NaN, weights all zero) raises gorx.Error."""

import numpy as np
import pytest

import gorx
from gorx import _gorx

THETA = np.linspace(0.1, 3.0, 30)
PHI = np.linspace(-3.0, 3.0, 30)
VALUES = np.cos(THETA) + 0j
A = np.zeros(16, complex)
FIT = gorx.fit(THETA, PHI, VALUES, 2)


def with_node(array, index, value):
    changed = array.copy()
    changed[index] = value
    return changed


CASES = [
    # (call, exception, words of the message)
    (lambda: gorx.fit(THETA + 0j, PHI, VALUES, 3), TypeError, "theta must be real"),
    (lambda: gorx.fit(THETA, PHI.astype(str), VALUES, 3), TypeError, "phi must hold numbers"),
    (lambda: gorx.fit(THETA, PHI, VALUES.astype(object), 3), TypeError, "values must hold"),
    (lambda: gorx.fit(THETA, PHI[:20], VALUES, 3), ValueError, "theta and phi"),
    (lambda: gorx.fit(THETA, PHI, VALUES[:29], 3), ValueError, "values must have the shape"),
    (lambda: gorx.fit(THETA, PHI, VALUES, -1), ValueError, "bandwidth must be >= 0"),
    (lambda: gorx.fit(THETA, PHI, VALUES, 2.5), TypeError, "bandwidth must be an integer"),
    (lambda: gorx.fit(THETA, PHI, VALUES, 3, max_steps=-2), ValueError, "max_steps"),
    (lambda: gorx.fit(THETA, PHI, VALUES, 3, weights="area"), ValueError, "weights must be"),
    (lambda: gorx.fit(THETA, PHI, VALUES, 3, weights=np.ones(7)), ValueError, "weights must"),
    (lambda: gorx.fit(THETA, PHI, VALUES, 3, damping=np.ones(3)), ValueError, "one factor per"),
    (lambda: gorx.fit(THETA, PHI, VALUES, 3, damping="strong"), ValueError, "damping must be"),
    (lambda: gorx.fit(THETA, PHI, VALUES, 2**70), ValueError, "bandwidth must be at most"),
    (lambda: gorx.fit(THETA, PHI, VALUES, 3, tol="1e-3"), TypeError, "tol must be a real"),
    (lambda: gorx.fit(THETA, PHI, VALUES, 3, tol=np.nan), ValueError, "tol must be a finite"),
    (lambda: gorx.fit(THETA, PHI, VALUES, 3, eps=0.0), ValueError, "eps must be a finite"),
    (lambda: gorx.fit(THETA, PHI, VALUES, 3, threads=-1), ValueError, "threads must be >= 0"),
    (lambda: gorx.fit(THETA, PHI, VALUES, 3, max_steps=2**40), ValueError, "max_steps must be"),
    (lambda: gorx.fit(THETA, PHI, VALUES, 3, regularization=-1.0), ValueError, "lambda"),
    (lambda: gorx.fit(THETA, PHI, VALUES, 3, regularization=np.inf), ValueError, "lambda"),
    (lambda: gorx.fit(THETA, PHI, VALUES, 3, regularization="lcurve"), ValueError, '"gcv"'),
    (lambda: gorx.fit(THETA, PHI, VALUES, 3, regularization=[1.0]), TypeError, "regulariz"),
    (lambda: gorx.fit(THETA, PHI, VALUES, 3, penalty=np.ones(2)), ValueError, "one factor"),
    (lambda: gorx.fit(THETA, PHI, VALUES, 3, sigma=np.ones(29)), ValueError, "sigma must have"),
    (lambda: gorx.fit(THETA, PHI, VALUES, 3, callback=1), TypeError, "callback"),
    (lambda: gorx.degrees_orders(-1), ValueError, "bandwidth must be >= 0"),
    (lambda: gorx.SphereTransform(2**70, THETA, PHI), ValueError, "bandwidth must be at most"),
    (lambda: gorx.SphereTransform(3, THETA, PHI, eps=-1.0), ValueError, "eps must be"),
    (lambda: FIT.to_grid(2.5, 5), TypeError, "nlat must be an integer"),
    (lambda: FIT.to_grid(0, 5), ValueError, "nlat, nlon >= 1"),
    (lambda: gorx.evaluate(with_node(A, 3, np.nan), THETA, PHI), ValueError, "finite"),
    (lambda: gorx.evaluate(with_node(A, 0, np.inf), THETA, PHI), ValueError, "finite"),
    (lambda: gorx.voronoi_weights(THETA, PHI, threads=1.5), TypeError, "threads"),
    (lambda: gorx.to_real(A, "geodesy"), ValueError, "normalization"),
    (lambda: gorx.from_real(np.eye(3), np.ones((3, 3)), "4pi"), ValueError, "m > k"),
    (lambda: gorx.from_real(np.eye(3), np.eye(2), "4pi"), ValueError, "shape of g"),
    (lambda: gorx.from_healpy(np.zeros(7), 3), ValueError, "shape (10,)"),
    (lambda: gorx.from_healpy(np.zeros(10), 3, mmax=4), ValueError, "mmax"),
    (lambda: gorx.nodes_from_latlon([91.0], [0.0]), ValueError, "[-90, 90]"),
    (lambda: gorx.nodes_from_latlon([0.0], [np.nan]), ValueError, "lon_deg must be finite"),
    (lambda: gorx.fit([[1, 2], [3]], PHI, VALUES, 3), ValueError, "theta must be an array"),
    (lambda: gorx.evaluate(np.zeros(15), THETA, PHI), ValueError, "length (N+1)**2"),
    (lambda: gorx.evaluate(np.zeros((4, 4)), THETA, PHI), ValueError, "1-d array"),
    (lambda: gorx.evaluate(A.astype(str), THETA, PHI), TypeError, "coefficients must hold"),
    (lambda: gorx.SphereTransform(3, THETA, PHI).forward(np.zeros(25)), ValueError, "(16,)"),
    (lambda: gorx.SphereTransform(3, THETA, PHI).adjoint(np.zeros(29)), ValueError, "values"),
    (lambda: gorx.to_scipy(np.zeros(10)), ValueError, "length (N+1)**2"),
    (lambda: gorx.voronoi_weights(THETA, PHI[:3]), ValueError, "theta and phi"),
    # The extension checks what reaches it directly as well.
    (lambda: _gorx.evaluate(A, THETA.reshape(5, 6), PHI, 1e-10, 0), ValueError,
     "one-dimensional"),
    (lambda: _gorx.evaluate(A, THETA, PHI[:4], 1e-10, 0), ValueError, "same length"),
    (lambda: _gorx.evaluate(A, THETA + 0j, PHI, 1e-10, 0), TypeError, "incompatible"),
    (lambda: _gorx.SphereTransform(3, THETA, PHI, 1e-10, 0).adjoint(np.zeros(3, complex)),
     gorx.Error, ""),
    # The library's own checks.
    (lambda: gorx.fit(with_node(THETA, 4, np.nan), PHI, VALUES, 3), gorx.Error, ""),
    (lambda: gorx.fit(with_node(THETA, 4, 3.5), PHI, VALUES, 3), gorx.Error, ""),
    (lambda: gorx.fit(THETA, with_node(PHI, 7, np.inf), VALUES, 3), gorx.Error, ""),
    (lambda: gorx.fit(THETA, PHI, with_node(VALUES, 2, np.nan), 3), gorx.Error, ""),
    (lambda: gorx.evaluate(A, with_node(THETA, 0, -0.1), PHI), gorx.Error, ""),
    (lambda: gorx.voronoi_weights(with_node(THETA, 0, np.nan), PHI), gorx.Error, ""),
    (lambda: gorx.fit(THETA, PHI, VALUES, 3, weights=-np.ones(30)), gorx.Error, ""),
    (lambda: gorx.fit(THETA, PHI, VALUES, 3, weights=np.zeros(30)), gorx.Error,
     "the weights must not all be zero"),
    (lambda: gorx.fit(THETA, PHI, VALUES, 3, sigma=0.0), gorx.Error, "sigma"),
    (lambda: gorx.fit(THETA, PHI, VALUES, 3, sigma=with_node(np.ones(30), 3, -1)), gorx.Error,
     "sigma"),
    (lambda: gorx.fit(THETA, PHI, VALUES, 3, regularization="discrepancy"), gorx.Error, "sigma"),
    (lambda: gorx.fit(THETA, PHI, VALUES, 3, patience=0), gorx.Error, ""),
]


@pytest.mark.parametrize("call, exception, words", CASES)
def test_bad_input_raises(call, exception, words):
    with pytest.raises(exception) as info:
        call()
    assert words in str(info.value)
    if exception is gorx.Error:
        assert str(info.value)  # the library says what was wrong


def test_error_is_a_runtime_error():
    assert issubclass(gorx.Error, RuntimeError)
