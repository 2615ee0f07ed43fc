"""Kriging and conditioned realisations at arbitrary points, for
``Generator.kriged(..., at=)`` and ``Generator.conditioned(..., at=)``.

As on the grid, a datum belongs to the cell that holds it and stands at that
cell's centre, data in one cell are merged (their mean; with measurement
variances the inverse-variance weighted mean, the exact data alone where some
are exact), and the covariance is the plan's own, C(h) = sum of P(m)
exp(i k.h) over the extended grid's spectrum (``points.covariance_spectrum``).
The kriged function is then

    K(x) = mu + sum_j lambda_j C(x - x_j),

with the dual weights lambda of the data's covariance matrix (plus the
measurement variances) solved here by a dense Cholesky factorisation (the
library does not hand its weights out), and mu the generator's mean (simple)
or the generalised least-squares mean of the data (ordinary). K is evaluated
anywhere as one band-limited function: its spectrum is P(m) times the
transform of the weights placed on their cells, summed at the points as the
realisation is (``points.evaluate``). At cell centres it is the grid's
kriging; between them it is the best linear predictor of the band-limited
realisation given the data, so that the conditioned realisation at points,
f(x) + K[d - f(data)](x), is a conditional realisation of the continuous field.
"""
from __future__ import annotations

import math
import warnings
from typing import Optional, Tuple

import numpy as np

from . import points as sampled
from .conditioning import METHODS, _choice, _per_datum

__all__ = ["kriged_at", "conditioned_at"]


def _cells(generator, where: np.ndarray) -> np.ndarray:
    """The integer cell (i, j, k) of each datum."""
    cells = np.floor(where / np.array(generator.spacing, float)).astype(np.int64)
    return np.minimum(cells, np.array(generator.shape) - 1)  # rounding at the far faces


def _merged(generator, cells: np.ndarray, values: np.ndarray, variances: Optional[np.ndarray]):
    """One row per data cell: the cells, their values and measurement
    variances (None for exact data), the data merged as on the grid."""
    unique, first, group = np.unique(cells, axis=0, return_index=True, return_inverse=True)
    group = group.reshape(-1)
    order = np.argsort(first)  # cells in the order their first datum comes
    rank = np.empty_like(order)
    rank[order] = np.arange(len(order))
    group = rank[group]
    unique = unique[order]
    count = len(unique)
    merged = len(cells) - count
    if merged:
        warnings.warn(f"{merged} data share a cell with an earlier datum and were merged into it: "
                      f"each such cell takes the mean of its data", stacklevel=5)
    if variances is None:
        sums = np.bincount(group, weights=values, minlength=count)
        return unique, sums / np.bincount(group, minlength=count), None
    exact = variances == 0.0
    exact_cells = np.bincount(group, weights=exact, minlength=count) > 0
    # The exact data alone in a cell that has some; else inverse-variance weights.
    weights = np.where(exact, 1.0, 0.0)
    weights = np.where(exact_cells[group], weights, 1.0 / np.where(exact, 1.0, variances))
    total = np.bincount(group, weights=weights, minlength=count)
    mean = np.bincount(group, weights=weights * values, minlength=count) / total
    return unique, mean, np.where(exact_cells, 0.0, 1.0 / total)


class PointKriging:
    """The factorised kriging system of one data set, for any values."""

    def __init__(self, generator, points, method: str, measurement_variance) -> None:
        self.generator = generator
        self.ordinary = _choice(method, METHODS, "method") == METHODS["ordinary"]
        where = sampled.check_inside(generator, points)
        scale = generator.variance
        variances = None
        if measurement_variance is not None:
            variances = _per_datum(generator, measurement_variance, len(where), "measurement_variance") / scale
            if not (np.isfinite(variances).all() and (variances >= 0.0).all()):
                raise ValueError("measurement_variance: each must be finite and at least 0")
        if not scale > 0.0:
            raise ValueError("conditioning needs a field of variance above 0")
        self.count = len(where)
        self._cells_of_data = _cells(generator, where)
        self._variances_of_data = variances
        self.cells, _, self.noise = _merged(generator, self._cells_of_data, np.zeros(self.count), variances)
        self.centres = (self.cells + 0.5) * np.array(generator.spacing, float)
        self.power = sampled.covariance_spectrum(generator)
        self._factor = self._factorise()

    def _factorise(self):
        from scipy.linalg import cho_factor
        n0, n1, n2 = self.generator.extended
        lags = np.fft.irfftn(self.power, s=(n2, n1, n0), axes=(0, 1, 2), norm="forward")
        d = self.cells[:, None, :] - self.cells[None, :, :]
        matrix = lags[d[..., 2] % n2, d[..., 1] % n1, d[..., 0] % n0]
        if self.noise is not None:
            matrix[np.diag_indices_from(matrix)] += self.noise
        try:
            return cho_factor(matrix, lower=True, check_finite=True)
        except np.linalg.LinAlgError:
            raise ValueError("points: the data's covariance is singular (data too close together for the "
                             "covariance); merge or thin them") from None

    def merged_values(self, standard: np.ndarray) -> np.ndarray:
        """Standardised values per datum to one per data cell."""
        return _merged(self.generator, self._cells_of_data, standard, self._variances_of_data)[1]

    def weights(self, cell_values: np.ndarray) -> Tuple[np.ndarray, float]:
        """The dual weights lambda and the mean mu of the standardised values
        at the data cells."""
        from scipy.linalg import cho_solve
        if not self.ordinary:
            return cho_solve(self._factor, cell_values), 0.0
        ones = cho_solve(self._factor, np.ones(len(cell_values)))
        solved = cho_solve(self._factor, cell_values)
        mu = float(solved.sum() / ones.sum())
        return solved - mu * ones, mu

    def krige(self, cell_values: np.ndarray, targets: np.ndarray) -> np.ndarray:
        """The standardised kriging of the values at the data cells, at the targets."""
        weights, mu = self.weights(cell_values)
        n0, n1, n2 = self.generator.extended
        placed = np.zeros((n2, n1, n0))
        np.add.at(placed, (self.cells[:, 2], self.cells[:, 1], self.cells[:, 0]), weights)
        spectrum = self.power * np.fft.rfftn(placed, axes=(0, 1, 2))
        return mu + sampled.evaluate(spectrum, self.generator, targets)


def _setup(generator, points, method, measurement_variance) -> PointKriging:
    key = (np.asarray(points, float).tobytes(), method,
           None if measurement_variance is None else np.asarray(measurement_variance, float).tobytes())
    cached = getattr(generator, "_point_kriging_cache", None)
    if cached is not None and cached[0] == key:
        return cached[1]
    made = PointKriging(generator, points, method, measurement_variance)
    generator._point_kriging_cache = (key, made)
    return made


def _standard(generator, values, count: int) -> np.ndarray:
    standard = (_per_datum(generator, values, count, "values") - generator.mean) / math.sqrt(generator.variance)
    if not np.isfinite(standard).all():
        raise ValueError("values: each must be finite")
    return standard


def kriged_at(generator, points, values, at, method="simple", measurement_variance=None,
              what: str = "at") -> np.ndarray:
    """The kriging of the values at the points ``at``, in the normal field's units."""
    sampled.finufft_module()
    targets = sampled.check_inside(generator, at, what)
    made = _setup(generator, points, method, measurement_variance)
    cell_values = made.merged_values(_standard(generator, values, made.count))
    return generator.mean + math.sqrt(generator.variance) * made.krige(cell_values, targets)


def conditioned_at(generator, points, values, seed, at, index=0, n=None, method="simple",
                   measurement_variance=None, what: str = "at") -> np.ndarray:
    """Realisation ``index`` of ``seed`` conditioned on the data, at the
    points ``at`` (shape (count,), or (n, count) with ``n``), of the kind."""
    from .generator import _count
    sampled.finufft_module()
    targets = sampled.check_inside(generator, at, what)
    made = _setup(generator, points, method, measurement_variance)
    cell_values = made.merged_values(_standard(generator, values, made.count))
    realisations = 1 if n is None else _count(n, "n", 1)
    generator._stream(seed, index, realisations)  # a range past the stream's reach is refused first
    both = np.concatenate([targets, made.centres])
    out = np.empty((realisations, len(targets)))
    for r in range(realisations):
        drawn = sampled.standard_at(generator, both, seed, index + r)
        field, at_data = drawn[:len(targets)], drawn[len(targets):]
        out[r] = field + made.krige(cell_values - at_data, targets)
        sampled.finish(generator, out[r])
    return out[0] if n is None else out


def kriged_anywhere(generator, points, values, at, average, method, measurement_variance):
    """``Generator.kriged(..., at=)``: at points (an array) or on a mesh (cell data "kriged")."""
    from .mesh import is_mesh, sample
    if is_mesh(at):
        return sample(at, lambda where: kriged_at(generator, points, values, where, method, measurement_variance,
                                                  "mesh: the cells' points"), _flag(average), "kriged")
    return kriged_at(generator, points, values, at, method, measurement_variance)


def conditioned_anywhere(generator, points, values, seed, at, index, n, average, method, measurement_variance):
    """``Generator.conditioned(..., at=)``: at points, or on a mesh (cell data "conditioned")."""
    from .mesh import is_mesh, sample
    if is_mesh(at):
        if n is not None:
            raise ValueError("n: a mesh takes one conditioned realisation a call (give index instead)")
        return sample(at, lambda where: conditioned_at(generator, points, values, seed, where, index, None, method,
                                                       measurement_variance, "mesh: the cells' points"),
                      _flag(average), "conditioned")
    return conditioned_at(generator, points, values, seed, at, index, n, method, measurement_variance)


def _flag(value) -> bool:
    if not isinstance(value, (bool, np.bool_)):
        raise TypeError(f"average: expected True or False, got {value!r}")
    return bool(value)
