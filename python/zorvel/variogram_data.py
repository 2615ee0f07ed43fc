"""Empirical semivariograms of scattered data: every pair of points binned by
distance, over all directions or within cones about given directions.

For the pairs (i, j), i < j, whose distance r_ij falls in bin b (and, for a
direction u, whose angle to the line of u is within the tolerance and whose
distance from that line is within the bandwidth), the Matheron estimator is

    gamma(b) = 1 / (2 N(b)) * sum (Z_i - Z_j)^2,

and the Cressie-Hawkins one (robust to outliers)

    gamma(b) = (1 / N(b) * sum |Z_i - Z_j|^(1/2))^4 / (2 (0.457 + 0.494 / N(b))).

The points are sorted along x, so that a block of consecutive rows meets
only the columns within ``max_lag`` along x; blocks hold a bounded number of
pairs, so memory stays bounded whatever the count, and they are reduced in a
fixed order: the result does not depend on the thread count.
"""
from __future__ import annotations

import os
from concurrent.futures import ThreadPoolExecutor
from dataclasses import dataclass
from functools import reduce
from numbers import Integral, Real
from typing import Optional, Sequence, Tuple, Union

import numpy as np

from .conversions import numbers_per_point, points_array

__all__ = ["EmpiricalVariogram", "scattered_variogram", "bearing"]

#: Pairs held by one block of the all-pairs sweep: some ten arrays of this many
#: float64 values at a time, per thread, small enough to stay in cache.
BLOCK_PAIRS = 1 << 16
ESTIMATORS = ("matheron", "cressie")


@dataclass
class EmpiricalVariogram:
    """An empirical semivariogram: per direction (rows) and distance bin
    (columns), the estimate, the pair count and the pairs' mean distance.

    ``gamma``, ``counts`` and ``lags`` have shape (bins,) for an isotropic
    variogram and (directions, bins) for a directional one; a bin without
    pairs has gamma NaN and its lag is the bin's centre.
    """
    edges: np.ndarray
    lags: np.ndarray
    gamma: np.ndarray
    counts: np.ndarray
    directions: Optional[np.ndarray] = None
    angle_tolerance: Optional[float] = None
    bandwidth: Optional[float] = None
    estimator: str = "matheron"

    @property
    def centres(self) -> np.ndarray:
        """The bins' centres."""
        return 0.5 * (self.edges[1:] + self.edges[:-1])

    def direction(self, index: int) -> "EmpiricalVariogram":
        """The isotropic-shaped variogram of one direction."""
        if self.directions is None:
            raise ValueError("direction: this variogram is isotropic")
        return EmpiricalVariogram(self.edges, self.lags[index], self.gamma[index], self.counts[index],
                                  self.directions[index:index + 1], self.angle_tolerance, self.bandwidth,
                                  self.estimator)

    def plot(self, model=None, ax=None):
        """This variogram (and a model's, if given) against lag; needs matplotlib."""
        from . import plot
        return plot.variogram(self, model=model, ax=ax)


def bearing(azimuth: float, dip: float = 0.0) -> np.ndarray:
    """The unit vector at compass bearing ``azimuth`` (degrees clockwise from
    +y towards +x, seen from above) tilted down by ``dip`` degrees: the
    convention of a structure's ``angles`` (its second principal axis).

    >>> import zorvel
    >>> [round(float(v), 12) + 0.0 for v in zorvel.bearing(90.0)]
    [1.0, 0.0, 0.0]
    """
    a, b = np.radians(float(azimuth)), np.radians(float(dip))
    return np.array([np.sin(a) * np.cos(b), np.cos(a) * np.cos(b), -np.sin(b)])


def _values(values, count: int) -> np.ndarray:
    array = numbers_per_point(values, count, "values")
    if not np.all(np.isfinite(array)):
        raise ValueError("values: every value must be finite")
    return array


def _edges(bins, max_lag, points: np.ndarray) -> np.ndarray:
    if isinstance(bins, (Integral,)) and not isinstance(bins, bool):
        if bins < 1:
            raise ValueError(f"bins must be at least 1, got {bins}")
        if max_lag is None:
            # A third of the data's extent: longer lags have few pairs, and those at the edges.
            max_lag = float(np.linalg.norm(points.max(axis=0) - points.min(axis=0))) / 3.0
        elif isinstance(max_lag, bool) or not isinstance(max_lag, Real) or not (max_lag > 0 and np.isfinite(max_lag)):
            raise ValueError(f"max_lag must be a positive finite number, got {max_lag!r}")
        if not max_lag > 0:
            raise ValueError("max_lag: the points all coincide; give max_lag or bin edges")
        return np.linspace(0.0, float(max_lag), int(bins) + 1)
    if max_lag is not None:
        raise ValueError("max_lag: give it with a bin count, not with bin edges")
    edges = np.asarray(bins, dtype=np.float64)
    if edges.ndim != 1 or edges.size < 2 or not np.all(np.isfinite(edges)) or edges[0] < 0 \
            or not np.all(np.diff(edges) > 0):
        raise ValueError("bins: bin edges must be at least two finite, increasing distances from 0 or more")
    return edges


def _directions(directions, angle_tolerance, bandwidth) -> Tuple[Optional[np.ndarray], float, float]:
    if directions is None:
        return None, 0.0, np.inf
    array = np.asarray(directions, dtype=np.float64)
    if array.ndim == 1:
        array = array[np.newaxis]
    if array.ndim != 2 or array.shape[1] != 3:
        raise ValueError(f"directions must be one vector or a list of vectors (dx, dy, dz), got shape {array.shape}")
    norms = np.linalg.norm(array, axis=1)
    if not np.all(norms > 0) or not np.all(np.isfinite(norms)):
        raise ValueError("directions: every direction needs a finite, non-zero length")
    if not (0 < angle_tolerance <= 90):
        raise ValueError(f"angle_tolerance must be in (0, 90] degrees, got {angle_tolerance}")
    width = np.inf if bandwidth is None else float(bandwidth)
    if not width > 0:
        raise ValueError(f"bandwidth must be positive, got {bandwidth}")
    return array / norms[:, np.newaxis], float(np.cos(np.radians(angle_tolerance))), width


class _Sweep:
    """The sums of one block of rows against the columns that can pair with it."""

    def __init__(self, points, values, edges, directions, cos_tolerance, bandwidth, robust) -> None:
        self.points, self.values, self.edges = points, values, edges
        self.directions, self.cos_tolerance, self.bandwidth, self.robust = directions, cos_tolerance, bandwidth, robust
        self.bins = edges.size - 1
        self.uniform = np.allclose(np.diff(edges), edges[1] - edges[0], rtol=1e-12, atol=0) and edges[0] == 0
        self.rows = max(1, BLOCK_PAIRS // max(1, points.shape[0]))

    def bin_index(self, r: np.ndarray) -> np.ndarray:
        """Each distance's bin; self.bins (the overflow bin) when outside."""
        if self.uniform:
            index = (r * (self.bins / self.edges[-1])).astype(np.intp)
            return np.minimum(index, self.bins, out=index)
        index = np.searchsorted(self.edges, r, side="right") - 1
        index[index < 0] = self.bins
        return index

    def block(self, start: int) -> np.ndarray:
        points, values = self.points, self.values
        stop = min(points.shape[0], start + self.rows)
        last = int(np.searchsorted(points[:, 0], points[stop - 1, 0] + self.edges[-1], side="right"))
        first = start + 1
        groups = 1 if self.directions is None else self.directions.shape[0]
        sums = np.zeros((groups, 4 if self.robust else 3, self.bins + 1))
        if last <= first:
            return sums
        rows, cols = slice(start, stop), slice(first, last)
        # Separations of the block's pairs, one coordinate at a time (in place: the block stays in cache).
        separation = [points[cols, k][np.newaxis, :] - points[rows, k][:, np.newaxis] for k in range(3)]
        r2 = separation[0] * separation[0]
        r2 += separation[1] * separation[1]
        r2 += separation[2] * separation[2]
        r = np.sqrt(r2)
        index = self.bin_index(r)
        # Only the pairs i < j: the columns start one past the block's first row.
        overlap = min(stop - first, last - first)
        if overlap > 0:
            below = np.arange(overlap)[np.newaxis, :] < np.arange(stop - start)[:, np.newaxis]
            index[:, :overlap][below] = self.bins
        dz = values[cols][np.newaxis, :] - values[rows][:, np.newaxis]
        roots = np.sqrt(np.abs(dz)).reshape(-1) if self.robust else None
        squares = np.multiply(dz, dz, out=dz).reshape(-1)
        distances = r.reshape(-1)
        for g in range(groups):
            chosen = index
            if self.directions is not None:
                u = self.directions[g]
                along = separation[0] * u[0]
                along += separation[1] * u[1]
                along += separation[2] * u[2]
                outside = np.abs(along) < self.cos_tolerance * r
                if np.isfinite(self.bandwidth):
                    outside |= r2 - along * along > self.bandwidth * self.bandwidth
                chosen = np.where(outside, self.bins, index)
            flat = chosen.reshape(-1)
            sums[g, 0] = np.bincount(flat, minlength=self.bins + 1)
            sums[g, 1] = np.bincount(flat, weights=distances, minlength=self.bins + 1)
            sums[g, 2] = np.bincount(flat, weights=squares, minlength=self.bins + 1)
            if roots is not None:
                sums[g, 3] = np.bincount(flat, weights=roots, minlength=self.bins + 1)
        return sums


def scattered_variogram(points, values, bins: Union[int, Sequence[float]] = 20, *, max_lag: Optional[float] = None,
                        directions=None, angle_tolerance: float = 22.5, bandwidth: Optional[float] = None,
                        estimator: str = "matheron", threads: Optional[int] = None) -> EmpiricalVariogram:
    """The empirical semivariogram of values at scattered points, from every
    pair of points.

    Parameters
    ----------
    points : array (count, 3), or (count, 2) for data in a plane
        x, y (, z) of each datum, one row per datum (GSTools' (3, count) is
        refused with a hint).
    values : array (count,)
    bins : int or bin edges
        A bin count (equal bins from 0 to ``max_lag``) or the edges.
    max_lag : float, optional
        With a bin count: the largest distance (default: a third of the
        diagonal of the data's bounding box).
    directions : vector or list of vectors, optional
        Directional variograms: a pair counts for direction u when the angle
        between its separation and the line of u is at most
        ``angle_tolerance`` degrees (and its distance from that line at most
        ``bandwidth``, when given). ``zorvel.bearing(azimuth, dip)`` makes
        vectors from compass bearings. None: all pairs (isotropic).
    estimator : "matheron" or "cressie"
    threads : int, optional
        Threads sweeping the pairs (default: the cores available); the result
        has the same bits for any count.

    Returns
    -------
    EmpiricalVariogram
        Its ``lags`` are the mean distances of each bin's pairs.

    Examples
    --------
    >>> import numpy as np, zorvel
    >>> x = np.arange(10.0)
    >>> points = np.column_stack([x, np.zeros(10), np.zeros(10)])
    >>> v = zorvel.scattered_variogram(points, x, bins=[0.5, 1.5, 2.5])   # Z = x: gamma = h^2 / 2
    >>> v.gamma.tolist(), v.counts.tolist()
    ([0.5, 2.0], [9, 8])
    """
    where = points_array(points, "points", allow_plane=True)
    data = _values(values, where.shape[0])
    if where.shape[0] < 2:
        raise ValueError("points: a variogram needs at least two data")
    if not isinstance(estimator, str) or estimator.strip().lower() not in ESTIMATORS:
        raise ValueError(f"estimator: {estimator!r} is not one of {', '.join(map(repr, ESTIMATORS))}")
    estimator = estimator.strip().lower()
    edges = _edges(bins, max_lag, where)
    units, cos_tolerance, width = _directions(directions, float(angle_tolerance), bandwidth)
    order = np.argsort(where[:, 0], kind="stable")
    sweep = _Sweep(where[order], data[order] - data.mean(), edges, units, cos_tolerance, width,
                   estimator == "cressie")
    starts = range(0, where.shape[0], sweep.rows)
    workers = (os.cpu_count() or 1) if threads is None else threads
    if isinstance(workers, bool) or not isinstance(workers, Integral) or workers < 1:
        raise ValueError(f"threads must be an int of at least 1, got {threads!r}")
    if workers == 1:
        total = reduce(np.add, map(sweep.block, starts))
    else:
        with ThreadPoolExecutor(max_workers=int(workers)) as pool:
            total = reduce(np.add, pool.map(sweep.block, starts))   # map keeps the blocks' order
    total = total[:, :, :-1]
    counts = total[:, 0].astype(np.int64)
    with np.errstate(invalid="ignore", divide="ignore"):
        lags = np.where(counts > 0, total[:, 1] / counts, 0.5 * (edges[1:] + edges[:-1]))
        if estimator == "matheron":
            gamma = total[:, 2] / (2.0 * counts)
        else:
            gamma = (total[:, 3] / counts) ** 4 / (2.0 * (0.457 + 0.494 / counts))
    gamma = np.where(counts > 0, gamma, np.nan)
    if units is None:
        return EmpiricalVariogram(edges, lags[0], gamma[0], counts[0], None, None, None, estimator)
    return EmpiricalVariogram(edges, lags, gamma, counts, units, float(angle_tolerance), bandwidth, estimator)
