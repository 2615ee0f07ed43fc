"""Conditioning on measured values: realisations that honour data, and the
kriged field, for ``Generator.conditioned`` and ``Generator.kriged``.

Points are in the grid's units, measured from the corner of cell (0, 0, 0):
cell (i, j, k) covers [i DX, (i+1) DX) x [j DY, (j+1) DY) x [k DZ, (k+1) DZ),
and a datum goes to the cell that holds it (the cell whose centre is nearest).
Values are in the units of the normal field (ln K for "lognormal", log10 K for
"log10normal"). The data-to-data covariance of a set of points is factored
once and kept for the next call with the same points: each further
realisation costs its draw, one solve and one convolution.
"""
from __future__ import annotations

import warnings

import numpy as np

from . import _core, _progress

__all__ = ["conditioned", "kriged"]


def _points(points) -> np.ndarray:
    array = np.asarray(points)
    if array.dtype.kind not in "fiu":
        raise TypeError(f"points must be an array of numbers, not of {array.dtype}")
    if array.ndim == 1 and array.size == 3:
        array = array.reshape(1, 3)
    if array.ndim != 2 or array.shape[1] != 3:
        raise ValueError(f"points must have shape (count, 3): x, y, z per datum; got shape {array.shape}")
    return np.ascontiguousarray(array, dtype=np.float64)


def _standard_values(generator, values, count: int) -> np.ndarray:
    array = np.asarray(values)
    if array.dtype.kind not in "fiu":
        raise TypeError(f"values must be an array of numbers, not of {array.dtype}")
    array = np.ascontiguousarray(array, dtype=np.float64).reshape(-1)
    if array.size != count:
        raise ValueError(f"values holds {array.size} values for {count} points")
    if not generator.variance > 0.0:
        raise ValueError("conditioning needs a field of variance above 0")
    return (array - generator.mean) / np.sqrt(generator.variance)


def _conditioning(generator, points: np.ndarray):
    """The conditioning of these points, made once per set of points."""
    key = points.tobytes()
    cached = getattr(generator, "_conditioning_cache", None)
    if cached is not None and cached[0] == key:
        return cached[1]
    reporter = _progress.Reporter(generator._progress, generator.noise_count)
    try:
        with generator._lock:
            made = _core.conditioning_create(generator._plan, points, reporter.callback())
    except ValueError as error:
        raise ValueError(f"points: {error}") from None
    finally:
        reporter.close()
    merged = _core.conditioning_info(made)["merged"]
    if merged:
        warnings.warn(f"{merged} data share a cell with an earlier datum; each cell takes their mean",
                      stacklevel=4)
    generator._conditioning_cache = (key, made)
    return made


def kriged(generator, points, values) -> np.ndarray:
    """The simple kriging of the values with the generator's own covariance
    and mean: the mean of the conditioned realisations, in the normal field's
    units (for the lognormal kinds, ln K or log10 K: its exponential is the
    conditional median of K, not its mean). Shape (NZ, NY, NX)."""
    where = _points(points)
    standard = _standard_values(generator, values, where.shape[0])
    made = _conditioning(generator, where)
    out = np.empty(generator.array_shape)
    try:
        with generator._lock:
            _core.conditioning_krige(made, standard, out, None)
    except ValueError as error:
        raise ValueError(f"values: {error}") from None
    return generator.mean + np.sqrt(generator.variance) * out


def conditioned(generator, points, values, seed: int, index: int = 0) -> np.ndarray:
    """Realisation ``index`` of ``seed`` conditioned on the values at the
    points: the same field as ``field(seed, index=index)`` plus the kriging of
    its residual at the data, which it honours to rounding; then the kind's
    transform. Shape (NZ, NY, NX)."""
    where = _points(points)
    standard = _standard_values(generator, values, where.shape[0])
    made = _conditioning(generator, where)
    stream = generator._stream(seed, index)
    out = np.empty(generator.array_shape)
    reporter = _progress.Reporter(generator._progress, generator.noise_count)
    try:
        generator._draw(stream, out, reporter)
        with generator._lock:
            _core.conditioning_apply(made, standard, out, reporter.callback())
    except ValueError as error:
        raise ValueError(f"values: {error}") from None
    finally:
        reporter.close()
    generator._finish(out)
    return out
