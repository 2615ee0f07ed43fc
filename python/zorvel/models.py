"""Covariance models as objects: the values of one structure or of a nested
model (structures and a nugget) at lags, by the library's own formulas.

Lags are given either as distances along a direction — ``"x"``, ``"y"``,
``"z"``, a principal axis ``"first"``, ``"second"`` or ``"third"`` of a
structure, or a vector — or, with ``direction=None``, as lag vectors: an
array whose last axis holds (dx, dy, dz). Distances and lag vectors are in the
units of the lengths.

Conventions (see the model formulas in the documentation): a structure of
weight w has the covariance w·rho(h) and the semivariogram w·(1 - rho(h)),
where h is the lag's anisotropic distance in lengths along the principal axes
and rho is the model's correlation (rho = 1 at h = 0). The power model has no
sill: its semivariogram is w·h^exponent and it has no covariance.
"""
from __future__ import annotations

from numbers import Real
from typing import Iterable, Iterator, Optional, Sequence, Tuple, Union

import numpy as np

from . import _core
from .structures import Structure, StructureLike, as_structures

__all__ = ["Model", "lag_vectors", "structure_values"]

_GRID_AXES = {"x": (1.0, 0.0, 0.0), "y": (0.0, 1.0, 0.0), "z": (0.0, 0.0, 1.0)}
_PRINCIPAL = {"first": 0, "second": 1, "third": 2}
Direction = Union[None, str, Sequence[float]]


def _unit(vector: Sequence[float], what: str) -> np.ndarray:
    array = np.asarray(vector, dtype=np.float64)
    if array.shape != (3,):
        raise ValueError(f"{what} must be three numbers, got {vector!r}")
    norm = float(np.sqrt(array @ array))
    if not (norm > 0 and np.isfinite(norm)):
        raise ValueError(f"{what}: the vector {vector!r} has no usable length")
    return array / norm


def direction_vector(direction: Direction, structure: Optional[Structure] = None) -> np.ndarray:
    """The unit vector of a direction given by name or as a vector."""
    if isinstance(direction, str):
        key = direction.strip().lower()
        if key in _GRID_AXES:
            return np.array(_GRID_AXES[key])
        if key in _PRINCIPAL:
            if structure is None:
                raise ValueError(f"direction: {direction!r} names a principal axis, which a nested model does not "
                                 "have; give 'x', 'y', 'z' or a vector")
            return _unit(structure.axes[_PRINCIPAL[key]], "direction")
        raise ValueError(f"direction: {direction!r} is not 'x', 'y', 'z', 'first', 'second', 'third' or a vector")
    return _unit(direction, "direction")


def lag_vectors(h, direction: Direction = "x", structure: Optional[Structure] = None) -> np.ndarray:
    """Lag vectors (..., 3) from distances along a direction, or the lag
    vectors themselves when ``direction`` is None."""
    values = np.asarray(h, dtype=np.float64)
    if not np.all(np.isfinite(values)):
        raise ValueError("h: the lags must be finite")
    if direction is None:
        if values.ndim == 0 or values.shape[-1] != 3:
            raise ValueError(f"h: lag vectors (direction=None) have a last axis of 3 (dx, dy, dz), got shape "
                             f"{values.shape}; for distances give a direction")
        vectors = values
    else:
        vectors = values[..., np.newaxis] * direction_vector(direction, structure)
    return np.ascontiguousarray(vectors)


def structure_values(structures: Sequence[Structure], vectors: np.ndarray) -> np.ndarray:
    """The library's covariance of the structures at lag vectors (..., 3)."""
    model = _core.model_create([s.as_tuple() for s in structures])
    return _core.model_covariance(model, vectors)


def _has_sill(structure: Structure) -> bool:
    return structure.model != "power"


def structure_correlation(structure: Structure, h, direction: Direction = "x") -> np.ndarray:
    if not _has_sill(structure):
        raise ValueError("the power model has no sill: it has a semivariogram, not a covariance or a correlation")
    unit = Structure.from_tuple((1.0,) + structure.as_tuple()[1:])
    return structure_values([unit], lag_vectors(h, direction, structure))


def structure_variogram(structure: Structure, h, direction: Direction = "x") -> np.ndarray:
    values = structure_values([structure], lag_vectors(h, direction, structure))
    return values if not _has_sill(structure) else structure.weight - values


def _nugget(value) -> float:
    if isinstance(value, bool) or not isinstance(value, Real):
        raise TypeError(f"nugget must be a number, not {type(value).__name__}")
    if not (value >= 0 and np.isfinite(value)):
        raise ValueError(f"nugget must be finite and not negative, got {value}")
    return float(value)


class Model:
    """A nested covariance model: structures and a nugget.

    ``Model`` is a sequence of the Structures a ``Generator`` takes (the
    nugget as a ``"nugget"`` structure when it is above 0), so
    ``Generator(structures=model, ...)`` draws fields with this covariance.

    >>> import zorvel
    >>> m = zorvel.Model([zorvel.Structure("exponential", 30.0, weight=0.8)], nugget=0.2)
    >>> m.sill
    1.0
    >>> [round(float(v), 4) for v in m.variogram([0.0, 1e-9, 30.0])]   # 0, the nugget, then the sill less exp(-3)
    [0.0, 0.2, 0.9602]
    >>> [s.model for s in m]
    ['exponential', 'nugget']
    """

    __slots__ = ("_structures", "_nugget")

    def __init__(self, structures: Union[StructureLike, Iterable[StructureLike]] = (), nugget: float = 0.0) -> None:
        self._nugget = _nugget(nugget)
        given = () if isinstance(structures, (tuple, list)) and len(structures) == 0 else as_structures(structures)
        nuggets = [s for s in given if s.model == "nugget"]
        self._structures = tuple(s for s in given if s.model != "nugget")
        self._nugget += sum(s.weight for s in nuggets)
        if not self._structures and self._nugget == 0.0:
            raise ValueError("Model: the covariance needs a structure or a nugget above 0")

    @property
    def structures(self) -> Tuple[Structure, ...]:
        """The structures a Generator takes: those given, then the nugget as a
        structure when it is above 0."""
        if self._nugget > 0.0:
            return self._structures + (Structure("nugget", 1.0, weight=self._nugget),)
        return self._structures

    @property
    def nugget(self) -> float:
        return self._nugget

    @property
    def sill(self) -> float:
        """The nugget plus the structures' weights (for models with a sill)."""
        return self._nugget + sum(s.weight for s in self._structures)

    @property
    def practical_range(self) -> float:
        """The longest practical length of its structures: beyond it every
        structure's correlation has fallen below 0.05 (or to 0)."""
        return max((max(s.lengths) for s in self._structures), default=0.0)

    def __iter__(self) -> Iterator[Structure]:
        return iter(self.structures)

    def __len__(self) -> int:
        return len(self.structures)

    def __getitem__(self, index):
        return self.structures[index]

    def __eq__(self, other: object) -> bool:
        return isinstance(other, Model) and (self._structures, self._nugget) == (other._structures, other._nugget)

    def __hash__(self) -> int:
        return hash((self._structures, self._nugget))

    def __repr__(self) -> str:
        return f"Model({list(self._structures)}, nugget={self._nugget})"

    def __reduce__(self):
        return (Model, (self._structures, self._nugget))

    def _check_sill(self) -> None:
        if any(not _has_sill(s) for s in self._structures):
            raise ValueError("the model has a power structure, which has no sill: it has a semivariogram only")

    def covariance(self, h, direction: Direction = "x") -> np.ndarray:
        """The covariance at distances ``h`` along ``direction`` (or at lag
        vectors with ``direction=None``); the nugget counts at lag 0 only."""
        self._check_sill()
        return structure_values(self.structures, lag_vectors(h, direction))

    def correlation(self, h, direction: Direction = "x") -> np.ndarray:
        """The covariance divided by the sill."""
        return self.covariance(h, direction) / self.sill

    def variogram(self, h, direction: Direction = "x") -> np.ndarray:
        """The semivariogram at distances ``h`` along ``direction`` (or at lag
        vectors with ``direction=None``)."""
        vectors = lag_vectors(h, direction)
        result = np.zeros(vectors.shape[:-1])
        bounded = [s for s in self.structures if _has_sill(s)]
        if bounded:
            result += sum(s.weight for s in bounded) - structure_values(bounded, vectors)
        for s in self._structures:
            if not _has_sill(s):
                result += structure_values([s], vectors)
        return result

    def plot(self, max_lag: Optional[float] = None, directions=("x", "y", "z"), ax=None):
        """The semivariogram along ``directions`` up to ``max_lag`` (default:
        1.5 practical ranges); needs matplotlib. Returns the axes."""
        from . import plot
        return plot.model(self, max_lag=max_lag, directions=directions, ax=ax)

    @classmethod
    def from_gstools(cls, model) -> "Model":
        """The model of a GSTools covariance model or SumModel, its nugget
        included (GSTools is not imported)."""
        from .conversions import from_gstools
        return from_gstools(model)

    def to_gstools(self):
        """This model as a GSTools covariance model (imports gstools)."""
        from .conversions import to_gstools
        return to_gstools(self)

    @classmethod
    def from_geone(cls, model, third_range: Optional[float] = None) -> "Model":
        """The model of geone's CovModel3D (CovModel2D, CovModel1D), its
        nugget included (geone is not imported; see
        ``zorvel.geone_conversions``)."""
        from .geone_conversions import from_geone
        return from_geone(model, third_range=third_range)

    def to_geone(self, name: Optional[str] = None):
        """This model as geone's CovModel3D (imports geone)."""
        from .geone_conversions import to_geone
        return to_geone(self, name=name)
