"""Pictures of fields and variograms (needs matplotlib: ``pip install
"zorvel[plot]"``). Every function draws on the axes given, or on new ones,
and returns what it drew on.

>>> import matplotlib; matplotlib.use("Agg")
>>> import numpy as np, zorvel, zorvel.plot
>>> axes = zorvel.plot.slices(np.random.default_rng(1).normal(size=(4, 5, 6)))
>>> len(axes)
3
"""
from __future__ import annotations

from typing import Optional, Sequence

import numpy as np

__all__ = ["slices", "variogram", "model", "histogram"]


def _pyplot():
    try:
        import matplotlib.pyplot as plt
    except ImportError:
        raise ImportError("zorvel.plot needs matplotlib: pip install matplotlib") from None
    return plt


def _field(field) -> np.ndarray:
    values = np.asarray(field, dtype=np.float64)
    if values.ndim != 3:
        raise ValueError(f"field must have shape (NZ, NY, NX), got {values.shape}")
    return values


def slices(field, spacing: Sequence[float] = (1.0, 1.0, 1.0), origin: Sequence[float] = (0.0, 0.0, 0.0),
           at: Optional[Sequence[int]] = None, axes=None, cmap: str = "viridis", title: Optional[str] = None):
    """Three orthogonal slices of a field (NZ, NY, NX) through the cell
    ``at`` = (i, j, k) (default: the middle), on one colour scale: the x-y
    plane at k, the x-z plane at j and the y-z plane at i. Returns the three
    axes."""
    plt = _pyplot()
    values = _field(field)
    nz, ny, nx = values.shape
    i, j, k = (nx // 2, ny // 2, nz // 2) if at is None else (int(v) for v in at)
    if not (0 <= i < nx and 0 <= j < ny and 0 <= k < nz):
        raise ValueError(f"at: the cell {(i, j, k)} is outside the grid of {(nx, ny, nz)} cells")
    dx, dy, dz = (float(v) for v in spacing)
    x0, y0, z0 = (float(v) for v in origin)
    if axes is None:
        _, axes = plt.subplots(1, 3, figsize=(13, 4), constrained_layout=True)
    low, high = float(values.min()), float(values.max())
    x = (x0, x0 + nx * dx)
    y = (y0, y0 + ny * dy)
    z = (z0, z0 + nz * dz)
    panels = ((values[k], x + y, "x", "y", f"z = {z0 + (k + 0.5) * dz:g}"),
              (values[:, j, :], x + z, "x", "z", f"y = {y0 + (j + 0.5) * dy:g}"),
              (values[:, :, i], y + z, "y", "z", f"x = {x0 + (i + 0.5) * dx:g}"))
    image = None
    for ax, (plane, extent, horizontal, vertical, where) in zip(axes, panels):
        image = ax.imshow(plane, origin="lower", extent=extent, vmin=low, vmax=high, cmap=cmap, aspect="auto")
        ax.set_xlabel(horizontal)
        ax.set_ylabel(vertical)
        ax.set_title(where)
    axes[-1].figure.colorbar(image, ax=list(axes), shrink=0.8, label=title or "")
    return axes


def _lag_axis(max_lag, model):
    if max_lag is None:
        reach = model.practical_range if np.ndim(model.practical_range) == 0 else max(model.practical_range)
        max_lag = 1.5 * reach if reach > 0 else 1.0
    return np.linspace(0.0, float(max_lag), 200)


def _direction_label(direction) -> str:
    """A direction as a vector with two decimals: "(0.87, 0.50, 0.00)"."""
    # + 0.0 turns the -0.00 of a small negative component into 0.00.
    return "(" + ", ".join(f"{round(float(c), 2) + 0.0:.2f}" for c in direction) + ")"


def _legend_beside(ax):
    """The legend right of the axes, where it hides no point or line."""
    return ax.legend(loc="upper left", bbox_to_anchor=(1.02, 1.0), borderaxespad=0.0)


def model(covariance, max_lag: Optional[float] = None, directions=("x", "y", "z"), ax=None):
    """A Structure's or a Model's semivariogram along each direction."""
    plt = _pyplot()
    if ax is None:
        _, ax = plt.subplots(figsize=(6, 4), constrained_layout=True)
    lags = _lag_axis(max_lag, covariance)
    for direction in directions:
        label = direction if isinstance(direction, str) else _direction_label(direction)
        ax.plot(lags, covariance.variogram(lags, direction), label=f"model, {label}")
    ax.set_xlabel("lag")
    ax.set_ylabel("semivariogram")
    _legend_beside(ax)
    return ax


def variogram(empirical, model=None, ax=None, direction="x"):
    """An empirical variogram (points, sized by pair count) beside a model's
    semivariogram (a line) when given. ``empirical``: an
    ``EmpiricalVariogram`` (every direction drawn) or (lags, gamma)."""
    plt = _pyplot()
    if ax is None:
        _, ax = plt.subplots(figsize=(6, 4), constrained_layout=True)
    if hasattr(empirical, "gamma"):
        lags, gamma, counts = (np.atleast_2d(a) for a in (empirical.lags, empirical.gamma, empirical.counts))
        directions = empirical.directions
    else:
        lags, gamma = (np.atleast_2d(np.asarray(a, dtype=np.float64)) for a in empirical)
        counts, directions = None, None
    for row in range(gamma.shape[0]):
        sizes = None if counts is None else 10 + 60 * counts[row] / max(1, counts.max())
        label = "empirical" if directions is None else f"empirical, {_direction_label(directions[row])}"
        ax.scatter(lags[row], gamma[row], s=sizes, label=label, zorder=3)
    if model is not None:
        line = np.linspace(0.0, float(np.nanmax(lags)) * 1.05, 200)
        if directions is None:
            ax.plot(line, model.variogram(line, direction), color="k", label="model")
        else:
            for row in range(gamma.shape[0]):
                ax.plot(line, model.variogram(line, directions[row]),
                        label=f"model, {_direction_label(directions[row])}")
    ax.set_xlabel("lag")
    ax.set_ylabel("semivariogram")
    ax.set_ylim(bottom=0)
    _legend_beside(ax)
    return ax


def histogram(values, bins: int = 50, ax=None, normal: bool = True, log: bool = False):
    """A histogram of a field's (or data's) values, with the normal density of
    their mean and variance over it when ``normal`` (of ln values when
    ``log``: for lognormal fields)."""
    plt = _pyplot()
    data = np.asarray(values, dtype=np.float64).ravel()
    if log:
        if not np.all(data > 0):
            raise ValueError("values: log=True needs positive values")
        data = np.log(data)
    if ax is None:
        _, ax = plt.subplots(figsize=(6, 4), constrained_layout=True)
    ax.hist(data, bins=bins, density=True, alpha=0.6, label="values" if not log else "ln values")
    if normal:
        mean, sd = float(data.mean()), float(data.std())
        if sd > 0:
            x = np.linspace(data.min(), data.max(), 200)
            ax.plot(x, np.exp(-0.5 * ((x - mean) / sd) ** 2) / (sd * np.sqrt(2 * np.pi)), color="k",
                    label=f"normal ({mean:.3g}, {sd * sd:.3g})")
    ax.set_ylabel("density")
    ax.legend()
    return ax
