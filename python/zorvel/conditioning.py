"""Conditioning on measured values: realisations that honour data, the
kriged field and the kriging variance, for ``Generator.conditioned``,
``Generator.kriged`` and ``Generator.kriging_variance``.

Points are in the grid's units, measured from the corner of cell (0, 0, 0):
cell (i, j, k) covers [i DX, (i+1) DX) x [j DY, (j+1) DY) x [k DZ, (k+1) DZ),
and a datum goes to the cell that holds it (the cell whose centre is nearest).
Values are in the units of the normal field (ln K for "lognormal", log10 K for
"log10normal"), and so are the measurement variances (their squares).

The kriging system of a set of points is set up once and kept for the next
call with the same points, method, measurement variances and solver: each
further realisation costs its draw and one solve. ``solver="auto"`` takes the
dense road (a Cholesky factor of the data's covariance) while its
factorisation is cheap (up to about 2 000 data cells) and the iterative one
(conjugate gradients) beyond; both honour the data to 1e-8 of the standard
deviation. The iterative road makes its products with the data's covariance
by its stored lower triangle while that takes at most 1 GB (some 16 000 data
cells) and costs less than a convolution, else by FFT (memory O(N + n));
``solver="convolution"`` is the iterative road with every product by FFT.
"""
from __future__ import annotations

import warnings
from dataclasses import dataclass

import numpy as np

from . import _core, _progress
from .conversions import numbers_per_point
from .generator import _count

__all__ = ["conditioned", "kriged", "kriging_variance", "KrigingVariance", "METHODS", "SOLVERS"]

#: Kriging methods: "simple" (the generator's mean, known) and "ordinary"
#: (an unknown constant mean estimated from the data).
METHODS = {"simple": 0, "ordinary": 1}
#: Solvers of the kriging system.
SOLVERS = {"auto": 0, "dense": 1, "iterative": 2, "convolution": 3}


@dataclass(frozen=True)
class KrigingVariance:
    """The kriging variance on every cell, shape (NZ, NY, NX), in the normal
    field's units squared, and how it was obtained: ``method`` is "exact"
    (the dense road) or "estimated" (the iterative road: the mean square of
    ``realisations`` conditioned realisations about the kriged field, an
    unbiased estimate whose relative standard error is
    ``relative_standard_error`` = sqrt(2 / realisations) at every cell)."""

    field: np.ndarray
    method: str
    realisations: int
    relative_standard_error: float


def _choice(value, choices, what: str) -> int:
    if not isinstance(value, str) or value not in choices:
        raise ValueError(f"{what}: {value!r} is not one of {', '.join(map(repr, choices))}")
    return choices[value]


def _points(points, what: str = "points", per: str = "datum") -> np.ndarray:
    """Points as a C-contiguous (count, 3) float64 array, x, y, z per ``per``."""
    array = np.asarray(points)
    if array.dtype.kind not in "fiu":
        raise TypeError(f"{what} must be an array of numbers, not of {array.dtype}")
    if array.ndim == 1 and array.size == 3:
        array = array.reshape(1, 3)
    if array.ndim != 2 or array.shape[1] != 3:
        raise ValueError(f"{what} must have shape (count, 3): x, y, z per {per}; got shape {array.shape}")
    return np.ascontiguousarray(array, dtype=np.float64)


def _per_datum(generator, values, count: int, what: str) -> np.ndarray:
    array = numbers_per_point(values, count, what)
    if not generator.variance > 0.0:
        raise ValueError("conditioning needs a field of variance above 0")
    return array


def _standard_values(generator, values, count: int) -> np.ndarray:
    return (_per_datum(generator, values, count, "values") - generator.mean) / np.sqrt(generator.variance)


def _conditioning(generator, points: np.ndarray, method: str, measurement_variance, solver: str):
    """The conditioning of these points and options, made once per set."""
    method_number = _choice(method, METHODS, "method")
    solver_number = _choice(solver, SOLVERS, "solver")
    variances = None
    if measurement_variance is not None:
        variances = _per_datum(generator, measurement_variance, points.shape[0], "measurement_variance")
        variances = np.ascontiguousarray(variances / generator.variance)
    key = (points.tobytes(), method_number, solver_number, None if variances is None else variances.tobytes())
    cached = getattr(generator, "_conditioning_cache", None)
    if cached is not None and cached[0] == key:
        return cached[1]
    reporter = _progress.Reporter(generator._progress, generator.noise_count)
    try:
        with generator._lock:
            made = _core.conditioning_create(generator._plan, points, reporter.callback(), method_number,
                                             solver_number, variances)
    except ValueError as error:
        raise ValueError(f"points: {error}") from None
    finally:
        reporter.close()
    merged = _core.conditioning_info(made)["merged"]
    if merged:
        warnings.warn(f"{merged} data share a cell with an earlier datum and were merged into it: "
                      f"each such cell takes the mean of its data", stacklevel=4)
    generator._conditioning_cache = (key, made)
    return made


def kriged(generator, points, values, method="simple", measurement_variance=None, solver="auto") -> np.ndarray:
    """The kriging of the values with the generator's own covariance: the mean
    of the conditioned realisations, in the normal field's units (for the
    lognormal kinds, ln K or log10 K: its exponential is the conditional
    median of K, not its mean). Shape (NZ, NY, NX)."""
    where = _points(points)
    standard = _standard_values(generator, values, where.shape[0])
    made = _conditioning(generator, where, method, measurement_variance, solver)
    out = np.empty(generator.array_shape)
    try:
        with generator._lock:
            _core.conditioning_krige(made, standard, out, None)
    except ValueError as error:
        raise ValueError(f"values: {error}") from None
    return generator.mean + np.sqrt(generator.variance) * out


def conditioned(generator, points, values, seed: int, index: int = 0, n=None, method="simple",
                measurement_variance=None, solver="auto") -> np.ndarray:
    """Realisation ``index`` of ``seed`` conditioned on the values at the
    points: the same field as ``field(seed, index=index)`` plus the kriging of
    its residual at the data; then the kind's transform. Shape (NZ, NY, NX);
    with ``n``, the realisations index .. index + n - 1, drawn one after the
    other from one stream, shape (n, NZ, NY, NX)."""
    where = _points(points)
    standard = _standard_values(generator, values, where.shape[0])
    count = 1 if n is None else _count(n, "n", 1)
    stream = generator._stream(seed, index, count)
    made = _conditioning(generator, where, method, measurement_variance, solver)
    out = np.empty((count,) + tuple(generator.array_shape))
    # One realisation a call, from the one stream and set-up, so that the
    # progress reported counts realisations of the whole stack.
    reporter = _progress.Reporter(generator._progress, generator.noise_count, count)
    try:
        with generator._lock:
            for i in range(count):
                reporter.done = i
                _core.conditioning_draw(made, standard, stream, out[i], reporter.callback())
    except ValueError as error:
        raise ValueError(f"values: {error}") from None
    finally:
        reporter.close()
    for realisation in out:
        generator._finish(realisation)
    return out[0] if n is None else out


def kriging_variance(generator, points, at=None, method="simple", measurement_variance=None, solver="auto",
                     realisations: int = 100, seed: int = 0):
    """The kriging variance given data at the points (the variance of the
    normal field there given the data, its units squared). With ``at``
    (shape (count, 3)): exactly at those points, a 1-D array. Without: on
    every cell, a KrigingVariance that states how it was obtained (exactly
    on the dense road; on the iterative road estimated from ``realisations``
    conditioned realisations of ``seed``)."""
    where = _points(points)
    made = _conditioning(generator, where, method, measurement_variance, solver)
    scale = generator.variance
    if at is not None:
        targets = _points(at, "at")
        out = np.empty(targets.shape[0])
        try:
            with generator._lock:
                _core.conditioning_variance_at(made, targets, out, None)
        except ValueError as error:
            raise ValueError(f"at: {error}") from None
        return scale * out
    count = _count(realisations, "realisations", 2)
    dense = _core.conditioning_info(made)["solver"] == "dense"
    stream = None if dense else generator._stream(seed, 0, count)
    out = np.empty(generator.array_shape)
    reporter = _progress.Reporter(generator._progress, generator.noise_count * (0 if dense else count))
    try:
        with generator._lock:
            exact = _core.conditioning_variance_field(made, stream, count, out, reporter.callback())
    finally:
        reporter.close()
    out *= scale
    if exact:
        return KrigingVariance(out, "exact", 0, 0.0)
    return KrigingVariance(out, "estimated", count, float(np.sqrt(2.0 / count)))
