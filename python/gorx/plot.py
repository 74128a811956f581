"""Maps of functions on the sphere with matplotlib.

matplotlib is imported only when a map is drawn. The figures are made without pyplot (a
matplotlib.figure.Figure drawn by the Agg renderer), so plotting needs no display and does not
touch the pyplot state; pass ``ax=`` to draw into axes of your own figure instead.

Maps show longitude phi from -180 to 180 degrees (phi and phi + 2 pi are one point) and latitude
90 - theta (degrees) from the south pole at the bottom to the north pole at the top.
"""

import numpy as np

from . import _arrays
from ._fit import Fit
from ._grid import grid

PROJECTIONS = ("platecarree", "mollweide")
PARTS = ("real", "imag", "abs")


def _grid_values(source, resolution):
    """Values of a Fit, a callable f(theta, phi) or a given 2-d grid on the map grid."""
    if isinstance(source, Fit):
        theta, phi = grid(*resolution)
        return source.evaluate(theta[:, None], phi[None, :])
    if callable(source):
        theta, phi = grid(*resolution)
        values = np.asarray(source(theta[:, None], phi[None, :]))
        return np.broadcast_to(values, (theta.size, phi.size))
    values = np.asarray(source)
    if values.ndim != 2:
        raise ValueError("a map needs a Fit, a function f(theta, phi) or a 2-d array of grid "
                         f"values (nlat, nlon) at the cell centres of plot.grid, got shape "
                         f"{values.shape}")
    return values


def _part(values, part):
    if part not in PARTS:
        raise ValueError(f"part must be one of {PARTS}, got {part!r}")
    values = np.asarray(values)
    if values.dtype.kind not in "iufc":
        raise TypeError(f"map values must be numbers, got dtype {values.dtype}")
    if part == "abs":
        return np.abs(values)
    if part == "imag":
        return np.imag(values).astype(np.float64)
    return np.real(values).astype(np.float64)


def _axes(ax, projection, size):
    if projection not in PROJECTIONS:
        raise ValueError(f"projection must be one of {PROJECTIONS}, got {projection!r}")
    if ax is not None:
        return ax.figure, ax
    try:
        from matplotlib.figure import Figure
    except ImportError as e:
        raise ImportError("gorx.plot needs matplotlib (Debian: python3-matplotlib)") from e

    dpi = 100
    width, height = (int(v) for v in size)
    if width < 1 or height < 1:
        raise ValueError(f"size must be (width, height) in pixels, got {size}")
    # The constrained layout places the axes, their labels and the colour bar without overlap
    # and with small margins, whatever the size.
    fig = Figure(figsize=(width / dpi, height / dpi), dpi=dpi, layout="constrained")
    fig.get_layout_engine().set(w_pad=0.04, h_pad=0.04, wspace=0.02, hspace=0.02)
    ax = fig.add_subplot(projection="mollweide" if projection == "mollweide" else None)
    return fig, ax


def _graticule_labels(ax):
    """Degree labels of the Mollweide graticule: latitudes at the left edge, longitudes along
    the equator, outlined in white so that they read on any colour."""
    from matplotlib import patheffects

    ax.set_longitude_grid(60)
    ax.set_latitude_grid(30)
    ax.set_longitude_grid_ends(90)
    outline = [patheffects.withStroke(linewidth=2, foreground="white")]
    for label in ax.get_xticklabels():
        label.set_fontsize(7)
        label.set_path_effects(outline)
    for label in ax.get_yticklabels():
        label.set_fontsize(7)


def _draw(fig, ax, values, samples, title, cmap, symmetric, colorbar, label):
    nlat, nlon = values.shape
    lat_edges = np.linspace(90.0, -90.0, nlat + 1)
    lon_edges = np.linspace(-180.0, 180.0, nlon + 1)
    mollweide = ax.name == "mollweide"
    scale = np.pi / 180.0 if mollweide else 1.0  # the Mollweide axes take radians
    finite = values[np.isfinite(values)]
    limits = {}
    if symmetric and finite.size:
        bound = float(np.max(np.abs(finite))) or 1.0
        limits = {"vmin": -bound, "vmax": bound}
    mesh = ax.pcolormesh(lon_edges * scale, lat_edges * scale, values, shading="flat",
                         cmap=cmap or ("RdBu_r" if symmetric else "viridis"), rasterized=True,
                         **limits)
    if samples is not None:
        theta, phi, _ = _arrays.nodes(*samples)
        lon = np.remainder(np.degrees(phi) + 180.0, 360.0) - 180.0
        lat = 90.0 - np.degrees(theta)
        ax.scatter(lon * scale, lat * scale, s=0.5, c="k", marker=".", linewidths=0,
                   alpha=0.6)
    if not mollweide:
        ax.set_xlim(-180.0, 180.0)
        ax.set_ylim(-90.0, 90.0)
        ax.set_aspect("equal")
        ax.set_xticks(np.arange(-180, 181, 60))
        ax.set_yticks(np.arange(-90, 91, 30))
        ax.set_xlabel("longitude (degrees)")
        ax.set_ylabel("latitude (degrees)")
    else:
        ax.grid(True, linewidth=0.3, alpha=0.5)
        _graticule_labels(ax)
    if title is not None:
        ax.set_title(title)
    if colorbar:
        # Beside the plate carree map (below it would cover the longitude label), below the
        # Mollweide ellipse, whose corners are empty.
        side = {"orientation": "horizontal", "shrink": 0.6, "pad": 0.02, "aspect": 30} if (
            mollweide) else {"orientation": "vertical", "shrink": 0.9, "pad": 0.02, "aspect": 25}
        bar = fig.colorbar(mesh, ax=ax, **side)
        if label is not None:
            bar.set_label(label)
    return fig


def _finish(fig, path):
    if path is not None:
        fig.savefig(path, dpi=fig.dpi)
    return fig


def map(fit_or_values, path=None, projection="platecarree", samples=None, title=None, *,
        part="real", size=(900, 500), resolution=(180, 360), ax=None, cmap=None,
        colorbar=True, label=None):
    """A colour map of a function on the whole sphere.

    fit_or_values: a gorx.Fit, a vectorised function f(theta, phi) (radians, broadcasting
        arrays), or a 2-d array (nlat, nlon) of values at the cell centres of plot.grid.
    path: where to write the image (format from the suffix, e.g. .png); None writes nothing.
    projection: "platecarree" (longitude/latitude in degrees) or "mollweide" (equal area).
    samples: optional (theta, phi) of sample nodes, drawn as small dots.
    title: the axes title.
    part: "real", "imag" or "abs" of complex values ("real" shows a real field as it is);
        signed parts use a diverging colour map symmetric about 0.
    size: (width, height) of the new figure in pixels (100 dpi); ignored with ``ax``.
    resolution: (nlat, nlon) of the evaluation grid for a Fit or a function.
    ax: matplotlib axes to draw into (their projection decides), instead of a new figure.
    cmap: a matplotlib colour map name (default "RdBu_r" for signed parts, "viridis" for "abs").
    colorbar: whether to draw the colour bar; label: its label (e.g. the units, "nT").

    Returns the matplotlib Figure.

    >>> fit = gorx.fit(theta, phi, values, 32)
    >>> gorx.plot.map(fit, "map.png", projection="mollweide", samples=(theta, phi))
    """
    fig, ax = _axes(ax, projection, size)
    values = _part(_grid_values(fit_or_values, resolution), part)
    _draw(fig, ax, values, samples, title, cmap, part != "abs", colorbar, label)
    return _finish(fig, path)


def error_map(fit, truth_function, path=None, projection="platecarree", samples=None,
              title=None, *, part="real", size=(900, 500), resolution=(180, 360), ax=None,
              cmap=None, colorbar=True, label=None):
    """A colour map of fit - truth on the whole sphere.

    truth_function: vectorised f(theta, phi) (radians, broadcasting arrays) of the true field.
    The default title gives the largest error on the grid. Other arguments as for map().
    Returns the matplotlib Figure.
    """
    fig, ax = _axes(ax, projection, size)
    theta, phi = grid(*resolution)
    error = fit.evaluate(theta[:, None], phi[None, :]) - np.asarray(
        truth_function(theta[:, None], phi[None, :]))
    values = _part(error, part)
    if title is None:
        title = f"error (max |e| = {np.max(np.abs(error)):.2e})"
    _draw(fig, ax, values, samples, title, cmap, part != "abs", colorbar, label)
    return _finish(fig, path)
