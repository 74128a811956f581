"""fit, evaluate, voronoi_weights and SphereTransform: the NumPy face of the C++ layer."""

import numbers

import numpy as np

from . import _arrays, _gorx
from ._conventions import bandwidth_of


class Fit:
    """The result of gorx.fit: orthonormal spherical-harmonic coefficients and the iteration.

    coefficients: complex128 array of length (N+1)^2, degree k and order n at k^2 + k + n
        (orthonormal harmonics without the Condon-Shortley phase; see gorx.to_scipy).
    bandwidth: N.
    residuals: float64 array, the residual norm before every step and after the last.
    steps: number of steps taken.
    best_step: which iterate the coefficients are (0: the zero start, s: after step s), the one
        of the smallest residual, residuals[best_step].
    converged: whether the tolerance was met.
    real: whether the fit is of a real field (evaluate then returns real values).
    eps: the requested accuracy of the fit's transforms, which evaluate and to_grid use too.
    weights: the sample weights used (float64, the nodes' shape), None for an unweighted fit.
    warning: "" or the library's note on the Voronoi weights of a degenerate node set.
    """

    def __init__(self, coefficients, residuals, steps, converged, real, eps, weights=None,
                 warning="", best_step=None):
        self.coefficients = coefficients
        self.bandwidth = bandwidth_of(coefficients)
        self.residuals = residuals
        self.steps = int(steps)
        self.best_step = self.steps if best_step is None else int(best_step)
        self.converged = bool(converged)
        self.real = bool(real)
        self.eps = float(eps)
        self.weights = weights
        self.warning = warning

    def coefficient(self, k, n):
        """The coefficient of degree k and order n (|n| <= k <= N)."""
        k, n = int(k), int(n)
        if not (0 <= k <= self.bandwidth and -k <= n <= k):
            raise IndexError(f"no coefficient (k, n) = ({k}, {n}) at bandwidth {self.bandwidth}")
        return complex(self.coefficients[k * k + k + n])

    def evaluate(self, theta, phi):
        """The reconstruction at nodes theta, phi (radians, broadcast to one shape).

        Returns float64 values for a real fit, else complex128, in the nodes' shape.
        """
        return evaluate(self.coefficients, theta, phi, eps=self.eps, real=self.real)

    def to_grid(self, nlat, nlon):
        """Values on a regular colatitude x longitude grid of nlat x nlon cells.

        Returns (values (nlat, nlon), theta (nlat,), phi (nlon,)) with the cell centres
        theta[j] = pi (j + 1/2) / nlat and phi[l] = -pi + 2 pi (l + 1/2) / nlon (radians).
        """
        from .plot import grid

        theta, phi = grid(nlat, nlon)
        return self.evaluate(theta[:, None], phi[None, :]), theta, phi

    def __repr__(self):
        field = "real" if self.real else "complex"
        best = self.residuals[self.best_step] if self.residuals.size else float("nan")
        return (f"<gorx.Fit {field}, bandwidth {self.bandwidth}, {self.steps} steps, "
                f"residual {best:.3e}, converged={self.converged}>")


def _weights(weights, shape):
    if weights is None:
        return "auto", None
    if isinstance(weights, str):
        if weights not in ("voronoi", "none"):
            raise ValueError(
                f'weights must be "voronoi", "none", None or an array, got {weights!r}')
        return weights, None
    return "user", _arrays.same_shape("weights", _arrays.real("weights", weights), shape)


def _damping(damping, bandwidth):
    if damping is None:
        return "auto", None, 0.0
    if isinstance(damping, str):
        if damping != "none":
            raise ValueError(f'damping must be None, "none", an exponent or an array per degree, '
                             f'got {damping!r}')
        return "exponent", None, 0.0
    if isinstance(damping, numbers.Real) and not isinstance(damping, bool):
        return "exponent", None, float(damping)
    factors = _arrays.real("damping", damping)
    if factors.shape != (bandwidth + 1,):
        raise ValueError(f"damping must have one factor per degree, shape ({bandwidth + 1},), "
                         f"got {factors.shape}")
    return "user", factors, 0.0


def fit(theta, phi, values, bandwidth, *, weights=None, damping=None, max_steps=29, tol=0.0,
        eps=1e-10, patience=20, callback=None):
    """Fits orthonormal spherical harmonics up to degree `bandwidth` to samples on the sphere.

    theta, phi: colatitude in [0, pi] and longitude (any finite value) of the M sample nodes,
        radians; arrays of one shape (or broadcasting to one).
    values: the samples, in the nodes' shape. Real values (any integer or float dtype) give a
        real-field fit; complex values a complex one.
    bandwidth: the largest degree N; the fit has (N+1)^2 coefficients.
    weights: None picks Voronoi-area weights when M >= (N+1)^2 (a weighted least-squares fit)
        and none otherwise (interpolation); "voronoi", "none", or an array of M weights.
    damping: None for the automatic choice, factors (k+1)^-s with s = 2.5 weighted and 2
        interpolating; "none"; a number s for the factors (k+1)^-s; or an array of N+1 factors,
        one per degree.
    max_steps: the largest number of conjugate-gradient steps.
    tol: stop when the residual relative to the data norm is at or below tol (0: no such stop).
    eps: requested relative accuracy of the spherical transforms.
    patience: stop when this many steps in a row have not lowered the residual below its best
        (the interpolating iteration's residual rises and falls on the way). The fit returns
        the iterate of the smallest residual it saw.
    callback: optional callable(step, residual) called after every step; a true return value
        stops the fit. An exception raised in it (also KeyboardInterrupt) ends the fit and
        propagates.

    The GIL is released while the library works; Ctrl-C stops a long fit between steps with
    KeyboardInterrupt. Raises gorx.Error for failures of the library (e.g. a node outside the
    sphere's coordinates, NaN), ValueError / TypeError for arrays of wrong shape or dtype.

    >>> import numpy as np, gorx
    >>> rng = np.random.default_rng(1)
    >>> theta = np.arccos(rng.uniform(-1, 1, 5000)); phi = rng.uniform(0, 2 * np.pi, 5000)
    >>> fit = gorx.fit(theta, phi, np.cos(theta) ** 2, 8, max_steps=200, tol=1e-10)
    >>> fit.evaluate(0.0, 0.0)   # about 1.0
    """
    t, p, shape = _arrays.nodes(theta, phi)
    n = _arrays.count("bandwidth", bandwidth)
    real = _arrays.is_real(values)
    v = _arrays.real("values", values) if real else _arrays.complex_("values", values)
    v = _arrays.same_shape("values", v, shape)
    weight_mode, weight_values = _weights(weights, shape)
    damping_mode, damping_factors, exponent = _damping(damping, n)
    max_steps = _arrays.count("max_steps", max_steps)
    patience = _arrays.count("patience", patience)
    run = _gorx.fit_real if real else _gorx.fit_complex
    coefficients, residuals, steps, best_step, converged, used_weights, warning = run(
        t, p, v, n, weight_mode, weight_values, damping_mode, damping_factors, exponent,
        max_steps, patience, float(tol), float(eps), callback)
    if used_weights is not None:
        used_weights = used_weights.reshape(shape)
    return Fit(coefficients, residuals, steps, converged, real, eps, used_weights, warning,
               best_step)


def evaluate(coefficients, theta, phi, *, eps=1e-10, real=False):
    """The expansion sum_{k,n} a(k, n) Y_k^n(theta, phi) at the given nodes.

    coefficients: array of length (N+1)^2, index k^2 + k + n (orthonormal harmonics without the
        Condon-Shortley phase, as gorx.fit returns them).
    theta, phi: nodes in radians (colatitude in [0, pi]), broadcast to one shape.
    real: return the real part only (float64), for the coefficients of a real field.
    Returns complex128 (or float64) values in the nodes' shape.
    """
    a = _arrays.complex_("coefficients", coefficients)
    bandwidth_of(a)
    t, p, shape = _arrays.nodes(theta, phi)
    values = (_gorx.evaluate_real if real else _gorx.evaluate)(a, t, p, float(eps))
    return values.reshape(shape)


def voronoi_weights(theta, phi):
    """Voronoi-area quadrature weights of the nodes: (weights, warning).

    weights: float64 array in the nodes' shape, the area of each node's spherical Voronoi region
    (they sum to 4 pi); coincident nodes share their region's area. warning: "" or a note of the
    library about a degenerate node set (for instance all nodes on one great circle).
    """
    t, p, shape = _arrays.nodes(theta, phi)
    weights, warning = _gorx.voronoi_weights(t, p)
    return weights.reshape(shape), warning


class SphereTransform:
    """The spherical Fourier transform at fixed nodes, for a bandwidth N.

    forward(a):  f_j = sum_{k<=N, |n|<=k} a(k, n) Y_k^n(theta_j, phi_j)       (M values)
    adjoint(f):  a(k, n) = sum_j f_j conj(Y_k^n(theta_j, phi_j))              ((N+1)^2 values)

    with the orthonormal harmonics of gorx.fit and the layout k^2 + k + n. The nodes are given
    once (theta, phi in radians, flattened in C order); eps is the requested relative accuracy.
    """

    def __init__(self, bandwidth, theta, phi, eps=1e-10):
        t, p, self.shape = _arrays.nodes(theta, phi)
        self.bandwidth = _arrays.count("bandwidth", bandwidth)
        self.eps = float(eps)
        self._transform = _gorx.SphereTransform(self.bandwidth, t, p, self.eps)

    @property
    def fast(self):
        """Whether the fast path runs (else the direct sums), as eps and N chose."""
        return self._transform.fast

    @property
    def cutoff(self):
        """The window cut-off of the fast path's nonequispaced FFT."""
        return self._transform.cutoff

    def forward(self, coefficients):
        """Values at the nodes (complex128, the nodes' shape) of coefficients of length (N+1)^2."""
        a = _arrays.complex_("coefficients", coefficients)
        if a.shape != ((self.bandwidth + 1) ** 2,):
            raise ValueError(f"coefficients must have shape ({(self.bandwidth + 1) ** 2},) for "
                             f"bandwidth {self.bandwidth}, got {a.shape}")
        return self._transform.forward(a).reshape(self.shape)

    def adjoint(self, values):
        """Coefficients (complex128, length (N+1)^2) of the adjoint transform of node values."""
        f = _arrays.same_shape("values", _arrays.complex_("values", values), self.shape)
        return self._transform.adjoint(f)

    def __repr__(self):
        count = int(np.prod(self.shape))
        return f"<gorx.SphereTransform bandwidth {self.bandwidth}, {count} nodes>"
