"""Fits a synthetic field at 20 000 scattered nodes and draws the truth, the reconstruction and
the error side by side.

    PYTHONPATH=build/python /usr/bin/python3 examples/plot_reconstruction.py [out.png]

The field is a real one: three smooth bumps of either sign and a wave along the equator,
f = sum_i s_i exp(kappa_i (w . c_i - 1)) + 0.3 sin^4(theta) cos(4 phi), which is not
band-limited: the narrow third bump needs degrees beyond the fit's 32, and the error map shows
where the expansion cannot follow it. Writes examples/plot_reconstruction.png by default.
"""

import sys
from pathlib import Path

import numpy as np
from matplotlib.figure import Figure

import gorx

BANDWIDTH = 32
NODES = 20_000
BUMPS = [  # (sign, kappa, colatitude, longitude) of each bump, radians
    (1.0, 12.0, 0.9, 0.5),
    (-0.8, 25.0, 1.9, -2.0),
    (0.6, 80.0, 2.4, 2.2),
]


def truth(theta, phi):
    """The synthetic field at colatitude theta, longitude phi (radians, broadcasting)."""
    theta, phi = np.broadcast_arrays(theta, phi)
    w = np.stack([np.sin(theta) * np.cos(phi), np.sin(theta) * np.sin(phi), np.cos(theta)])
    f = 0.3 * np.sin(theta) ** 4 * np.cos(4 * phi)
    for sign, kappa, ct, cp in BUMPS:
        c = np.array([np.sin(ct) * np.cos(cp), np.sin(ct) * np.sin(cp), np.cos(ct)])
        f = f + sign * np.exp(kappa * (np.tensordot(c, w, axes=1) - 1.0))
    return f


def main(path):
    rng = np.random.default_rng(2026)
    theta = np.arccos(rng.uniform(-1.0, 1.0, NODES))
    phi = rng.uniform(-np.pi, np.pi, NODES)
    fit = gorx.fit(theta, phi, truth(theta, phi), BANDWIDTH)  # the defaults iterate to the end
    print(fit)

    fig = Figure(figsize=(12.0, 2.75), dpi=100, layout="constrained")
    axes = [fig.add_subplot(1, 3, i + 1, projection="mollweide") for i in range(3)]
    resolution = (90, 180)
    gorx.plot.map(truth, ax=axes[0], title="truth", resolution=resolution)
    gorx.plot.map(fit, ax=axes[1], title=f"fit, N = {BANDWIDTH}, M = {NODES}",
                  resolution=resolution)
    gorx.plot.error_map(fit, truth, ax=axes[2], resolution=resolution)
    fig.savefig(path, dpi=fig.dpi)
    print("wrote", path)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else Path(__file__).with_suffix(".png"))
