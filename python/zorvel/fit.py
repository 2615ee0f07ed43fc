"""Fitting a nested model (structures and a nugget) to an empirical
semivariogram by weighted least squares (``scipy.optimize.least_squares``).

The model's semivariogram is the library's own formula (``zorvel.models``).
Each structure has a weight (its sill), a practical length and, for the
stable, gamma and power models, an exponent; any of them may be fixed. The
residual of bin b is w_b (gamma_model(h_b) - gamma_b), with w_b the square
root of the bin's pair count by default, so that the cost is the sum of the
squared residuals weighted by the pair counts.
"""
from __future__ import annotations

from dataclasses import dataclass, field
from numbers import Real
from typing import Dict, List, Mapping, Optional, Sequence, Tuple, Union

import numpy as np

from . import _core
from .models import Model
from .structures import _NAMES, Structure, model_number
from .variogram_data import EmpiricalVariogram

__all__ = ["VariogramFit", "fit_variogram"]

# The exponents' ranges, inside which the optimiser moves.
_EXPONENT_BOUNDS = {"stable": (1e-3, 2.0), "gamma": (1e-3, np.inf), "power": (1e-3, 2.0 - 1e-9)}
_STARTING_EXPONENT = {"stable": 1.0, "gamma": 1.0, "power": 1.0}
StructureSpec = Union[str, Mapping[str, object], Structure]


@dataclass
class VariogramFit:
    """The fitted model and how well it fits.

    ``model`` is a ``zorvel.Model``; ``structures`` are the Structures a
    ``Generator`` takes (the nugget among them when above 0), isotropic from
    ``fit_variogram`` and anisotropic from ``fit_anisotropic_variogram``, with
    ``Generator(variance=1.0)`` drawing fields of the fitted sill.
    """
    model: Model
    cost: float
    success: bool
    message: str
    parameters: List[Dict[str, float]] = field(default_factory=list)

    @property
    def structures(self) -> Tuple[Structure, ...]:
        return self.model.structures

    @property
    def nugget(self) -> float:
        return self.model.nugget


class _Parameter:
    def __init__(self, name: str, value: float, fixed: bool, bounds: Tuple[float, float]) -> None:
        self.name, self.value, self.fixed, self.bounds = name, value, fixed, bounds


def _number(value, what: str) -> float:
    if isinstance(value, bool) or not isinstance(value, Real) or not np.isfinite(value):
        raise TypeError(f"{what} must be a finite number, got {value!r}")
    return float(value)


def _named_or_given(spec, starting_lengths) -> Optional[Tuple[str, Dict, Dict]]:
    """A model name's or a Structure's (name, fixed values, starting values):
    nothing fixed, a Structure's own values to start from (its lengths as
    `starting_lengths(structure)` puts them); None for other specs."""
    if isinstance(spec, Structure):
        start = {"weight": spec.weight, **starting_lengths(spec)}
        if spec.exponent is not None:
            start["exponent"] = spec.exponent
        return spec.model, {}, start
    if isinstance(spec, str):
        return _NAMES[model_number(spec)], {}, {}
    return None


def _spec(spec: StructureSpec, index: int) -> Tuple[str, Dict[str, float], Dict[str, float]]:
    """The model name, the fixed values and the starting values of one structure."""
    plain = _named_or_given(spec, lambda structure: {"length": structure.lengths[0]})
    if plain is not None:
        return plain
    if isinstance(spec, Mapping):
        if "model" not in spec:
            raise ValueError(f"structures[{index}]: a dict names its 'model' and the values it fixes")
        unknown = set(spec) - {"model", "weight", "length", "exponent"}
        if unknown:
            raise ValueError(f"structures[{index}]: unknown keys {sorted(unknown)}; "
                             "the fixed values are 'weight', 'length' and 'exponent'")
        name = _NAMES[model_number(spec["model"])]
        fixed = {key: _number(value, f"structures[{index}][{key!r}]") for key, value in spec.items() if key != "model"}
        return name, fixed, {}
    raise TypeError(f"structures[{index}] must be a model name, a dict or a Structure, not {type(spec).__name__}")


def _empirical(variogram, lags, gamma, counts, direction: Optional[int]):
    if isinstance(variogram, EmpiricalVariogram):
        if variogram.gamma.ndim == 2:
            if direction is None:
                if variogram.gamma.shape[0] != 1:
                    raise ValueError("variogram: a directional variogram is fitted one direction at a time; "
                                     "give direction=index, or fit an anisotropic model to all the directions "
                                     "with zorvel.fit_anisotropic_variogram")
                direction = 0
            variogram = variogram.direction(direction)
        lags, gamma, counts = variogram.lags, variogram.gamma, variogram.counts
    elif variogram is not None:
        lags, gamma = variogram
    if lags is None or gamma is None:
        raise ValueError("fit_variogram needs an EmpiricalVariogram or (lags, gamma)")
    lags, gamma = np.asarray(lags, dtype=np.float64).ravel(), np.asarray(gamma, dtype=np.float64).ravel()
    if lags.shape != gamma.shape:
        raise ValueError(f"lags and gamma differ in length: {lags.size} and {gamma.size}")
    return lags, gamma, counts


def _records_semivariogram(records, lags: np.ndarray, vectors: np.ndarray, nugget: float) -> np.ndarray:
    """The semivariogram at the lag vectors of structures given as model
    records, plus the nugget (0 at lag 0)."""
    result = np.full(lags.shape, nugget)
    result[lags == 0] = 0.0
    for record in records:
        values = _core.model_covariance(_core.model_create([record]), vectors)
        result += values if record[1] == 9 else record[0] - values   # 9: power, a variogram itself
    return result


def _best_of_starts(residuals, start: np.ndarray, lower: np.ndarray, upper: np.ndarray, is_length):
    """scipy's least_squares from a few starting lengths (nested fits have
    local minima; `is_length` marks the parameters that are lengths): the
    result of least cost."""
    from scipy.optimize import least_squares
    best = None
    for stretch in (1.0, 0.3, 3.0):
        x0 = np.where(is_length, start * stretch, start)
        result = least_squares(residuals, x0, bounds=(lower, upper), x_scale="jac", method="trf")
        if best is None or result.cost < best.cost:
            best = result
    return best


def fit_variogram(variogram=None, structures: Union[StructureSpec, Sequence[StructureSpec]] = "exponential", *,
                  nugget: Union[bool, float] = True, weights: Union[str, None, Sequence[float]] = "counts",
                  lags=None, gamma=None, max_lag: Optional[float] = None, direction: Optional[int] = None
                  ) -> VariogramFit:
    """Fits structures and a nugget to an empirical semivariogram.

    Parameters
    ----------
    variogram : EmpiricalVariogram or (lags, gamma)
        From ``scattered_variogram`` or ``variogram`` (grids); or give
        ``lags=`` and ``gamma=``. Bins without pairs (NaN) are left out.
    structures : model name, dict, Structure, or a list of them
        One entry per nested structure: a name fits its weight, length and
        (stable, gamma, power) exponent; a dict such as ``{"model": "stable",
        "exponent": 1.5}`` fixes the values it gives ("weight", "length",
        "exponent"); a Structure gives the starting values.
    nugget : True, False or a number
        True fits a nugget (>= 0); False fixes it at 0; a number fixes it.
    weights : "counts", None or an array
        "counts" (default): each bin weighs its pair count (needs an
        EmpiricalVariogram, or ``(lags, gamma, counts)`` from ``variogram``);
        None: all bins alike; an array: those weights.
    max_lag : float, optional
        Only the bins at or below this lag are fitted.
    direction : int, optional
        For a directional variogram: the direction fitted.

    Returns
    -------
    VariogramFit
        ``fit.structures`` go straight into a Generator.

    Examples
    --------
    >>> import numpy as np, zorvel
    >>> truth = zorvel.Model([zorvel.Structure("exponential", 40.0, weight=1.5)], nugget=0.1)
    >>> lags = np.linspace(2.0, 80.0, 30)
    >>> fit = zorvel.fit_variogram((lags, truth.variogram(lags)), "exponential", weights=None)
    >>> s = fit.structures[0]
    >>> round(s.lengths[0], 6), round(s.weight, 6), round(fit.nugget, 6)
    (40.0, 1.5, 0.1)
    """
    counts = None
    if variogram is not None and not isinstance(variogram, EmpiricalVariogram):
        items = tuple(variogram)
        if len(items) == 3:
            counts = items[2]
        variogram = items[:2]
    lags, gamma, found_counts = _empirical(variogram, lags, gamma, counts, direction)
    counts = found_counts if found_counts is not None else counts
    if isinstance(weights, str):
        if weights != "counts":
            raise ValueError(f"weights: {weights!r} is not 'counts', None or an array")
        if counts is None:
            raise ValueError("weights='counts' needs pair counts: an EmpiricalVariogram, (lags, gamma, counts), "
                             "or weights=None")
        bin_weights = np.sqrt(np.asarray(counts, dtype=np.float64).ravel())
    elif weights is None:
        bin_weights = np.ones_like(gamma)
    else:
        bin_weights = np.asarray(weights, dtype=np.float64).ravel()
    if bin_weights.shape != gamma.shape or not np.all(bin_weights >= 0):
        raise ValueError("weights: one non-negative weight per bin is needed")
    used = np.isfinite(gamma) & np.isfinite(lags) & (bin_weights > 0)
    if max_lag is not None:
        used &= lags <= max_lag
    lags, gamma, bin_weights = lags[used], gamma[used], bin_weights[used]

    specs = [structures] if isinstance(structures, (str, Mapping, Structure)) else list(structures)
    if not specs and nugget is False:
        raise ValueError("structures: nothing to fit")
    parsed = [_spec(spec, i) for i, spec in enumerate(specs)]
    free = sum(3 - len(f) - (0 if name in _EXPONENT_BOUNDS else 1) for name, f, _ in parsed) + (nugget is True)
    if lags.size < max(free, 1):
        raise ValueError(f"fit_variogram: {lags.size} usable bins for {free} free parameters")

    # Starting values from the data: the sill from the longer lags, lengths spread over the lags.
    lag_scale = float(lags.max()) if lags.max() > 0 else 1.0
    tail = gamma[lags >= np.median(lags)]
    sill = float(np.mean(tail)) if tail.size else float(np.max(gamma))
    scale = max(abs(sill), float(np.max(np.abs(gamma))), 1e-300)
    parameters: List[List[_Parameter]] = []
    for k, (name, fixed, start) in enumerate(parsed):
        share = sill * (0.9 if nugget is True else 1.0) / len(parsed)
        length = lag_scale * 0.5 * (k + 1) / len(parsed)
        group = [_Parameter("weight", fixed.get("weight", start.get("weight", share)), "weight" in fixed,
                            (0.0, np.inf)),
                 _Parameter("length", fixed.get("length", start.get("length", length)), "length" in fixed,
                            (1e-9 * lag_scale, np.inf))]
        if name in _EXPONENT_BOUNDS:
            group.append(_Parameter("exponent", fixed.get("exponent", start.get("exponent", _STARTING_EXPONENT[name])),
                                    "exponent" in fixed, _EXPONENT_BOUNDS[name]))
        elif "exponent" in fixed:
            raise ValueError(f"structures[{k}]: the {name} model takes no exponent")
        parameters.append(group)
    nugget_parameter = _Parameter("nugget", 0.1 * sill if nugget is True else
                                  (0.0 if nugget is False else _number(nugget, "nugget")), nugget is not True,
                                  (0.0, np.inf))
    if nugget_parameter.value < 0:
        raise ValueError(f"nugget must not be negative, got {nugget}")
    every = [p for group in parameters for p in group] + [nugget_parameter]
    moving = [p for p in every if not p.fixed]
    # The optimiser works on weights in units of the sill and lengths in units of the largest lag.
    units = np.array([scale if p.name in ("weight", "nugget") else lag_scale if p.name == "length" else 1.0
                      for p in moving])
    vectors = np.ascontiguousarray(lags[:, np.newaxis] * np.array([1.0, 0.0, 0.0]))

    def model_of(x: np.ndarray) -> Model:
        for p, value in zip(moving, x * units):
            p.value = float(value)
        made = [Structure(name, group[1].value, group[0].value,
                          exponent=group[2].value if len(group) == 3 else None)
                for (name, _, _), group in zip(parsed, parameters)]
        return Model(made, nugget=nugget_parameter.value)

    def semivariogram(x: np.ndarray) -> np.ndarray:
        for p, value in zip(moving, x * units):
            p.value = float(value)
        records = [(group[0].value, model_number(name), group[2].value if len(group) == 3 else 0.0,
                    group[1].value, group[1].value, group[1].value, 1.0, 0.0, 0.0, 0.0, 1.0, 0.0)
                   for (name, _, _), group in zip(parsed, parameters)]
        return _records_semivariogram(records, lags, vectors, nugget_parameter.value)

    def residuals(x: np.ndarray) -> np.ndarray:
        return bin_weights * (semivariogram(x) - gamma) / scale

    if moving:
        start = np.array([p.value for p in moving]) / units
        lower = np.array([p.bounds[0] for p in moving]) / units
        upper = np.array([p.bounds[1] for p in moving]) / units
        start = np.clip(start, lower + 1e-9 * (1 + np.abs(lower)), np.where(np.isfinite(upper), upper - 1e-9, np.inf))
        best = _best_of_starts(residuals, start, lower, upper, [p.name == "length" for p in moving])
        fitted, cost, success, message = best.x, float(best.cost) * 2 * scale ** 2, bool(best.success), best.message
    else:
        fitted = np.zeros(0)
        cost = float(np.sum(residuals(fitted) ** 2)) * scale ** 2
        success, message = True, "every parameter was fixed"
    model = model_of(fitted)
    report = [{p.name: p.value for p in group} for group in parameters]
    report.append({"nugget": nugget_parameter.value})
    return VariogramFit(model, cost, success, str(message), report)
