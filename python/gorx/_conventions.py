"""The coefficient layout of gorx and its relation to scipy.special.sph_harm.

gorx expands a function on the unit sphere in orthonormal spherical harmonics without the
Condon-Shortley phase,

    Y_k^n(theta, phi) = sqrt((2k+1)/(4 pi) * (k-|n|)!/(k+|n|)!) * P_k^|n|(cos theta) * e^{i n phi},

with theta the colatitude in [0, pi] and phi the longitude, both in radians, and P_k^m the
associated Legendre function without the factor (-1)^m. Bandwidth N gives (N+1)^2 coefficients,
degree k = 0..N and order n = -k..k packed at index k^2 + k + n.

scipy.special.sph_harm(n, k, phi, theta) (azimuth first, polar second) includes the
Condon-Shortley phase for n > 0 and none for n <= 0, so

    Y_scipy(k, n) = (-1)^n Y_gorx(k, n)  for n > 0,    Y_scipy(k, n) = Y_gorx(k, n)  for n <= 0,

and the coefficients of one function in the two bases differ by the same sign:
a_gorx(k, n) = (-1)^n a_scipy(k, n) for n > 0. The conversion is its own inverse.
"""

import math

import numpy as np

from . import _arrays


def bandwidth_of(coefficients):
    """The bandwidth N of a coefficient array of length (N+1)^2; ValueError otherwise."""
    a = np.asarray(coefficients)
    if a.ndim != 1:
        raise ValueError(
            f"coefficients must be a 1-d array of length (N+1)**2, got shape {a.shape}")
    root = math.isqrt(a.size)
    if a.size == 0 or root * root != a.size:
        raise ValueError(
            f"coefficients must be a 1-d array of length (N+1)**2, got length {a.size}")
    return root - 1


def degrees_orders(bandwidth):
    """Degree k and order n of every coefficient index for bandwidth N.

    Returns two int64 arrays of length (N+1)^2 with index i = k[i]^2 + k[i] + n[i].

    >>> k, n = gorx.degrees_orders(1)
    >>> k, n
    (array([0, 1, 1, 1]), array([ 0, -1,  0,  1]))
    """
    bandwidth = _arrays.count("bandwidth", bandwidth)
    index = np.arange((bandwidth + 1) ** 2, dtype=np.int64)
    k = np.repeat(np.arange(bandwidth + 1, dtype=np.int64), 2 * np.arange(bandwidth + 1) + 1)
    return k, index - k * k - k


def _condon_shortley_signs(coefficients):
    a = np.asarray(coefficients)
    if a.dtype.kind not in "biufc":
        raise TypeError(f"coefficients must be a numeric array, got dtype {a.dtype}")
    _, n = degrees_orders(bandwidth_of(a))
    return np.where((n > 0) & (n % 2 == 1), -1.0, 1.0)


def to_scipy(coefficients):
    """Coefficients for scipy.special.sph_harm from gorx coefficients.

    coefficients: complex array of length (N+1)^2, index k^2 + k + n (the gorx layout).
    Returns a complex128 array b in the same layout with

        f(theta, phi) = sum_i b[i] * scipy.special.sph_harm(n[i], k[i], phi, theta)

    where k, n = gorx.degrees_orders(N): b(k, n) = (-1)^n a(k, n) for n > 0, b = a otherwise.
    """
    return np.asarray(coefficients, dtype=np.complex128) * _condon_shortley_signs(coefficients)


def from_scipy(coefficients):
    """gorx coefficients from coefficients of scipy.special.sph_harm.

    coefficients: complex array b of length (N+1)^2 in the layout k^2 + k + n, meaning
    f(theta, phi) = sum b(k, n) sph_harm(n, k, phi, theta). Returns the gorx coefficients
    a(k, n) = (-1)^n b(k, n) for n > 0, a = b otherwise (complex128).
    """
    return to_scipy(coefficients)


def nodes_from_latlon(lat_deg, lon_deg):
    """Nodes (theta, phi) in radians from geographic latitude and longitude in degrees.

    theta = (90 - lat) pi / 180 is the colatitude in [0, pi] (0 at the north pole, lat = 90),
    phi = lon pi / 180 the longitude (east positive; any finite value, phi and phi + 2 pi are one
    point). lat_deg must lie in [-90, 90]; the arrays broadcast to one shape. theta is clipped
    to [0, pi] against the rounding of the product at the poles. Latitudes are taken as
    spherical (geocentric): convert geodetic latitudes first where the ellipsoid matters.

    >>> theta, phi = gorx.nodes_from_latlon([90, 0, -45], [0, 10, 180])
    """
    lat = _arrays.real("lat_deg", lat_deg)
    lon = _arrays.real("lon_deg", lon_deg)
    try:
        lat, lon = np.broadcast_arrays(lat, lon)
    except ValueError:
        raise ValueError(f"lat_deg and lon_deg must broadcast to one shape, got {lat.shape} "
                         f"and {lon.shape}") from None
    if not np.all(np.isfinite(lat)) or np.any(np.abs(lat) > 90.0):
        raise ValueError("lat_deg must be finite numbers in [-90, 90]")
    if not np.all(np.isfinite(lon)):
        raise ValueError("lon_deg must be finite")
    theta = np.clip(np.radians(90.0 - lat), 0.0, np.pi)
    return theta, np.radians(lon)
