"""The equal-angle grid of Fit.to_grid and of the maps."""

import numpy as np

from . import _arrays


def grid(nlat, nlon):
    """The cell centres of an equal-angle grid: (theta (nlat,), phi (nlon,)) in radians.

    theta[j] = pi (j + 1/2) / nlat (colatitude), phi[l] = -pi + 2 pi (l + 1/2) / nlon; nlat and
    nlon are integers >= 1.
    """
    nlat = _arrays.count("nlat", nlat)
    nlon = _arrays.count("nlon", nlon)
    if nlat < 1 or nlon < 1:
        raise ValueError(f"a grid needs nlat, nlon >= 1, got {nlat}, {nlon}")
    theta = np.pi * (np.arange(nlat) + 0.5) / nlat
    phi = -np.pi + 2.0 * np.pi * (np.arange(nlon) + 0.5) / nlon
    return theta, phi
