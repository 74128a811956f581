"""gorx.plot writes PNG maps of the requested size without a display, and importing gorx does
not import matplotlib."""

import struct
import subprocess
import sys

import numpy as np
import pytest

import gorx
from conftest import random_nodes

pytest.importorskip("matplotlib")


def png_size(path):
    with open(path, "rb") as f:
        header = f.read(24)
    assert header[:8] == b"\x89PNG\r\n\x1a\n"
    return struct.unpack(">II", header[16:24])


@pytest.fixture(scope="module")
def real_fit():
    theta, phi = random_nodes(np.random.default_rng(3), 800)
    return gorx.fit(theta, phi, np.sin(theta) ** 2 * np.cos(2 * phi), 6), theta, phi


def truth(theta, phi):
    return np.sin(theta) ** 2 * np.cos(2 * phi)


@pytest.mark.parametrize("projection, size", [("platecarree", (640, 360)),
                                              ("mollweide", (500, 300))])
def test_map_writes_png_of_requested_size(tmp_path, real_fit, projection, size):
    fit, theta, phi = real_fit
    path = tmp_path / "map.png"
    fig = gorx.plot.map(fit, path, projection=projection, samples=(theta, phi), title="fit",
                        size=size, resolution=(45, 90))
    assert path.stat().st_size > 1000 and png_size(path) == size
    assert fig.axes[0].get_title() == "fit"


@pytest.mark.parametrize("projection", ["platecarree", "mollweide"])
def test_map_layout(real_fit, projection):
    # The colour bar (with its label) and the map (with its tick and axis labels) do not
    # overlap, both lie inside the figure, and the map fills most of its width.
    fit, _, _ = real_fit
    fig = gorx.plot.map(fit, projection=projection, resolution=(45, 90), label="nT",
                        title="field")
    from matplotlib.backends.backend_agg import FigureCanvasAgg
    canvas = FigureCanvasAgg(fig)
    canvas.draw()
    renderer = canvas.get_renderer()
    ax, bar = fig.axes
    assert bar.get_ylabel() == "nT" or bar.get_xlabel() == "nT"
    map_box, bar_box = ax.get_tightbbox(renderer), bar.get_tightbbox(renderer)
    assert not map_box.overlaps(bar_box)
    whole = fig.bbox
    for box in (map_box, bar_box):
        assert whole.x0 <= box.x0 and box.x1 <= whole.x1 and whole.y0 <= box.y0
        assert box.y1 <= whole.y1
    assert map_box.width >= 0.75 * whole.width
    labels = [t.get_text() for t in ax.get_yticklabels() + ax.get_xticklabels()]
    assert sum(bool(t) for t in labels) >= 6  # a labelled graticule in either projection


def test_other_sources_and_error_map(tmp_path, real_fit):
    fit, _, _ = real_fit
    grid, _, _ = fit.to_grid(30, 60)
    for source in (grid, truth, fit):
        gorx.plot.map(source, tmp_path / "source.png", size=(300, 200), resolution=(30, 60))
        assert png_size(tmp_path / "source.png") == (300, 200)
    fig = gorx.plot.error_map(fit, truth, tmp_path / "error.png", projection="mollweide",
                              size=(400, 250), resolution=(30, 60))
    assert png_size(tmp_path / "error.png") == (400, 250)
    assert fig.axes[0].get_title().startswith("error (max |e| = ")
    # A complex field by part.
    complex_grid = grid + 1j * grid ** 2
    for part in ("real", "imag", "abs"):
        gorx.plot.map(complex_grid, tmp_path / "part.png", part=part, size=(300, 200))
    with pytest.raises(ValueError, match="projection"):
        gorx.plot.map(grid, projection="mercator")
    with pytest.raises(ValueError, match="part"):
        gorx.plot.map(grid, part="phase")
    with pytest.raises(ValueError, match="2-d array"):
        gorx.plot.map(np.zeros(10))


def test_map_into_given_axes(real_fit):
    from matplotlib.figure import Figure
    fit, _, _ = real_fit
    fig = Figure()
    left = fig.add_subplot(1, 2, 1, projection="mollweide")
    right = fig.add_subplot(1, 2, 2)
    assert gorx.plot.map(fit, ax=left, resolution=(20, 40)) is fig
    assert gorx.plot.error_map(fit, truth, ax=right, resolution=(20, 40)) is fig


def test_import_leaves_matplotlib_alone():
    code = "import sys, gorx; print('matplotlib' in sys.modules)"
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, check=True)
    assert out.stdout.strip() == "False"
