"""Real fields in the conventions of geomagnetism, geodesy and HEALPix.

A real field f has coefficients with a(k, -m) = conj(a(k, m)) in gorx's complex orthonormal
basis (no Condon-Shortley phase, see gorx._conventions), and then

  f = sum_k [a(k, 0) Nb_k^0 + sum_{m=1}^{k} 2 (Re a(k, m) cos m phi - Im a(k, m) sin m phi) Nb_k^m]

with Nb_k^m(theta) = sqrt((2k+1)/(4 pi) (k-m)!/(k+m)!) P_k^m(cos theta). The real bases below
are Nb_k^m scaled per degree, so that each conversion is one factor per (k, m) and a sign. For
coefficients that are not those of a real field, the conversions to a real convention give the
coefficients of the real part of the expansion (what gorx.evaluate(..., real=True) returns):
(a(k, m) + conj(a(k, -m))) / 2 in place of a(k, m).
"""

import math

import numpy as np

from . import _arrays
from ._conventions import bandwidth_of, degrees_orders

NORMALIZATIONS = ("schmidt", "4pi", "ortho")


def _degree_factor(normalization, k):
    """c_k with g_k^0 = c_k a(k, 0) and g_k^m = sqrt(2) c_k Re a(k, m) for m > 0."""
    if normalization == "schmidt":
        return np.sqrt((2.0 * k + 1.0) / (4.0 * np.pi))
    if normalization == "4pi":
        return np.full(k.shape, 1.0 / math.sqrt(4.0 * np.pi))
    if normalization == "ortho":
        return np.ones(k.shape)
    raise ValueError(f"normalization must be one of {NORMALIZATIONS}, got {normalization!r}")


def _check_normalization(normalization):
    if not isinstance(normalization, str):
        raise TypeError(f"normalization must be one of {NORMALIZATIONS}, got {normalization!r}")
    _degree_factor(normalization, np.zeros(0))


def _real_part_coefficients(coefficients):
    a = _arrays.finite_complex("coefficients", coefficients)
    bandwidth = bandwidth_of(a)
    k, n = degrees_orders(bandwidth)
    return (a + np.conj(a[k * k + k - n])) / 2.0, bandwidth


def to_real(coefficients, normalization):
    """Real coefficients g[k, m], h[k, m] of a real field from gorx coefficients.

    coefficients: complex array of length (N+1)^2 (index k^2 + k + n), those of a real field
        (a(k, -m) = conj(a(k, m))); otherwise those of its real part are converted.
    normalization: the real basis of

        f(theta, phi) = sum_{k<=N} sum_{m<=k} (g[k, m] cos m phi + h[k, m] sin m phi) R_k^m(theta)

      with P_k^m the associated Legendre functions without the Condon-Shortley phase and
        "schmidt": R_k^m = sqrt((2 - delta_m0) (k-m)!/(k+m)!) P_k^m(cos theta), the
            semi-normalised functions of geomagnetism (g_n^m, h_n^m of IGRF, WMM). A model of a
            potential V = a sum (a/r)^(n+1) (...) gives f = V / a on the sphere r = a;
        "4pi": R_k^m = sqrt((2 - delta_m0) (2k+1) (k-m)!/(k+m)!) P_k^m(cos theta), geodesy's fully
            normalised functions (C_nm, S_nm), whose squares average to 1 over the sphere;
        "ortho": R_k^m = sqrt((2 - delta_m0) (2k+1)/(4 pi) (k-m)!/(k+m)!) P_k^m(cos theta), the
            real orthonormal harmonics (R_k^m cos m phi and R_k^m sin m phi have unit norm over
            the sphere), so that sum g^2 + h^2 = sum |a|^2.

    In terms of a: g[k, 0] = c_k a(k, 0), g[k, m] = sqrt(2) c_k Re a(k, m) and
    h[k, m] = -sqrt(2) c_k Im a(k, m) for m > 0, with c_k = sqrt((2k+1)/(4 pi)) ("schmidt"),
    1/sqrt(4 pi) ("4pi") or 1 ("ortho"). Returns (g, h), float64 arrays of shape (N+1, N+1),
    zero for m > k and h[:, 0] = 0.

    >>> g, h = gorx.to_real(fit.coefficients, "schmidt")    # g[1, 0] is the axial dipole
    """
    _check_normalization(normalization)
    c, bandwidth = _real_part_coefficients(coefficients)
    k, n = degrees_orders(bandwidth)
    factor = _degree_factor(normalization, k) * np.where(n > 0, math.sqrt(2.0), 1.0)
    g = np.zeros((bandwidth + 1, bandwidth + 1))
    h = np.zeros((bandwidth + 1, bandwidth + 1))
    keep = n >= 0
    g[k[keep], n[keep]] = factor[keep] * c[keep].real
    h[k[keep], n[keep]] = -factor[keep] * c[keep].imag
    h[:, 0] = 0.0
    return g, h


def from_real(g, h, normalization):
    """gorx coefficients of the real field with real coefficients g[k, m], h[k, m].

    g, h: real arrays of shape (N+1, N+1) in the basis `normalization` ("schmidt", "4pi" or
        "ortho"; see gorx.to_real for the formulas); entries with m > k must be zero (ValueError
        otherwise: often a transposed array), h[:, 0] is ignored (it multiplies sin 0 = 0).
    Returns the complex128 coefficients of length (N+1)^2 with a(k, 0) = g[k, 0] / c_k,
    a(k, m) = (g[k, m] - i h[k, m]) / (sqrt(2) c_k) and a(k, -m) = conj(a(k, m)) for m > 0.

    >>> a = gorx.from_real(g, h, "schmidt")
    >>> b = gorx.evaluate(a, theta, phi, real=True)
    """
    _check_normalization(normalization)
    g = _arrays.real("g", g)
    h = _arrays.real("h", h)
    if g.ndim != 2 or g.shape[0] != g.shape[1] or g.shape[0] == 0:
        raise ValueError(f"g must have shape (N+1, N+1), got {g.shape}")
    if h.shape != g.shape:
        raise ValueError(f"h must have the shape of g {g.shape}, got {h.shape}")
    for name, x in (("g", g), ("h", h)):
        if not np.all(np.isfinite(x)):
            raise ValueError(f"{name} must be finite")
        if np.any(np.triu(x, 1) != 0):
            raise ValueError(f"{name}[k, m] must be zero for m > k (is the array transposed?)")
    bandwidth = g.shape[0] - 1
    k, n = degrees_orders(bandwidth)
    m = np.abs(n)
    factor = _degree_factor(normalization, k) * np.where(m > 0, math.sqrt(2.0), 1.0)
    a = (g[k, m] - 1j * np.where(m > 0, h[k, m], 0.0)) / factor
    return np.where(n < 0, np.conj(a), a)


def _healpy_size(lmax, mmax):
    return mmax * (2 * lmax + 1 - mmax) // 2 + lmax + 1


def _healpy_index(lmax, k, m):
    """healpy.Alm.getidx: the coefficient of degree l = k and order m >= 0."""
    return m * (2 * lmax + 1 - m) // 2 + k


def to_healpy(coefficients):
    """healpy's alm of the real field with gorx coefficients a (or of the expansion's real part).

    healpy expands a real map in the orthonormal harmonics with the Condon-Shortley phase,
    Y_lm = (-1)^m Y_k^n (k = l, n = m >= 0, gorx's harmonics), and stores a_lm for m >= 0 only
    (a_l,-m = (-1)^m conj(a_lm)), order by order, at index m (2 lmax + 1 - m) / 2 + l
    (healpy.Alm.getidx). So alm[l, m] = (-1)^m a(l, m). Returns complex128 alm of length
    (N+1)(N+2)/2, for lmax = mmax = N.

    >>> m = healpy.alm2map(gorx.to_healpy(fit.coefficients), nside)
    """
    c, bandwidth = _real_part_coefficients(coefficients)
    k, n = degrees_orders(bandwidth)
    keep = n >= 0
    alm = np.zeros(_healpy_size(bandwidth, bandwidth), dtype=np.complex128)
    alm[_healpy_index(bandwidth, k[keep], n[keep])] = np.where(n[keep] % 2 == 1, -1.0,
                                                               1.0) * c[keep]
    return alm


def from_healpy(alm, lmax, mmax=None):
    """gorx coefficients (bandwidth lmax) of the real map with healpy's alm.

    alm: complex array in healpy's packing for lmax and mmax (default lmax; orders above mmax are
    zero), of length mmax (2 lmax + 1 - mmax) / 2 + lmax + 1. Returns the complex128 coefficients
    a(l, m) = (-1)^m alm[l, m] and a(l, -m) = conj(a(l, m)) for m >= 0 (see gorx.to_healpy).

    >>> a = gorx.from_healpy(healpy.map2alm(m, lmax=64), 64)
    """
    lmax = _arrays.count("lmax", lmax)
    mmax = lmax if mmax is None else _arrays.count("mmax", mmax)
    if mmax > lmax:
        raise ValueError(f"mmax must be <= lmax = {lmax}, got {mmax}")
    b = _arrays.finite_complex("alm", alm)
    size = _healpy_size(lmax, mmax)
    if b.shape != (size,):
        raise ValueError(f"alm must have shape ({size},) for lmax = {lmax}, mmax = {mmax}, "
                         f"got {b.shape}")
    k, n = degrees_orders(lmax)
    m = np.abs(n)
    present = m <= mmax
    a = np.zeros(k.size, dtype=np.complex128)
    a[present] = np.where(m[present] % 2 == 1, -1.0, 1.0) * b[
        _healpy_index(lmax, k[present], m[present])]
    return np.where(n < 0, np.conj(a), a)
