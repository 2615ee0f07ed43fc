"""White noise: gradual deformation of one noise into another."""
from __future__ import annotations

import math
from numbers import Real

import numpy as np

__all__ = ["deform"]


def deform(w1: np.ndarray, w2: np.ndarray, theta: float) -> np.ndarray:
    """Gradual deformation: ``cos(theta) * w1 + sin(theta) * w2``.

    For two independent standard white noises the result is again standard
    white noise, for every theta (cos^2 + sin^2 = 1): turning theta from 0 to
    pi/2 moves continuously from ``w1`` to ``w2``, and ``Generator.from_noise``
    turns each step into a field of the same covariance (the gradual
    deformation method of history matching). A theta or a noise value that
    is not finite raises ValueError: the result would not be noise.

    >>> import numpy as np, zorvel
    >>> w1, w2 = np.ones(3), np.full(3, 2.0)
    >>> zorvel.deform(w1, w2, 0.0).tolist()
    [1.0, 1.0, 1.0]
    """
    if isinstance(theta, bool) or not isinstance(theta, Real):
        raise TypeError(f"theta must be a number (radians), not {type(theta).__name__}")
    try:
        angle = float(theta)
    except OverflowError:
        angle = math.inf
    if not math.isfinite(angle):
        raise ValueError(f"theta must be finite (radians), got {theta}")
    a, b = np.asarray(w1, dtype=np.float64), np.asarray(w2, dtype=np.float64)
    if a.shape != b.shape:
        raise ValueError(f"w1 and w2 must have the same shape, got {a.shape} and {b.shape}")
    for name, noise in (("w1", a), ("w2", b)):
        finite = np.isfinite(noise)
        if not finite.all():
            position = int(np.flatnonzero(~finite.reshape(-1))[0])
            raise ValueError(f"{name}: the white noise at position {position} is {noise.reshape(-1)[position]}")
    return np.cos(angle) * a + np.sin(angle) * b
