"""fit, evaluate, voronoi_weights and SphereTransform: the NumPy face of the C++ layer."""

import numbers

import numpy as np

from . import _arrays, _gorx
from ._conventions import bandwidth_of, degrees_orders
from ._grid import grid


STOP_REASONS = ("converged", "max_steps", "stagnated", "interrupted", "breakdown")


class Fit:
    """The result of gorx.fit: orthonormal spherical-harmonic coefficients and the iteration.

    coefficients: complex128 array of length (N+1)^2, degree k and order n at k^2 + k + n
        (orthonormal harmonics without the Condon-Shortley phase; see gorx.to_scipy,
        gorx.to_real, gorx.to_healpy).
    bandwidth: N.
    stop_reason: why the iteration stopped: "converged" (the tolerance was met), "max_steps",
        "stagnated" (patience steps without progress: rounding or the transforms' accuracy keep
        the tolerance out of reach), "interrupted" (by the callback) or "breakdown" (a step
        turned a norm non-finite; the last good iterate is kept).
    converged: stop_reason == "converged".
    message: "" or a sentence on a stop that is not a plain convergence.
    residuals: float64 array, the weighted residual norm ||y - A a||_W before every step and
        after the last.
    relative_residuals: the residual of the stopping rule per iterate, relative as the
        tolerance: ||A^H W r - lambda D^2 a|| / ||A^H W y|| for least squares and regularised
        fits, ||r||_W / ||y||_W for interpolation.
    steps: steps of the final iteration; total_steps: all steps, a lambda search included.
    best_step: which iterate the coefficients are (0: the zero start).
    tolerance, eps: the tolerance and the transforms' accuracy the fit ran with (evaluate and
        to_grid use eps too).
    least_squares: whether the fit was least squares (M >= (N+1)^2 or regularised) rather than
        interpolation.
    regularization: "none", "fixed", "gcv" or "discrepancy"; lambda_: the lambda used (0
        without regularisation); lambda_path, criterion_path: the lambda search of "gcv" /
        "discrepancy" (the GCV function or the squared residual at each lambda tried);
        effective_parameters: the trace of the influence matrix, the effective number of
        parameters (None when not estimated).
    real: whether the fit is of a real field (evaluate then returns real values).
    weights: the sample weights used (float64, the nodes' shape), None for an unweighted fit.
    warning: "" or the library's note on the Voronoi weights of a degenerate node set.
    """

    def __init__(self, result, real, regularization="none", shape=None):
        self.coefficients = result["coefficients"]
        self.bandwidth = bandwidth_of(self.coefficients)
        self.residuals = result["residuals"]
        self.relative_residuals = result["relative_residuals"]
        self.steps = int(result["steps"])
        self.total_steps = int(result["total_steps"])
        self.best_step = int(result["best_step"])
        self.stop_reason = str(result["stop_reason"])
        self.converged = self.stop_reason == "converged"
        self.message = str(result["message"])
        self.tolerance = float(result["tolerance"])
        self.eps = float(result["epsilon"])
        self.least_squares = bool(result["least_squares"])
        self.regularization = regularization
        self.lambda_ = float(result["lambda_"])
        self.lambda_path = result["lambda_path"]
        self.criterion_path = result["criterion_path"]
        self.effective_parameters = result["effective_parameters"]
        self.real = bool(real)
        weights = result["weights"]
        self.weights = None if weights is None or shape is None else weights.reshape(shape)
        self.warning = str(result["warning"])

    def coefficient(self, k, n):
        """The coefficient of degree k and order n (|n| <= k <= N)."""
        k, n = int(k), int(n)
        if not (0 <= k <= self.bandwidth and -k <= n <= k):
            raise IndexError(f"no coefficient (k, n) = ({k}, {n}) at bandwidth {self.bandwidth}")
        return complex(self.coefficients[k * k + k + n])

    def spectrum(self):
        """The degree power P_k = sum_{|n| <= k} |a(k, n)|^2, k = 0 ... N (float64, N+1 values).

        For orthonormal harmonics P_k is the share of degree k in the integral of |f|^2 over the
        sphere (Parseval). For a real field, sum_m g[k, m]^2 + h[k, m]^2 of gorx.to_real is
        P_k (2k+1) / (4 pi) in Schmidt coefficients (the Lowes-Mauersberger spectrum of a
        geomagnetic potential is (k+1) times that), P_k / (4 pi) in "4pi" and P_k in "ortho".
        """
        k, _ = degrees_orders(self.bandwidth)
        return np.bincount(k, weights=np.abs(self.coefficients) ** 2, minlength=self.bandwidth + 1)

    def evaluate(self, theta, phi, *, threads=0):
        """The reconstruction at nodes theta, phi (radians, broadcast to one shape).

        Returns float64 values for a real fit, else complex128, in the nodes' shape.
        """
        return evaluate(self.coefficients, theta, phi, eps=self.eps, real=self.real,
                        threads=threads)

    def to_grid(self, nlat, nlon, *, threads=0):
        """Values on a regular colatitude x longitude grid of nlat x nlon cells.

        Returns (values (nlat, nlon), theta (nlat,), phi (nlon,)) with the cell centres
        theta[j] = pi (j + 1/2) / nlat and phi[l] = -pi + 2 pi (l + 1/2) / nlon (radians).
        """
        theta, phi = grid(nlat, nlon)
        return self.evaluate(theta[:, None], phi[None, :], threads=threads), theta, phi

    def __repr__(self):
        field = "real" if self.real else "complex"
        best = self.residuals[self.best_step] if self.residuals.size else float("nan")
        text = (f"<gorx.Fit {field}, bandwidth {self.bandwidth}, {self.steps} steps, "
                f"residual {best:.3e}, {self.stop_reason}")
        if self.regularization != "none":
            text += f", lambda {self.lambda_:.3e} ({self.regularization})"
        return text + ">"


def _set_weights(options, weights, shape):
    if weights is None:
        return
    if isinstance(weights, str):
        modes = {"voronoi": _gorx.Weighting.voronoi, "none": _gorx.Weighting.none}
        if weights not in modes:
            raise ValueError(
                f'weights must be "voronoi", "none", None or an array, got {weights!r}')
        options.weights = modes[weights]
        return
    options.weights = _gorx.Weighting.user
    options.user_weights = _arrays.same_shape("weights", _arrays.real("weights", weights), shape)


def _per_degree(name, x, bandwidth):
    factors = _arrays.real(name, x)
    if factors.shape != (bandwidth + 1,):
        raise ValueError(f"{name} must have one factor per degree, shape ({bandwidth + 1},), "
                         f"got {factors.shape}")
    return factors


def _is_number(x):
    return isinstance(x, numbers.Real) and not isinstance(x, (bool, np.bool_))


def _set_damping(options, damping, bandwidth):
    if damping is None:
        return
    if isinstance(damping, str):
        if damping != "none":
            raise ValueError(f'damping must be None, "none", an exponent or an array per degree, '
                             f'got {damping!r}')
        options.damping_exponent = 0.0
    elif _is_number(damping):
        options.damping_exponent = float(damping)
    else:
        options.damping_factors = _per_degree("damping", damping, bandwidth)


def _set_regularization(options, regularization, penalty, bandwidth):
    if regularization is None or (isinstance(regularization, str) and regularization == "none"):
        name = "none"
    elif isinstance(regularization, str):
        if regularization not in ("gcv", "discrepancy"):
            raise ValueError('regularization must be None, a lambda >= 0, "gcv" or '
                             f'"discrepancy", got {regularization!r}')
        name = regularization
    elif _is_number(regularization):
        options.lambda_ = _arrays.number("regularization (lambda)", regularization)
        name = "fixed"
    else:
        raise TypeError('regularization must be None, a lambda >= 0, "gcv" or "discrepancy", '
                        f"got {type(regularization).__name__}")
    options.regularization = getattr(_gorx.Regularization, name)
    if _is_number(penalty):
        value = float(penalty)
        if not np.isfinite(value):
            raise ValueError(f"penalty must be a finite exponent or an array per degree, got "
                             f"{penalty!r}")
        options.penalty = value
    else:
        options.penalty_factors = _per_degree("penalty", penalty, bandwidth)
    return name


def _set_sigma(options, sigma, shape):
    if sigma is None:
        return
    s = _arrays.real("sigma", sigma)
    options.sigma = s.reshape(1) if s.ndim == 0 else _arrays.same_shape("sigma", s, shape)


def fit(theta, phi, values, bandwidth, *, weights=None, sigma=None, regularization=None,
        penalty=1.0, tol=None, max_steps=None, eps=None, damping=None, patience=20, threads=0,
        callback=None, probes=4, seed=1, effective_parameters=False):
    """Fits orthonormal spherical harmonics up to degree `bandwidth` to samples on the sphere.

    Minimises ||y - A a||_W^2 + lambda ||D a||^2 over the (N+1)^2 coefficients a (A: the
    expansion at the nodes, W: the sample weights, D: a penalty per degree), by conjugate
    gradients on the normal equations with the fast spherical transforms as the operator. With
    M >= (N+1)^2 samples and no regularisation that is weighted least squares; with fewer it is
    the (damped) minimum-norm interpolant. The defaults iterate to the solution: the result's
    stop_reason says whether they got there.

    theta, phi: colatitude in [0, pi] and longitude (any finite value) of the M sample nodes,
        radians; arrays of one shape (or broadcasting to one). gorx.nodes_from_latlon converts
        latitude and longitude in degrees.
    values: the samples, in the nodes' shape. Real values (any integer or float dtype) give a
        real-field fit (a(k, -n) = conj(a(k, n)); see gorx.to_real); complex values a complex one.
    bandwidth: the largest degree N; the fit has (N+1)^2 coefficients.
    weights: None picks Voronoi-area weights when M >= (N+1)^2 (weighted least squares), none
        when interpolating, and 1/sigma^2 alone when sigma is given; "voronoi", "none", or an
        array of M weights >= 0, not all zero (only their ratios matter).
    sigma: the samples' noise (standard deviations > 0): one number or an array in the nodes'
        shape. The weights become 1/sigma^2 (times the Voronoi areas or the given weights when
        `weights` names them): for independent Gaussian noise that is the maximum-likelihood
        weighting, and it gives the weighted residual the size that "discrepancy" and "gcv"
        rely on.
    regularization: None (none), a number lambda >= 0 (a fixed Tikhonov parameter), "gcv"
        (lambda by generalised cross-validation) or "discrepancy" (the largest lambda whose
        weighted residual matches the noise; needs sigma).
    penalty: the penalty D: a Sobolev exponent s for d_k = (1 + k(k+1))^s (default 1), or an
        array of N+1 factors d_k, one per degree.
    tol: stop when the relative residual (least squares and regularised fits: of the normal
        equations, ||A^H W r - lambda D^2 a|| / ||A^H W y||, which tends to zero even with noisy
        data; interpolation: ||r||_W / ||y||_W) is at or below tol. None: 1e-10, or 10 eps
        when eps is given.
    max_steps: the largest number of conjugate-gradient steps; None: 10 N + 100.
    eps: requested relative accuracy of the spherical transforms; None: 1e-11, or
        max(tol / 10, 1e-13) when tol is given. (eps = 1e-10, the transforms' own default,
        counts as not given.)
    damping: a preconditioner (k+1)^-s of degree k: None for the library's choice (none for least
        squares, s = 2 when interpolating, where it selects the interpolant); "none"; a number s;
        or an array of N+1 factors, one per degree.
    patience: stop ("stagnated") when this many steps in a row have not improved on the best
        relative residual.
    threads: threads of the transforms and the Voronoi weights; 0 (default) takes every hardware
        thread.
    callback: optional callable(step, residual) called after every step with the relative
        residual; a true return value stops the fit ("interrupted"). An exception raised in it
        (also KeyboardInterrupt) ends the fit and propagates.
    probes, seed: the random probes of the trace estimates behind "gcv" and
        effective_parameters; a fit is deterministic for a given seed and thread count.
    effective_parameters: also estimate the effective number of parameters of a fixed-lambda or
        "discrepancy" fit ("gcv" always does).

    The GIL is released while the library works; Ctrl-C stops a long fit between steps with
    KeyboardInterrupt. Raises gorx.Error for failures of the library (a node outside the sphere's
    coordinates, NaN samples, weights all zero, sigma <= 0, "discrepancy" without sigma),
    ValueError / TypeError for arguments of the wrong shape, type or range.

    >>> import numpy as np, gorx
    >>> rng = np.random.default_rng(1)
    >>> theta = np.arccos(rng.uniform(-1, 1, 5000)); phi = rng.uniform(0, 2 * np.pi, 5000)
    >>> fit = gorx.fit(theta, phi, np.cos(theta) ** 2, 8)
    >>> fit.stop_reason, fit.evaluate(0.0, 0.0)   # "converged", about 1.0
    """
    t, p, v, real, shape, options, regularization = _prepare(**locals())
    run = _gorx.fit_real if real else _gorx.fit_complex
    return Fit(run(t, p, v, options, callback), real, regularization, shape)


def _prepare(theta, phi, values, bandwidth, *, weights, sigma, regularization, penalty, tol,
             max_steps, eps, damping, patience, threads, callback, probes, seed,
             effective_parameters):
    """fit's arguments checked and flattened: (theta, phi, values, real, shape, FitOptions,
    regularization), shared with gorx.mpi.fit."""
    t, p, shape = _arrays.nodes(theta, phi)
    n = _arrays.count("bandwidth", bandwidth, _gorx.max_bandwidth)
    real = _arrays.is_real(values)
    v = _arrays.real("values", values) if real else _arrays.complex_("values", values)
    v = _arrays.same_shape("values", v, shape)
    options = _gorx.FitOptions()
    options.bandwidth = n
    _set_weights(options, weights, shape)
    _set_sigma(options, sigma, shape)
    _set_damping(options, damping, n)
    regularization = _set_regularization(options, regularization, penalty, n)
    if tol is not None:
        options.tolerance = _arrays.number("tol", tol)
    if max_steps is not None:
        options.max_steps = _arrays.count("max_steps", max_steps)
    if eps is not None:
        options.epsilon = _arrays.number("eps", eps, positive=True)
    options.patience = _arrays.count("patience", patience)
    options.threads = _arrays.count("threads", threads)
    options.probes = _arrays.count("probes", probes)
    options.seed = _arrays.count("seed", seed, 2**64 - 1)
    options.effective_parameters = bool(effective_parameters)
    if callback is not None and not callable(callback):
        raise TypeError(f"callback must be callable, got {type(callback).__name__}")
    return t, p, v, real, shape, options, regularization


def evaluate(coefficients, theta, phi, *, eps=1e-10, real=False, threads=0):
    """The expansion sum_{k,n} a(k, n) Y_k^n(theta, phi) at the given nodes.

    coefficients: array of length (N+1)^2, index k^2 + k + n (orthonormal harmonics without the
        Condon-Shortley phase, as gorx.fit returns them).
    theta, phi: nodes in radians (colatitude in [0, pi]), broadcast to one shape.
    eps: requested relative accuracy of the transform (> 0).
    real: return the real part only (float64), for the coefficients of a real field.
    threads: threads of the transform; 0 (default) takes every hardware thread.
    Returns complex128 (or float64) values in the nodes' shape. ValueError for NaN or infinite
    coefficients.
    """
    a = _arrays.finite_complex("coefficients", coefficients)
    bandwidth_of(a)
    t, p, shape = _arrays.nodes(theta, phi)
    eps = _arrays.number("eps", eps, positive=True)
    threads = _arrays.count("threads", threads)
    values = (_gorx.evaluate_real if real else _gorx.evaluate)(a, t, p, eps, threads)
    return values.reshape(shape)


def voronoi_weights(theta, phi, *, threads=0):
    """Voronoi-area quadrature weights of the nodes: (weights, warning).

    weights: float64 array in the nodes' shape, the area of each node's spherical Voronoi region
    (they sum to 4 pi); coincident nodes share their region's area. warning: "" or a note of the
    library about a degenerate node set (for instance all nodes on one great circle). threads: 0
    (default) takes every hardware thread; the weights of one thread differ from those of more
    by rounding.
    """
    t, p, shape = _arrays.nodes(theta, phi)
    weights, warning = _gorx.voronoi_weights(t, p, _arrays.count("threads", threads))
    return weights.reshape(shape), warning


class SphereTransform:
    """The spherical Fourier transform at fixed nodes, for a bandwidth N.

    forward(a):  f_j = sum_{k<=N, |n|<=k} a(k, n) Y_k^n(theta_j, phi_j)       (M values)
    adjoint(f):  a(k, n) = sum_j f_j conj(Y_k^n(theta_j, phi_j))              ((N+1)^2 values)

    with the orthonormal harmonics of gorx.fit and the layout k^2 + k + n. The nodes are given
    once (theta, phi in radians, flattened in C order); eps is the requested relative accuracy,
    threads the threads of the transforms (0, the default: every hardware thread).
    """

    def __init__(self, bandwidth, theta, phi, eps=1e-10, *, threads=0):
        t, p, self.shape = _arrays.nodes(theta, phi)
        self.bandwidth = _arrays.count("bandwidth", bandwidth, _gorx.max_bandwidth)
        self.eps = _arrays.number("eps", eps, positive=True)
        self.threads = _arrays.count("threads", threads)
        self._transform = _gorx.SphereTransform(self.bandwidth, t, p, self.eps, self.threads)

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
