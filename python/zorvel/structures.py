"""Covariance structures: the nine models by name or number, their lengths,
weight and exponent, and their principal axes given by angles or explicitly.

Angle convention (the one of geone's ``covModel3D``): ``angles=(azimuth, dip,
plunge)`` in degrees turn the grid's axes x, y, z into the structure's first,
second and third principal axes, which carry ``lengths[0]``, ``lengths[1]``
and ``lengths[2]``:

* azimuth: a turn about z, clockwise seen from above (z up): the second axis
  points at the compass bearing ``azimuth``, measured from +y towards +x, and
  the first axis at ``azimuth + 90``;
* dip: then a turn about the new first axis that tilts the second axis
  downwards (towards -z) by ``dip``;
* plunge: then a turn about the new second axis that raises the first axis
  (towards +z) by ``plunge``.

With a = azimuth, b = dip, c = plunge:

* first axis  = (cos a cos c + sin a sin b sin c, -sin a cos c + cos a sin b sin c, cos b sin c)
* second axis = (sin a cos b, cos a cos b, -sin b)
* third axis  = first x second.

``angles=(0, 0, 0)``, like no angles at all, keeps the grid's axes.
"""
from __future__ import annotations

import math
from numbers import Integral, Real
from typing import Iterable, Optional, Sequence, Tuple, Union

from . import _core

__all__ = ["MODELS", "Structure", "model_number", "as_structures"]

#: The models and their numbers (the numbers of ``ZORVEL.gen``'s structure tuples).
MODELS = {
    "exponential": 1,
    "gaussian": 2,
    "spherical": 3,
    "cardinal_sine": 4,
    "stable": 5,
    "gamma": 6,
    "cubic": 7,
    "nugget": 8,
    "power": 9,
}
_NAMES = {number: name for name, number in MODELS.items()}
# The models that read the exponent, and what it must be.
_EXPONENT_MODELS = {5: "in (0, 2]", 6: "positive", 9: "in (0, 2)"}

Vector = Tuple[float, float, float]
StructureLike = Union["Structure", Sequence[float]]


def model_number(model: Union[str, int]) -> int:
    """The number of a model given by name (any case; spaces or hyphens for
    underscores) or by number.

    >>> model_number("Gaussian"), model_number("cardinal sine"), model_number(9)
    (2, 4, 9)
    """
    if isinstance(model, bool):
        raise TypeError(f"model must be a model name or number, not {model!r}")
    if isinstance(model, str):
        key = model.strip().lower().replace(" ", "_").replace("-", "_")
        if key not in MODELS:
            raise ValueError(f"model: unknown model {model!r}; the models are {', '.join(MODELS)}")
        return MODELS[key]
    if isinstance(model, Integral):
        model = int(model)
        if model not in _NAMES:
            raise ValueError(f"model: the model number is {model}, it must be 1 to 9 "
                             f"({', '.join(f'{n} {name}' for n, name in _NAMES.items())})")
        return model
    raise TypeError(f"model must be a model name or number, not {type(model).__name__}")


def _number(value, what: str) -> float:
    if isinstance(value, bool) or not isinstance(value, Real):
        raise TypeError(f"{what} must be a number, not {type(value).__name__}")
    return float(value)


def _triple(value, what: str) -> Vector:
    if isinstance(value, (str, bytes)):
        raise TypeError(f"{what} must be three numbers, not {type(value).__name__}")
    try:
        items = tuple(value)
    except TypeError:
        raise TypeError(f"{what} must be three numbers, not {type(value).__name__}") from None
    if len(items) != 3:
        raise ValueError(f"{what} must be three numbers, got {len(items)}")
    return tuple(_number(v, what) for v in items)  # type: ignore[return-value]


def axes_from_angles(azimuth: float, dip: float, plunge: float) -> Tuple[Vector, Vector, Vector]:
    """The first, second and third principal axes for angles in degrees (see
    the module's convention).

    >>> first, second, third = axes_from_angles(90.0, 0.0, 0.0)
    >>> [round(v, 12) + 0.0 for v in first], [round(v, 12) + 0.0 for v in second]
    ([0.0, -1.0, 0.0], [1.0, 0.0, 0.0])
    """
    a, b, c = (math.radians(v) for v in (azimuth, dip, plunge))
    ca, sa, cb, sb, cc, sc = math.cos(a), math.sin(a), math.cos(b), math.sin(b), math.cos(c), math.sin(c)
    first = (ca * cc + sa * sb * sc, -sa * cc + ca * sb * sc, cb * sc)
    second = (sa * cb, ca * cb, -sb)
    third = (first[1] * second[2] - first[2] * second[1],
             first[2] * second[0] - first[0] * second[2],
             first[0] * second[1] - first[1] * second[0])
    return first, second, third


class Structure:
    """One nested structure of a covariance.

    Parameters
    ----------
    model : str or int
        ``"exponential"`` (1), ``"gaussian"`` (2), ``"spherical"`` (3),
        ``"cardinal_sine"`` (4), ``"stable"`` (5), ``"gamma"`` (6),
        ``"cubic"`` (7), ``"nugget"`` (8) or ``"power"`` (9).
    lengths : float or three floats
        Correlation lengths along the first, second and third principal axes:
        the distances at which the model has practically vanished (exp(-3)
        for the exponential). One number: the same along all three.
    weight : float
        The structure's share of the variance (>= 0).
    exponent : float, optional
        Needed by the stable (in (0, 2]), gamma (> 0) and power (in (0, 2))
        models, refused by the others.
    angles : (azimuth, dip, plunge), optional
        In degrees; see the module's documentation for the convention.
    axes : (first_axis, second_axis), optional
        The first two principal axes explicitly (any length, orthogonal); the
        third is first x second. Give ``angles`` or ``axes``, not both; with
        neither, the principal axes are the grid's x, y and z.

    The structure is checked by the library's own validation when it is made.

    Examples
    --------
    >>> import zorvel
    >>> s = zorvel.Structure("exponential", lengths=(40.0, 20.0, 5.0), weight=0.7, angles=(30.0, 0.0, 0.0))
    >>> s.model, s.lengths
    ('exponential', (40.0, 20.0, 5.0))
    >>> zorvel.Structure("stable", lengths=10.0, exponent=1.5).as_tuple()[:3]
    (1.0, 5, 1.5)
    """

    __slots__ = ("_number", "_lengths", "_weight", "_exponent", "_axes", "_angles")

    def __init__(self, model: Union[str, int], lengths: Union[float, Sequence[float]], weight: float = 1.0, *,
                 exponent: Optional[float] = None, angles: Optional[Sequence[float]] = None,
                 axes: Optional[Sequence[Sequence[float]]] = None) -> None:
        self._number = model_number(model)
        if isinstance(lengths, Real) and not isinstance(lengths, bool):
            self._lengths = (float(lengths),) * 3
        else:
            self._lengths = _triple(lengths, "lengths")
        self._weight = _number(weight, "weight")
        if exponent is None:
            if self._number in _EXPONENT_MODELS:
                raise ValueError(f"exponent: the {self.model} model needs an exponent "
                                 f"({_EXPONENT_MODELS[self._number]})")
            self._exponent = 0.0
        else:
            if self._number not in _EXPONENT_MODELS:
                raise ValueError(f"exponent: the {self.model} model takes no exponent")
            self._exponent = _number(exponent, "exponent")
        if angles is not None and axes is not None:
            raise ValueError("angles, axes: give the principal axes by angles or explicitly, not both")
        self._angles: Optional[Vector] = None
        if angles is not None:
            self._angles = _triple(angles, "angles")
            if not all(math.isfinite(v) for v in self._angles):
                raise ValueError(f"angles must be finite numbers of degrees, got {angles!r}")
            first, second, _ = axes_from_angles(*self._angles)
        elif axes is not None:
            if isinstance(axes, (str, bytes)) or len(axes) != 2:
                raise ValueError("axes must be two vectors: the first and second principal axes")
            first, second = _triple(axes[0], "axes[0]"), _triple(axes[1], "axes[1]")
        else:
            first, second = (1.0, 0.0, 0.0), (0.0, 1.0, 0.0)
        self._axes = (first, second)
        try:
            _core.model_create([self.as_tuple()])
        except ValueError as error:
            message = str(error)
            if message.startswith("structure 1: "):
                message = message[len("structure 1: "):]
            raise ValueError(f"Structure({self.model!r}): {message}") from None

    @classmethod
    def from_tuple(cls, items: Sequence[float]) -> "Structure":
        """A structure from a tuple of 12 numbers in the order of ``ZORVEL.gen``:
        weight, model number, exponent, three lengths, first axis, second axis.

        >>> import zorvel
        >>> zorvel.Structure.from_tuple((1.0, 1, 1.0, 10, 10, 10, 1, 0, 0, 0, 1, 0)).model
        'exponential'
        """
        items = tuple(items)
        if len(items) != 12:
            raise ValueError(f"a structure tuple has 12 numbers, got {len(items)}")
        number = items[1]
        if isinstance(number, float) and number.is_integer():
            number = int(number)
        if not isinstance(number, Integral) or isinstance(number, bool):
            raise TypeError(f"the model number (item 1) must be an int, not {number!r}")
        number = model_number(number)
        exponent = items[2] if number in _EXPONENT_MODELS else None
        return cls(number, items[3:6], items[0], exponent=exponent, axes=(items[6:9], items[9:12]))

    @property
    def model(self) -> str:
        """The model's name."""
        return _NAMES[self._number]

    @property
    def number(self) -> int:
        """The model's number."""
        return self._number

    @property
    def lengths(self) -> Vector:
        return self._lengths

    @property
    def weight(self) -> float:
        return self._weight

    @property
    def exponent(self) -> Optional[float]:
        return self._exponent if self._number in _EXPONENT_MODELS else None

    @property
    def angles(self) -> Optional[Vector]:
        """(azimuth, dip, plunge) in degrees when the structure was made from angles."""
        return self._angles

    @property
    def axes(self) -> Tuple[Vector, Vector, Vector]:
        """The first, second and third principal axes as given (not normalised)."""
        first, second = self._axes
        third = (first[1] * second[2] - first[2] * second[1],
                 first[2] * second[0] - first[0] * second[2],
                 first[0] * second[1] - first[1] * second[0])
        return first, second, third

    def as_tuple(self) -> Tuple[float, ...]:
        """The structure as ``ZORVEL.gen`` takes it: a tuple of 12 numbers."""
        first, second = self._axes
        return (self._weight, self._number, self._exponent) + self._lengths + first + second

    def __eq__(self, other: object) -> bool:
        return isinstance(other, Structure) and self.as_tuple() == other.as_tuple()

    def __reduce__(self):
        # Made again, and so checked again, from its tuple; angles kept as given.
        return (_restore, (self.as_tuple(), self._angles))

    # --- values (zorvel.models; the library's formulas)

    @property
    def practical_range(self) -> Vector:
        """The practical lengths along the principal axes: the distances at
        which the correlation has fallen to about 0.05 (exp(-3) for the
        exponential, Gaussian and stable models, 1/20 for gamma, 0 for the
        spherical and cubic ones). They are the ``lengths``."""
        return self._lengths

    def covariance(self, h, direction="x"):
        """weight * correlation at distances ``h`` along ``direction`` ("x",
        "y", "z", "first", "second", "third" for the principal axes, or a
        vector), or at lag vectors (..., 3) with ``direction=None``.

        >>> import zorvel
        >>> s = zorvel.Structure("exponential", lengths=(30.0, 10.0, 5.0), weight=2.0, angles=(90.0, 0.0, 0.0))
        >>> [round(float(v), 4) for v in s.covariance([0.0, 30.0], direction="first")]
        [2.0, 0.0996]
        """
        from .models import structure_correlation
        return self._weight * structure_correlation(self, h, direction)

    def correlation(self, h, direction="x"):
        """The model's correlation (1 at lag 0), as ``covariance``."""
        from .models import structure_correlation
        return structure_correlation(self, h, direction)

    def variogram(self, h, direction="x"):
        """The semivariogram, weight * (1 - correlation); for the power model
        weight * (h / length)^exponent. Lags as in ``covariance``."""
        from .models import structure_variogram
        return structure_variogram(self, h, direction)

    def plot(self, max_lag=None, directions=("first", "second", "third"), ax=None):
        """The semivariogram along ``directions`` (default: the principal
        axes) up to ``max_lag``; needs matplotlib. Returns the axes."""
        from . import plot
        return plot.model(self, max_lag=max_lag, directions=directions, ax=ax)

    # --- GSTools (zorvel.conversions)

    @classmethod
    def from_gstools(cls, model) -> "Structure":
        """The structure of a GSTools covariance model (its variance as the
        weight; a model with a nugget: see ``zorvel.conversions.from_gstools``,
        which returns a Model). GSTools is not imported."""
        from .conversions import structure_from_gstools
        return structure_from_gstools(model)

    def to_gstools(self, dim: int = 3):
        """This structure as a GSTools covariance model (imports gstools)."""
        from .conversions import structure_to_gstools
        return structure_to_gstools(self, dim=dim)

    # --- geone (zorvel.geone_conversions)

    @classmethod
    def from_geone(cls, model, third_range: Optional[float] = None) -> "Structure":
        """The structure of a geone model of one element (geone is not imported)."""
        from .geone_conversions import structure_from_geone
        return structure_from_geone(model, third_range=third_range)

    def to_geone(self):
        """This structure as geone's CovModel3D (imports geone)."""
        from .geone_conversions import to_geone
        return to_geone(self)

    def __hash__(self) -> int:
        return hash(self.as_tuple())

    def __repr__(self) -> str:
        text = f"Structure({self.model!r}, lengths={self._lengths}, weight={self._weight}"
        if self.exponent is not None:
            text += f", exponent={self._exponent}"
        if self._angles is not None:
            text += f", angles={self._angles}"
        elif self._axes != ((1.0, 0.0, 0.0), (0.0, 1.0, 0.0)):
            text += f", axes={self._axes}"
        return text + ")"


def _restore(items: Sequence[float], angles: Optional[Vector]) -> Structure:
    made = Structure.from_tuple(items)
    if angles is not None:
        made = Structure(made.number, made.lengths, made.weight, exponent=made.exponent, angles=angles)
    return made


def as_structures(structures: Union[StructureLike, Iterable[StructureLike]], what: str = "structures"
                  ) -> Tuple[Structure, ...]:
    """Structures from a Structure, a 12-number tuple, or a list of either."""
    if isinstance(structures, Structure):
        return (structures,)
    if isinstance(structures, (str, bytes)):
        raise TypeError(f"{what} must be a Structure or a list of Structures, not str")
    try:
        items = list(structures)  # type: ignore[arg-type]
    except TypeError:
        raise TypeError(f"{what} must be a Structure or a list of Structures, "
                        f"not {type(structures).__name__}") from None
    if items and all(isinstance(v, Real) for v in items):
        items = [tuple(items)]  # one structure tuple
    if not items:
        raise ValueError(f"{what}: the covariance needs at least one structure")
    result = []
    for index, item in enumerate(items):
        if isinstance(item, Structure):
            result.append(item)
        elif isinstance(item, (tuple, list)):
            result.append(Structure.from_tuple(item))
        else:
            raise TypeError(f"{what}[{index}] must be a Structure or a tuple of 12 numbers, "
                            f"not {type(item).__name__}")
    return tuple(result)
