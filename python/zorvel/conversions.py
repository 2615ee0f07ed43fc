"""The conventions a user coming from GSTools or geone translates, in one place.

* Lengths. A structure's ``lengths`` are practical lengths: the correlation
  has fallen to about 0.05 there (exp(-3) for the exponential). A GSTools
  model's correlation is rho(r · rescale / len_scale) with its own rho
  (exp(-h) for the exponential), so a GSTools model with
  ``rescale=RESCALE[model]`` and ``len_scale=L`` is the structure of length L.
  geone's ``CovModel3D`` uses practical ranges too (``r``), as here, but for
  its cardinal sine and gamma models (``zorvel.geone_conversions``).
* Angles. Structures take (azimuth, dip, plunge) in degrees, clockwise seen
  from above (geone's convention); GSTools takes Tait-Bryan angles in
  radians, counter-clockwise: its main axis is x turned by angles[0] about z,
  then by -angles[1] in the x-z plane, then by angles[2] in the y-z plane.
  The conversions below go through the principal axes, so any orientation
  converts exactly.
* Points. Zorvel takes one row per datum, shape (count, 3); GSTools takes
  (3, count). An array of shape (3, n) with n != 3 is refused with a hint.
* Arrays. Fields come back as (NZ, NY, NX), x fastest; GSTools' structured
  fields are indexed [x, y, z]: ``gstools_field = zorvel_field.T``.
* Data units. Conditioning values are in the normal field's units (ln K for
  "lognormal", log10 K for "log10normal") unless ``values_in`` names others.
"""
from __future__ import annotations

import math
from typing import Optional, Sequence, Tuple

import numpy as np

from .structures import Structure

__all__ = ["RESCALE", "points_array", "normal_values", "structure_from_gstools", "structure_to_gstools",
           "from_gstools", "to_gstools", "gstools_angles", "axes_from_gstools_angles"]

# The cardinal sine model is sin(x)/x at x = 20.371 h (20.371 rounded to single precision).
_CARDINAL_SINE_SCALE = float(np.float32(20.371))

#: GSTools' ``rescale`` that makes its ``len_scale`` the practical length of
#: the same Zorvel model (a function of the exponent for the stable model).
RESCALE = {
    "exponential": lambda exponent: 3.0,
    "gaussian": lambda exponent: math.sqrt(3.0),
    "spherical": lambda exponent: 1.0,
    "cubic": lambda exponent: 1.0,
    "stable": lambda exponent: 3.0 ** (1.0 / exponent),
    "cardinal_sine": lambda exponent: _CARDINAL_SINE_SCALE,
}
# GSTools' class for each model (the cardinal sine is its JBessel model with nu = 1/2).
_GSTOOLS_CLASSES = {"exponential": "Exponential", "gaussian": "Gaussian", "spherical": "Spherical",
                    "cubic": "Cubic", "stable": "Stable", "cardinal_sine": "JBessel"}
_FROM_GSTOOLS = {name: model for model, name in _GSTOOLS_CLASSES.items()}


# --- points and data

def points_array(points, what: str = "points", allow_plane: bool = False) -> np.ndarray:
    """Points as a float64 array (count, 3), one row per datum; (count, 2)
    becomes z = 0 when ``allow_plane``. GSTools' (3, count) layout is refused
    with a hint rather than read wrongly."""
    array = np.asarray(points)
    if array.dtype.kind not in "fiu":
        raise TypeError(f"{what} must be an array of numbers, not of {array.dtype}")
    if array.ndim == 1 and array.size == 3:
        array = array.reshape(1, 3)
    columns = (2, 3) if allow_plane else (3,)
    if array.ndim == 2 and array.shape[0] in columns and array.shape[1] not in columns:
        raise ValueError(f"{what} has shape {array.shape}: one row per datum, (count, {array.shape[0]}), is "
                         f"expected; this looks like GSTools' ({array.shape[0]}, count) layout: pass {what}.T")
    if array.ndim != 2 or array.shape[1] not in columns:
        raise ValueError(f"{what} must have shape (count, 3): x, y, z per datum; got shape {array.shape}")
    array = np.asarray(array, dtype=np.float64)
    if array.shape[1] == 2:
        array = np.column_stack([array, np.zeros(array.shape[0])])
    if not np.all(np.isfinite(array)):
        raise ValueError(f"{what}: every coordinate must be finite")
    return np.ascontiguousarray(array)


def numbers_per_point(values, count: int, what: str) -> np.ndarray:
    """One number per point as a contiguous float64 array of `count` values;
    TypeError or ValueError naming `what` otherwise."""
    array = np.asarray(values)
    if array.dtype.kind not in "fiu":
        raise TypeError(f"{what} must be an array of numbers, not of {array.dtype}")
    array = np.ascontiguousarray(array, dtype=np.float64).reshape(-1)
    if array.size != count:
        raise ValueError(f"{what} holds {array.size} values for {count} points")
    return array


_UNITS = {"normal": ("normal",), "lognormal": ("ln", "k", "log10"), "log10normal": ("log10", "k", "ln")}


def normal_values(values, kind: str, values_in: Optional[str]) -> np.ndarray:
    """Conditioning values in the normal field's units from those named by
    ``values_in``: None (already in them), "ln" (ln K), "log10" (log10 K) or
    "K" (the field's own values, positive) for the lognormal kinds.

    >>> normal_values([1.0, 100.0], "log10normal", "K").tolist()
    [0.0, 2.0]
    """
    array = np.asarray(values)
    if values_in is None:
        return array
    if not isinstance(values_in, str):
        raise TypeError(f"values_in must be None, 'ln', 'log10' or 'K', not {type(values_in).__name__}")
    unit = values_in.strip().lower()
    if unit not in _UNITS[kind]:
        if kind == "normal":
            raise ValueError(f"values_in: {values_in!r} names units of a lognormal field; this one is normal")
        raise ValueError(f"values_in: {values_in!r} is not 'ln', 'log10' or 'K'")
    if array.dtype.kind not in "fiu":
        raise TypeError(f"values must be an array of numbers, not of {array.dtype}")
    data = np.asarray(array, dtype=np.float64)
    if unit == "k":
        if not np.all(data > 0):
            raise ValueError("values: values in K must all be positive (their logarithm is conditioned on)")
        return np.log(data) if kind == "lognormal" else np.log10(data)
    if kind == "lognormal" and unit == "log10":
        return data * math.log(10.0)
    if kind == "log10normal" and unit == "ln":
        return data / math.log(10.0)
    return data


# --- GSTools' rotations

def _givens(i: int, j: int, angle: float) -> np.ndarray:
    result = np.eye(3)
    c, s = math.cos(angle), math.sin(angle)
    result[i, i], result[j, j], result[i, j], result[j, i] = c, c, -s, s
    return result


def axes_from_gstools_angles(angles: Sequence[float]) -> np.ndarray:
    """GSTools' main axes (rows) for its 3-D angles in radians."""
    a = list(angles) + [0.0] * (3 - len(angles))
    rotation = _givens(1, 2, a[2]) @ _givens(0, 2, -a[1]) @ _givens(0, 1, a[0])
    return rotation.T


def gstools_angles(axes: Sequence[Sequence[float]]) -> Tuple[float, float, float]:
    """GSTools' 3-D angles in radians for principal axes (rows, right-handed)."""
    rows = np.array(axes, dtype=np.float64)
    rows /= np.linalg.norm(rows, axis=1)[:, np.newaxis]
    rotation = rows.T
    third = math.atan2(-rotation[1, 2], rotation[2, 2])
    rest = _givens(1, 2, -third) @ rotation
    second = math.atan2(rest[0, 2], rest[2, 2])
    first = math.atan2(rest[1, 0], rest[1, 1])
    return first, second, third


# --- GSTools' models

def _gstools_exponent(model, zorvel_name: str) -> Optional[float]:
    if zorvel_name == "stable":
        return float(model.alpha)
    if zorvel_name == "cardinal_sine" and not math.isclose(float(model.nu), 0.5):
        raise ValueError(f"from_gstools: JBessel with nu = {model.nu} has no Zorvel equivalent "
                         "(nu = 1/2 is the cardinal sine)")
    return None


def _gstools_structure(model) -> Structure:
    name = type(model).__name__
    if getattr(model, "latlon", False) or getattr(model, "temporal", False):
        raise ValueError(f"from_gstools: {name} is a lat-lon or spatio-temporal model; only spatial ones convert")
    if name not in _FROM_GSTOOLS:
        raise ValueError(f"from_gstools: GSTools' {name} model has no Zorvel equivalent; the models that convert "
                         f"are {', '.join(_FROM_GSTOOLS)}")
    zorvel_name = _FROM_GSTOOLS[name]
    exponent = _gstools_exponent(model, zorvel_name)
    factor = RESCALE[zorvel_name](exponent) / float(model.rescale)
    dim = int(model.dim)
    scales = [float(v) for v in np.atleast_1d(model.len_scale_vec)]
    scales += [scales[-1]] * (3 - len(scales))    # a 2-D model: the third length is the second's
    rows = axes_from_gstools_angles([float(v) for v in np.atleast_1d(model.angles)][:3] if dim > 1 else [])
    return Structure(zorvel_name, tuple(s * factor for s in scales), float(model.var), exponent=exponent,
                     axes=(tuple(rows[0]), tuple(rows[1])))


def from_gstools(model):
    """A ``zorvel.Model`` from a GSTools covariance model (or ``SumModel``),
    reading its attributes only: GSTools is not imported."""
    from .models import Model
    parts = list(model.models) if hasattr(model, "models") else [model]
    structures = [_gstools_structure(part) for part in parts if type(part).__name__ != "Nugget"]
    nugget = float(getattr(model, "nugget", 0.0))
    nugget += sum(float(part.var) for part in parts if type(part).__name__ == "Nugget")
    if hasattr(model, "models"):
        nugget += sum(float(getattr(part, "nugget", 0.0)) for part in parts)
    return Model(structures, nugget=nugget)


def structure_from_gstools(model) -> Structure:
    made = from_gstools(model)
    if made.nugget > 0 or len(made.structures) != 1:
        raise ValueError("from_gstools: the model has a nugget or several structures; "
                         "zorvel.Model.from_gstools keeps them")
    return made.structures[0]


def structure_to_gstools(structure: Structure, dim: int = 3, nugget: float = 0.0):
    """The GSTools model of a structure (imports gstools)."""
    import gstools
    if structure.model not in _GSTOOLS_CLASSES:
        raise ValueError(f"to_gstools: the {structure.model} model has no GSTools equivalent; the models that "
                         f"convert are {', '.join(_GSTOOLS_CLASSES)}")
    if dim != 3:
        raise ValueError("to_gstools: only 3-D models are made (dim=3)")
    exponent = structure.exponent
    lengths = structure.lengths
    extra = {"alpha": exponent} if structure.model == "stable" else {}
    if structure.model == "cardinal_sine":
        extra = {"nu": 0.5}
    cls = getattr(gstools, _GSTOOLS_CLASSES[structure.model])
    return cls(dim=3, var=structure.weight, len_scale=lengths[0], anis=[lengths[1] / lengths[0], lengths[2] / lengths[0]],
               angles=list(gstools_angles(structure.axes)), rescale=RESCALE[structure.model](exponent),
               nugget=nugget, **extra)


def to_gstools(model):
    """The GSTools model of a ``zorvel.Model`` (a ``SumModel`` for several
    structures; imports gstools)."""
    import gstools
    structures = [s for s in model.structures if s.model != "nugget"]
    if len(structures) == 1:
        return structure_to_gstools(structures[0], nugget=model.nugget)
    parts = [structure_to_gstools(s) for s in structures]
    return gstools.SumModel(*parts, nugget=model.nugget)
