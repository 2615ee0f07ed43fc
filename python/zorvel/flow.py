"""Flow and derivatives of a field: the first-order Darcy flow and spectral
derivative in physical units, and the documented flow and derivative routines.

Both treat the field as one period of a periodic medium; arrays are
(NZ, NY, NX) and velocities come stacked as (3, NZ, NY, NX), x first.

How the two families differ: ``darcy`` and ``derivative(convention=
"physical")`` use wave numbers 2 pi m / (N D) folded to -N/2 .. N/2 - 1, give
the zero mode nothing and scale velocities by the geometric mean of K: a
homogeneous field has no perturbation, and d/dx sin(2 pi x / L) is
(2 pi / L) cos(2 pi x / L). ``flow`` and ``derivative(convention=
"documented")`` keep the documented routines' results bit for bit (their
wave numbers in cycles per field extent, the velocity scaled by ``mean``, the
derivative in frequency indices); see the manual's page on Darcy flow
(docs/guide/flow.md). ``flow`` writes the flow's diagnostic files
("realization.test", "pression.test" in the working directory) only when asked; the documented derivative writes its
"*.eas" files into ZORVEL_DIAG_DIR and echoes its parameters on standard output.
"""
from __future__ import annotations

from dataclasses import dataclass
from typing import Iterable, Optional, Sequence, Union

import numpy as np

from . import _core
from .generator import _count, _triple, _real, check_grid, make_model
from .structures import StructureLike, as_structures

__all__ = ["DarcyFields", "FlowFields", "darcy", "flow", "derivative"]


@dataclass
class DarcyFields:
    """First-order steady Darcy flow: the head and its perturbation, and the
    velocities (3, NZ, NY, NX) and their perturbations."""
    head_perturbation: np.ndarray
    head: np.ndarray
    velocity_perturbation: np.ndarray
    velocity: np.ndarray


@dataclass
class FlowFields:
    """The documented flow: the pressure and its perturbation, and the
    velocities (3, NZ, NY, NX) and their perturbations."""
    pressure_perturbation: np.ndarray
    pressure: np.ndarray
    velocity_perturbation: np.ndarray
    velocity: np.ndarray


def _field(values, what: str) -> np.ndarray:
    array = np.asarray(values)
    if array.dtype.kind not in "fiu":
        raise TypeError(f"{what} must be an array of numbers, not of {array.dtype}")
    if array.ndim != 3:
        raise ValueError(f"{what} must have shape (NZ, NY, NX), got {array.shape}")
    array = np.ascontiguousarray(array, dtype=np.float64)
    if not np.isfinite(array).all():
        raise ValueError(f"{what} holds values that are not finite")
    return array


def _threads(threads) -> int:
    return 0 if threads is None else _count(threads, "threads", least=1)


def darcy(lnk: np.ndarray, spacing: Sequence[float], gradient: Sequence[float], *,
          threads: Optional[int] = None) -> DarcyFields:
    """First-order steady Darcy flow through the periodic medium K = exp(lnk)
    under the mean head gradient J = ``gradient``.

    With Y' = lnk - mean(lnk) and K_G = exp(mean(lnk))::

        p' = F^-1[-i (k.J)/|k|^2 Y'^],  p = -J.x + p',
        q' = F^-1[K_G (J - k (k.J)/|k|^2) Y'^],  q = K_G J + q'.
    """
    field = _field(lnk, "lnk")
    cells, sizes = check_grid(field.shape[::-1], spacing)
    mean_gradient = _triple(gradient, "gradient", _real)
    parts = _core.darcy(field, cells, sizes, mean_gradient, _threads(threads))
    return DarcyFields(parts[0], parts[1], np.stack(parts[2:5]), np.stack(parts[5:8]))


def flow(lnk: np.ndarray, spacing: Sequence[float], gradient: Sequence[float], *, mean: Optional[float] = None,
         extended: Optional[Sequence[int]] = None, diagnostics: bool = False) -> FlowFields:
    """The documented flow: ``FFTPressure2``, ``total_pressure`` and
    ``total_velocity`` (the steps of the pressure pipeline, without its field
    files), with their documented results.

    Parameters
    ----------
    lnk : (NZ, NY, NX) array, the log-permeability field
    spacing : (DX, DY, DZ)
    gradient : the macroscopic pressure gradient (Gx, Gy, Gz)
    mean : the field's mean as the documented routines read it (the mean
        the field was generated with); default: the mean of ``lnk``
    extended : the periodic grid (n0, n1, n2) the field sits in, in its
        corner, as the generator's ``extended``; default: the field's own grid
    diagnostics : also write the diagnostic files "realization.test" and
        "pression.test" into the working directory, as ``FFTPressure`` does
    """
    field = _field(lnk, "lnk")
    cells, sizes = check_grid(field.shape[::-1], spacing)
    pressure_gradient = _triple(gradient, "gradient", _real)
    mean_value = float(field.mean()) if mean is None else _real(mean, "mean")
    if extended is None:
        nodes = cells
    else:
        nodes = _triple(extended, "extended", lambda v, what: _count(v, what, least=1))
        if any(n < c for n, c in zip(nodes, cells)):
            raise ValueError(f"extended: the periodic grid {nodes} must hold the field's grid {cells}")
    if not isinstance(diagnostics, bool):
        raise TypeError("diagnostics must be True or False")
    parts = _core.documented_flow(field, cells, sizes, pressure_gradient, mean_value, nodes, 0, diagnostics)
    return FlowFields(parts[0], parts[4], np.stack(parts[1:4]), np.stack(parts[5:8]))


def derivative(field: np.ndarray, spacing: Sequence[float], direction: Sequence[float], *,
               convention: str = "physical",
               structures: Optional[Union[StructureLike, Iterable[StructureLike]]] = None,
               threads: Optional[int] = None) -> np.ndarray:
    """The derivative of a periodic field along ``direction`` (any length; its
    unit vector is used).

    convention="physical": F^-1[i (k.u) S^] with k in radians per unit length
    (the Nyquist mode of an even axis set to zero). convention="documented":
    the documented ``derivReal``, which needs the ``structures`` that size its
    extended grid and works in frequency indices.
    """
    values = _field(field, "field")
    cells, sizes = check_grid(values.shape[::-1], spacing)
    unit = _triple(direction, "direction", _real)
    if not np.isfinite(unit).all() or not any(unit):
        raise ValueError(f"direction must be a finite non-zero vector, got {direction!r}")
    if convention == "physical":
        if structures is not None:
            raise ValueError("structures: only convention='documented' reads structures")
        return _core.derivative(values, cells, sizes, unit, _threads(threads))
    if convention == "documented":
        if structures is None:
            raise ValueError("structures: the documented derivative sizes its grid from the structures; give them")
        chosen = as_structures(structures)
        make_model(chosen)  # the library's checks, with their messages
        return _core.documented_derivative(values, cells, sizes, unit, [s.as_tuple() for s in chosen])
    if not isinstance(convention, str):
        raise TypeError(f"convention must be 'physical' or 'documented', not {type(convention).__name__}")
    raise ValueError(f"convention: {convention!r} is not 'physical' or 'documented'")
