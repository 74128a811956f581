"""gorx: reconstruction of functions on the unit sphere from samples at scattered nodes.

Conventions
-----------
- Angles in radians: theta is the colatitude in [0, pi] (0 at the north pole), phi the
  longitude (any finite value). Node arrays theta and phi broadcast to one shape; values and
  weights have that shape; results come back in it.
- Coefficients of orthonormal spherical harmonics up to a bandwidth N, (N+1)^2 of them, degree k
  and order n at index k^2 + k + n, without the Condon-Shortley phase:
      Y_k^n = sqrt((2k+1)/(4 pi) (k-|n|)!/(k+|n|)!) P_k^|n|(cos theta) e^{i n phi}.
  gorx.to_scipy / gorx.from_scipy convert to and from scipy.special.sph_harm's convention
  (a sign (-1)^n for n > 0); gorx.degrees_orders(N) gives k and n per index.
- Real fields: gorx.to_real / gorx.from_real convert to and from real coefficients g[k, m],
  h[k, m] in the Schmidt ("schmidt", geomagnetism), fully normalised ("4pi", geodesy) and real
  orthonormal ("ortho") bases; gorx.to_healpy / gorx.from_healpy to and from healpy's alm;
  gorx.nodes_from_latlon turns latitude and longitude in degrees into (theta, phi).
- Arrays: float64 and complex128 in and out; other numeric dtypes and strided arrays are
  converted. Wrong shapes and out-of-range numbers raise ValueError, wrong types TypeError,
  failures of the library gorx.Error (a RuntimeError), exhausted memory MemoryError.
- Threads: fit, evaluate, voronoi_weights and SphereTransform take threads= (0, the default,
  takes every hardware thread).

Example
-------
>>> import numpy as np, gorx
>>> rng = np.random.default_rng(0)
>>> theta = np.arccos(rng.uniform(-1, 1, 20000)); phi = rng.uniform(0, 2 * np.pi, 20000)
>>> values = np.sin(theta) ** 3 * np.cos(3 * phi)          # a real field of degree 3
>>> fit = gorx.fit(theta, phi, values, 16)          # fit.stop_reason: "converged"
>>> grid, grid_theta, grid_phi = fit.to_grid(90, 180)      # values on a regular grid
>>> gorx.plot.map(fit, "field.png", projection="mollweide")
"""

from ._gorx import Error
from ._conventions import degrees_orders, from_scipy, nodes_from_latlon, to_scipy
from ._real import from_healpy, from_real, to_healpy, to_real
from ._fit import Fit, SphereTransform, evaluate, fit, voronoi_weights
from . import plot

__all__ = ["Error", "Fit", "SphereTransform", "degrees_orders", "evaluate", "fit", "from_healpy",
           "from_real", "from_scipy", "nodes_from_latlon", "plot", "to_healpy", "to_real",
           "to_scipy", "voronoi_weights"]
