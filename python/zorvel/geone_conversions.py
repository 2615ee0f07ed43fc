"""Conversions from and to geone's covariance models (``geone.covModel``).

geone's ``CovModel3D`` is a sum of elementary models ``(type, {"w": weight,
"r": ranges, ...})`` turned as a whole by the angles ``alpha``, ``beta`` and
``gamma`` (azimuth, dip and plunge in degrees). Its rotation is the one of a
structure's ``angles`` (``zorvel.structures``): the columns of geone's matrix
``mrot`` are a structure's first, second and third principal axes, so the
angles carry over unchanged.

Its ranges ``r`` are practical ranges like a structure's ``lengths`` for most
models; where the two models write the same function with other constants,
the length is the range times a factor, chosen so that the two covariances
are the same function (up to rounding):

=========================  ==============  ====================================
geone                      Zorvel          length / range
=========================  ==============  ====================================
exponential                exponential     1
gaussian                   gaussian        1
spherical                  spherical       1
cubic                      cubic           1
exponential_generalized    stable          1 (``s`` is the exponent)
power                      power           1 (``s`` is the exponent, < 2)
sinus_cardinal             cardinal_sine   a / pi, a = 20.371 (single precision)
gamma                      gamma           delta' / delta, delta = 20^(1/s) - 1
                                           and delta' = delta in single precision
matern with nu = 1/2       exponential     3
nugget                     the nugget
=========================  ==============  ====================================

geone's ``power`` "covariance" w (1 - t^s) has the semivariogram w t^s of
Zorvel's power model; the other Matern models and the triangular model have
no counterpart and are refused, as are non-stationary parameters (arrays of
weights, ranges or angles).

``CovModel2D`` and ``CovModel1D`` are models of the plane z = 0 and of the x
axis: converted, they keep their covariance there exactly, and the lengths
along the axes they do not see are given by ``third_range`` (2-D; default: the
second range) or are the range itself (1-D, an isotropic structure).
"""
from __future__ import annotations

import math
from numbers import Real
from typing import Dict, List, Optional, Sequence, Tuple

import numpy as np

from .structures import Structure

__all__ = ["from_geone", "to_geone", "structure_from_geone", "angles_from_axes", "LENGTH_PER_RANGE"]

_CARDINAL_SINE_SCALE = float(np.float32(20.371))


def _gamma_factor(exponent: float) -> float:
    # geone's delta in double precision; the library rounds the same constant to single precision.
    delta = 20.0 ** (1.0 / exponent) - 1.0
    return float(np.float32(delta)) / delta


#: A structure's length per geone range, by geone's model type (a function of
#: the exponent ``s`` for the gamma model).
LENGTH_PER_RANGE = {
    "exponential": lambda exponent: 1.0,
    "gaussian": lambda exponent: 1.0,
    "spherical": lambda exponent: 1.0,
    "cubic": lambda exponent: 1.0,
    "exponential_generalized": lambda exponent: 1.0,
    "power": lambda exponent: 1.0,
    "sinus_cardinal": lambda exponent: _CARDINAL_SINE_SCALE / math.pi,
    "gamma": _gamma_factor,
}
_ZORVEL_MODEL = {"exponential": "exponential", "gaussian": "gaussian", "spherical": "spherical",
                 "cubic": "cubic", "exponential_generalized": "stable", "power": "power",
                 "sinus_cardinal": "cardinal_sine", "gamma": "gamma"}
_GEONE_TYPE = {zorvel: geone for geone, zorvel in _ZORVEL_MODEL.items()}
_PARAMETERS = {"nugget": {"w"}, "matern": {"w", "r", "nu"}}
_PARAMETERS.update({t: {"w", "r", "s"} if t in ("gamma", "power", "exponential_generalized") else {"w", "r"}
                    for t in _ZORVEL_MODEL})
_DIMENSIONS = {"CovModel1D": 1, "CovModel2D": 2, "CovModel3D": 3}


# --- angles

def angles_from_axes(first: Sequence[float], second: Sequence[float]) -> Tuple[float, float, float]:
    """(azimuth, dip, plunge) in degrees of the principal axes ``first`` and
    ``second`` (any length, orthogonal): the inverse of the angles' axes.

    >>> from zorvel.structures import axes_from_angles
    >>> first, second, _ = axes_from_angles(30.0, 20.0, 10.0)
    >>> [round(v, 9) for v in angles_from_axes(first, second)]
    [30.0, 20.0, 10.0]
    """
    e1 = np.asarray(first, dtype=np.float64) / np.linalg.norm(first)
    e2 = np.asarray(second, dtype=np.float64) / np.linalg.norm(second)
    e3 = np.cross(e1, e2)
    # second = (sin a cos b, cos a cos b, -sin b); first_z = cos b sin c, third_z = cos b cos c.
    dip = math.degrees(math.atan2(-e2[2], math.hypot(e2[0], e2[1])))
    if math.hypot(e2[0], e2[1]) > 1e-12:
        azimuth = math.degrees(math.atan2(e2[0], e2[1]))
        plunge = math.degrees(math.atan2(e1[2], e3[2]))
    else:
        # The second axis is vertical: only azimuth - plunge (or + plunge) is defined; the plunge is 0.
        azimuth, plunge = math.degrees(math.atan2(-e1[1], e1[0])), 0.0
    return azimuth + 0.0, dip + 0.0, plunge + 0.0


# --- geone to Zorvel

def _stationary(value, what: str) -> np.ndarray:
    array = np.asarray(value, dtype=np.float64)
    if not np.all(np.isfinite(array)):
        raise ValueError(f"from_geone: {what} must be finite, got {value!r}")
    return array


def _scalar(value, what: str) -> float:
    array = _stationary(value, what)
    if array.size != 1:
        raise ValueError(f"from_geone: {what} is non-stationary (an array of {array.size} values); only "
                         "stationary models (one value each) convert")
    return float(array.reshape(()))


def _ranges(value, dim: int, what: str) -> Tuple[float, ...]:
    array = _stationary(value, what).reshape(-1)
    if array.size == 1:
        return (float(array[0]),) * dim
    if array.size != dim:
        raise ValueError(f"from_geone: {what} holds {array.size} values: a {dim}-D model has one range per axis "
                         "(non-stationary ranges do not convert)")
    return tuple(float(v) for v in array)


def _element_structure(index: int, kind: str, parameters: Dict[str, object], dim: int,
                       angles: Optional[Tuple[float, float, float]], third_range: Optional[float]
                       ) -> Optional[Structure]:
    name = f"element {index} ({kind!r})"
    if kind not in _PARAMETERS:
        hint = " (valid in 1-D only)" if kind == "triangular" else ""
        raise ValueError(f"from_geone: {name} has no Zorvel counterpart{hint}; the types that convert are "
                         f"{', '.join(sorted(_PARAMETERS))} (matern with nu = 0.5 only)")
    unknown = set(parameters) - _PARAMETERS[kind]
    if unknown:
        raise ValueError(f"from_geone: {name} has the parameters {sorted(unknown)}, which Zorvel's model lacks")
    if "w" not in parameters:
        raise ValueError(f"from_geone: {name} has no weight 'w'")
    weight = _scalar(parameters["w"], f"{name}: w")
    if kind == "nugget":
        return None
    if "r" not in parameters:
        raise ValueError(f"from_geone: {name} has no range 'r'")
    ranges = _ranges(parameters["r"], dim, f"{name}: r")
    exponent = None
    if kind == "matern":
        nu = _scalar(parameters["nu"], f"{name}: nu") if "nu" in parameters else 0.5
        if nu != 0.5:
            raise ValueError(f"from_geone: {name} has nu = {nu}; only nu = 0.5 (the exponential model of "
                             "range 3 r) has a Zorvel counterpart")
        zorvel_model, factor = "exponential", 3.0
    else:
        if "s" in _PARAMETERS[kind]:
            if "s" not in parameters:
                raise ValueError(f"from_geone: {name} has no exponent 's'")
            exponent = _scalar(parameters["s"], f"{name}: s")
        zorvel_model, factor = _ZORVEL_MODEL[kind], LENGTH_PER_RANGE[kind](exponent)
    if dim == 1:
        lengths = ranges * 3
    elif dim == 2:
        lengths = ranges + (ranges[1] if third_range is None else third_range,)
    else:
        lengths = ranges
    lengths = tuple(r * factor for r in lengths)
    isotropic = lengths[0] == lengths[1] == lengths[2]
    try:
        return Structure(zorvel_model, lengths, weight, exponent=exponent,
                         angles=None if isotropic or angles is None else angles)
    except ValueError as error:
        raise ValueError(f"from_geone: {name}: {error}") from None


def _geone_angles(model, dim: int) -> Optional[Tuple[float, float, float]]:
    if dim == 1:
        return None
    if dim == 2:
        angles = (_scalar(getattr(model, "alpha", 0.0), "alpha"), 0.0, 0.0)
    else:
        angles = tuple(_scalar(getattr(model, key, 0.0), key) for key in ("alpha", "beta", "gamma"))
    return None if angles == (0.0, 0.0, 0.0) else angles  # type: ignore[return-value]


def from_geone(model, third_range: Optional[float] = None):
    """A ``zorvel.Model`` from geone's ``CovModel3D`` (or ``CovModel2D``,
    ``CovModel1D``), reading its attributes only: geone is not imported.

    The elements become structures (their weights, lengths from the ranges as
    the module's table says, exponents), the nugget elements the nugget, and
    the model's angles the structures' ``angles``. ``third_range`` is, for a
    ``CovModel2D``, the range along z (default: the second range); the model's
    covariance in the plane z = 0 does not depend on it.

    >>> class CovModel3D:   # the attributes geone's model has
    ...     elem = [("gaussian", {"w": 2.0, "r": [30.0, 10.0, 5.0]}), ("nugget", {"w": 0.1})]
    ...     alpha, beta, gamma = 30.0, 0.0, 0.0
    >>> m = from_geone(CovModel3D())
    >>> m.structures[0].lengths, m.structures[0].angles, m.nugget
    ((30.0, 10.0, 5.0), (30.0, 0.0, 0.0), 0.1)
    """
    from .models import Model
    name = type(model).__name__
    if name not in _DIMENSIONS:
        raise TypeError(f"from_geone: {name} is not one of geone's CovModel1D, CovModel2D or CovModel3D")
    dim = _DIMENSIONS[name]
    if third_range is not None:
        if dim != 2:
            raise ValueError(f"from_geone: third_range is for a CovModel2D, not a {name}")
        if isinstance(third_range, bool) or not isinstance(third_range, Real) or not third_range > 0:
            raise ValueError(f"from_geone: third_range must be a positive number, got {third_range!r}")
        third_range = float(third_range)
    angles = _geone_angles(model, dim)
    elements = list(getattr(model, "elem", ()))
    structures: List[Structure] = []
    nugget = 0.0
    for index, element in enumerate(elements):
        try:
            kind, parameters = element
        except (TypeError, ValueError):
            raise ValueError(f"from_geone: element {index} is not a pair (type, parameters)") from None
        structure = _element_structure(index, kind, dict(parameters), dim, angles, third_range)
        if structure is None:
            nugget += _scalar(parameters["w"], f"element {index} ('nugget'): w")
        else:
            structures.append(structure)
    try:
        return Model(structures, nugget=nugget)
    except ValueError as error:
        raise ValueError(f"from_geone: {name} {getattr(model, 'name', '')!r}: {error}") from None


def structure_from_geone(model, third_range: Optional[float] = None) -> Structure:
    """The single structure of a geone model of one element (no nugget)."""
    made = from_geone(model, third_range=third_range)
    if made.nugget > 0 or len(made.structures) != 1:
        raise ValueError("from_geone: the model has a nugget or several elements; zorvel.Model.from_geone keeps them")
    return made.structures[0]


# --- Zorvel to geone

def _unit_axes(structure: Structure) -> np.ndarray:
    rows = np.array(structure.axes, dtype=np.float64)
    return rows / np.linalg.norm(rows, axis=1)[:, np.newaxis]


def _same_axes(a: np.ndarray, b: np.ndarray) -> bool:
    # An axis and its opposite carry the same length: the covariance is the same.
    return all(abs(abs(float(a[i] @ b[i])) - 1.0) <= 1e-12 for i in range(3))


def _common_angles(structures: Sequence[Structure]) -> Tuple[float, float, float]:
    """The angles of all the anisotropic structures (geone turns its elements as one)."""
    reference: Optional[Tuple[int, Structure]] = None
    for index, structure in enumerate(structures):
        if structure.lengths[0] == structure.lengths[1] == structure.lengths[2]:
            continue   # an isotropic structure takes any angles
        if reference is None:
            reference = (index, structure)
        elif not _same_axes(_unit_axes(reference[1]), _unit_axes(structure)):
            raise ValueError(f"to_geone: structures {reference[0]} and {index} have different principal axes; geone's "
                             "CovModel3D turns all its elements by one set of angles (alpha, beta, gamma)")
    if reference is None:
        return (0.0, 0.0, 0.0)
    structure = reference[1]
    if structure.angles is not None:
        return structure.angles
    first, second, _ = structure.axes
    return angles_from_axes(first, second)


def _range_for(length: float, factor: float) -> float:
    """The range whose length is ``length``, chosen among the neighbours of
    length / factor so that the conversion back gives ``length`` itself."""
    estimate = length / factor
    for candidate in (estimate, np.nextafter(estimate, np.inf), np.nextafter(estimate, -np.inf)):
        if float(candidate) * factor == length:
            return float(candidate)
    return estimate


def geone_elements(model) -> List[Tuple[str, Dict[str, object]]]:
    """The elementary models ``(type, parameters)`` of a ``zorvel.Model`` in
    the principal axes (the angles apart)."""
    elements: List[Tuple[str, Dict[str, object]]] = []
    for structure in model.structures:
        if structure.model == "nugget":
            continue
        if structure.model not in _GEONE_TYPE:
            raise ValueError(f"to_geone: the {structure.model} model has no geone counterpart; the models that "
                             f"convert are {', '.join(_GEONE_TYPE)}")
        kind = _GEONE_TYPE[structure.model]
        factor = LENGTH_PER_RANGE[kind](structure.exponent)
        parameters: Dict[str, object] = {"w": structure.weight,
                                         "r": [_range_for(length, factor) for length in structure.lengths]}
        if structure.exponent is not None:
            parameters["s"] = structure.exponent
        elements.append((kind, parameters))
    if model.nugget > 0:
        elements.append(("nugget", {"w": model.nugget}))
    return elements


def to_geone(model, name: Optional[str] = None):
    """geone's ``CovModel3D`` of a ``zorvel.Model`` or a Structure (imports
    geone). All the anisotropic structures must share their principal axes:
    geone turns its elements as one.
    """
    from geone.covModel import CovModel3D
    from .models import Model
    if isinstance(model, Structure):
        model = Model([model])
    alpha, beta, gamma = _common_angles([s for s in model.structures if s.model != "nugget"])
    return CovModel3D(elem=geone_elements(model), alpha=alpha, beta=beta, gamma=gamma, name=name)

