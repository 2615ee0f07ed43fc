"""A realisation as a function of position: the spectral stream's filtered
spectrum summed at arbitrary points by a type-2 non-uniform FFT (FINUFFT).

Mode m of the extended grid (n nodes, spacing D) has wave number
k_d = 2 pi m_d / (n_d D_d), and cell a is centred at x_d = (a_d + 1/2) D_d,
so with t_d = x_d / D_d - 1/2 the field is

    f(x) = sum over m_d in -n_d/2 .. n_d/2 of w(m) X(m mod n) exp(2 pi i m.t / n),

the band-limited trigonometric interpolant of the grid: w(m) halves the term
once for every even axis on which m_d = +-n_d/2 (a Nyquist mode shared
between its two images, so that it contributes Re X cos(pi t_d) and f stays
real). At cell centres t is an integer vector and f is the grid's field.

With real spectra the sum is taken over the half spectrum along x: mode u
counts twice for 0 < u < n_0/2 (its conjugate image), once for u = 0 and the
Nyquist u = n_0/2, and f is the real part (see ``_symmetric``).
"""
from __future__ import annotations

import math

import numpy as np

from . import _core
from .conditioning import _points

__all__ = ["check_inside", "realisation_at", "standard_at", "evaluate", "spectrum", "covariance_spectrum",
           "finufft_module"]

# FINUFFT's requested relative accuracy: values at the cell centres within
# about 1e-12 of the field's scale, far inside the 1e-9 promised.
_TOLERANCE = 1e-13


def finufft_module():
    try:
        import finufft
    except ImportError:
        raise ImportError("sampling a realisation at points needs the finufft package: pip install finufft "
                          "(or zorvel[points])") from None
    return finufft


def domain(generator) -> np.ndarray:
    """The field's extent along x, y, z: N_d D_d."""
    return np.array(generator.shape, float) * np.array(generator.spacing, float)


def check_inside(generator, points, what: str = "points") -> np.ndarray:
    """Points as a (count, 3) float64 array inside [0, N_d D_d) on every
    axis; the first one outside (or not finite) is named."""
    array = _points(points, what, per="point")
    extent = domain(generator)
    bad = ~(np.isfinite(array).all(axis=1) & (array >= 0.0).all(axis=1) & (array < extent).all(axis=1))
    if bad.any():
        first = int(np.flatnonzero(bad)[0])
        box = " x ".join(f"[0, {e:g})" for e in extent)
        raise ValueError(f"{what}: point {first}, {tuple(float(v) for v in array[first])}, lies outside the "
                         f"field's domain {box}")
    return array


def _check_spectral(generator) -> None:
    if generator.noise_kind != "spectral":
        raise ValueError(f"sampling at points needs the realisation's spectrum, which only the spectral stream "
                         f"has (this generator draws noise={generator.noise_kind!r}): make the generator with "
                         f"noise=\"spectral\" (exact padding)")
    if generator.embedding["method"] == "intrinsic":
        raise ValueError("sampling at points: the intrinsic embedding (the power model) adds a random plane "
                         "that is no part of the spectrum; points are not available for it")


def _half_shape(generator):
    n0, n1, n2 = generator.extended
    return (n2, n1, n0 // 2 + 1)


def spectrum(generator, seed, index) -> np.ndarray:
    """Realisation ``index`` of ``seed`` as its filtered half spectrum X,
    complex (n2, n1, n0 // 2 + 1): ``irfftn(X, norm="forward")`` is the
    standard field on the extended grid."""
    _check_spectral(generator)
    stream = generator._stream(seed, index)
    half = np.empty(_half_shape(generator), np.complex128)
    with generator._lock:
        _core.plan_spectrum(generator._plan, stream, half.view(np.float64).reshape(-1))
    return half


def _extended_noise(generator, seed: int) -> np.ndarray:
    """The white noise of realisation 0 of ``seed`` on the extended grid,
    (n2, n1, n0): the field's cells first in the noise's order, then the rest."""
    n0, n1, n2 = generator.extended
    nx, ny, nz = generator.shape
    values = generator.noise(seed)
    grid = np.empty((n2, n1, n0))
    inside = np.zeros(grid.shape, bool)
    inside[:nz, :ny, :nx] = True
    grid[inside] = values[:nx * ny * nz]
    grid[~inside] = values[nx * ny * nz:n0 * n1 * n2]
    return grid


def covariance_spectrum(generator) -> np.ndarray:
    """The plan's covariance spectrum P, real (n2, n1, n0 // 2 + 1): the
    standard field's covariance is C(h) = sum over the full spectrum of
    P(m) exp(i k.h), ``irfftn(P, norm="forward")`` on the grid's lags.

    The spectral stream draws X = F W, W the transform of the white noise
    that ``noise`` returns and F the plan's real filter; so F^2 = |X|^2 / |W|^2
    mode by mode, and P = F^2 / N (N nodes). Kept on the generator."""
    cached = getattr(generator, "_covariance_spectrum", None)
    if cached is not None:
        return cached
    _check_spectral(generator)
    drawn = spectrum(generator, 0, 0)
    white = np.fft.rfftn(_extended_noise(generator, 0), axes=(0, 1, 2), norm="forward")
    power = (np.abs(drawn) / np.abs(white)) ** 2 / math.prod(generator.extended)
    generator._covariance_spectrum = power
    return power


def _symmetric(half: np.ndarray, extended) -> np.ndarray:
    """The modes finufft sums, (M2, M1, h): along y and z every signed mode
    of -n/2 .. n/2 (n + 1 of them on an even axis, the Nyquist one halved on
    both sides), centred; along x the half spectrum, counted twice where its
    conjugate image is left out. One gather, then scaled in place."""
    n0, n1, n2 = extended
    # Signed modes -(n // 2) .. n // 2 are the stored n - n // 2 .. n - 1, then
    # 0 .. n // 2: n + 1 of them on an even axis, n on an odd one. Block copies.
    out = np.empty((n2 // 2 * 2 + 1, n1 // 2 * 2 + 1, half.shape[2]), np.complex128)
    for low, high in ((slice(0, n2 // 2), slice(n2 - n2 // 2, n2)),
                      (slice(n2 // 2, None), slice(0, n2 // 2 + 1))):
        for left, right in ((slice(0, n1 // 2), slice(n1 - n1 // 2, n1)),
                            (slice(n1 // 2, None), slice(0, n1 // 2 + 1))):
            out[low, left] = half[high, right]
    for axis, n in ((0, n2), (1, n1)):
        if n % 2 == 0:
            for end in (0, -1):
                edge = [slice(None)] * 3
                edge[axis] = end
                out[tuple(edge)] *= 0.5
    last = half.shape[2] - 1 if n0 % 2 == 0 else half.shape[2]
    out[:, :, 1:last] *= 2.0
    return out


def evaluate(half: np.ndarray, generator, points: np.ndarray) -> np.ndarray:
    """The band-limited function of half spectrum ``half`` at the points
    (checked, physical coordinates): f(x) of the module's note."""
    finufft = finufft_module()
    n0, n1, n2 = generator.extended
    modes = _symmetric(half, (n0, n1, n2))
    spacing = np.array(generator.spacing, float)
    theta = 2.0 * np.pi * (points / spacing - 0.5) / np.array([n0, n1, n2], float)
    # finufft's modes along x run from -(h // 2): shift the half spectrum's
    # mode u down by h // 2 and put the phase back after.
    shift = modes.shape[2] // 2
    x, y, z = (np.ascontiguousarray(theta[:, d]) for d in range(3))
    summed = finufft.nufft3d2(z, y, x, np.ascontiguousarray(modes), isign=1, eps=_TOLERANCE,
                              nthreads=generator.threads)
    return np.ascontiguousarray((summed * np.exp(1j * shift * x)).real)


def standard_at(generator, points: np.ndarray, seed, index) -> np.ndarray:
    """The standard (zero mean, unit sill) realisation at checked points."""
    return evaluate(spectrum(generator, seed, index), generator, points)


def finish(generator, values: np.ndarray) -> np.ndarray:
    """From the standard field to the generator's mean, variance and kind, in place."""
    if generator.kind == "normal" and generator.mean == 0.0 and generator.variance == 1.0:
        return values
    _core.field_transform(values, generator.mean, generator.variance, _kind_number(generator), generator.threads)
    if not np.isfinite(values).all():
        raise ValueError("the field's values at the points are not all finite (the kind's transform overflowed)")
    return values


def _kind_number(generator) -> int:
    from .generator import KINDS
    return KINDS[generator.kind]


def realisation_at(generator, points, seed, index, what: str = "points") -> np.ndarray:
    finufft_module()
    where = check_inside(generator, points, what)
    return finish(generator, standard_at(generator, where, seed, index))
