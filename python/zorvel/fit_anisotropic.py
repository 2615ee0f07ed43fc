"""Fitting an anisotropic nested model to directional empirical semivariograms
by weighted least squares (``scipy.optimize.least_squares``).

Each structure has a weight, three practical lengths along the principal
axes and, for the stable, gamma and power models, an exponent; the structures
share one set of principal axes given by ``angles`` (azimuth, dip, plunge),
fixed or fitted. The bins of every direction u are fitted together: the
residual of bin b of direction u is w_b (gamma_model(h_b u) - gamma_b), with
w_b the square root of the bin's pair count by default, as in
``fit_variogram``.

A length is fitted only where a direction sees it: a principal axis that is
perpendicular to every direction (the z axis of data in a plane) needs its
length fixed.
"""
from __future__ import annotations

from collections.abc import Mapping
from numbers import Real
from typing import Dict, List, Optional, Sequence, Tuple, Union

import numpy as np

from .fit import (_EXPONENT_BOUNDS, _STARTING_EXPONENT, VariogramFit, _best_of_starts, _named_or_given, _number,
                  _records_semivariogram)
from .models import Model, direction_vector
from .structures import _NAMES, Structure, axes_from_angles, model_number
from .variogram import variogram as grid_variogram
from .variogram_data import EmpiricalVariogram

__all__ = ["fit_anisotropic_variogram", "axis_variograms"]

_ANGLE_NAMES = ("azimuth", "dip", "plunge")
_KEYS = {"model", "weight", "lengths", "exponent"}


def axis_variograms(field, spacing: Sequence[float] = (1.0, 1.0, 1.0), axes=("x", "y", "z"), *,
                    max_lag: Optional[float] = None) -> Dict[object, Tuple[np.ndarray, np.ndarray, np.ndarray]]:
    """The empirical semivariograms of a field (or of a stack of
    realisations) along grid directions, ready for
    ``fit_anisotropic_variogram``: ``{axis: (lags, gamma, counts)}``.

    ``axes`` are "x", "y", "z" or grid steps (i, j, k) as in
    ``zorvel.variogram``; a step's key is its direction (i·DX, j·DY, k·DZ).
    """
    result: Dict[object, Tuple[np.ndarray, np.ndarray, np.ndarray]] = {}
    for axis in axes:
        lags, gamma, counts = grid_variogram(field, spacing, axis, max_lag=max_lag, return_counts=True)
        key = axis if isinstance(axis, str) else tuple(float(i * d) for i, d in zip(axis, spacing))
        result[key] = (lags, gamma, counts)
    return result


def _directional(variograms) -> List[Tuple[np.ndarray, np.ndarray, np.ndarray, Optional[np.ndarray]]]:
    """(unit direction, lags, gamma, counts or None) for every direction given."""
    if isinstance(variograms, EmpiricalVariogram):
        if variograms.directions is None:
            raise ValueError("variograms: this variogram is isotropic; an anisotropic fit needs directional "
                             "variograms (scattered_variogram(..., directions=...)) or {direction: variogram}")
        return [(variograms.directions[i] / np.linalg.norm(variograms.directions[i]), variograms.lags[i],
                 variograms.gamma[i], variograms.counts[i]) for i in range(variograms.directions.shape[0])]
    items = list(variograms.items()) if isinstance(variograms, Mapping) else list(variograms)
    if not items:
        raise ValueError("variograms: no direction given")
    result = []
    for index, item in enumerate(items):
        try:
            direction, empirical = item
        except (TypeError, ValueError):
            raise TypeError(f"variograms[{index}] must be a pair (direction, variogram)") from None
        unit = direction_vector(direction)
        if isinstance(empirical, EmpiricalVariogram):
            if empirical.gamma.ndim != 1:
                raise ValueError(f"variograms[{index}]: give one direction's variogram per direction "
                                 "(EmpiricalVariogram.direction(i)), or the directional variogram alone")
            result.append((unit, empirical.lags, empirical.gamma, empirical.counts))
            continue
        parts = tuple(empirical)
        if len(parts) not in (2, 3):
            raise ValueError(f"variograms[{index}]: a variogram is an EmpiricalVariogram, (lags, gamma) or "
                             "(lags, gamma, counts)")
        result.append((unit,) + tuple(parts[:2]) + (parts[2] if len(parts) == 3 else None,))
    return result


def _spec(spec, index: int) -> Tuple[str, Dict[str, object], Dict[str, object]]:
    """The model name, the fixed values and the starting values of one structure."""
    plain = _named_or_given(spec, lambda structure: {"lengths": structure.lengths})
    if plain is not None:
        return plain
    if isinstance(spec, Mapping):
        if "model" not in spec:
            raise ValueError(f"structures[{index}]: a dict names its 'model' and the values it fixes")
        unknown = set(spec) - _KEYS
        if unknown:
            raise ValueError(f"structures[{index}]: unknown keys {sorted(unknown)}; the fixed values are "
                             "'weight', 'lengths' (three, None for a fitted one) and 'exponent'")
        fixed: Dict[str, object] = {}
        for key, value in spec.items():
            if key == "lengths":
                values = (value,) * 3 if isinstance(value, Real) else tuple(value)
                if len(values) != 3:
                    raise ValueError(f"structures[{index}]['lengths'] must be one number or three (None: fitted)")
                fixed[key] = tuple(None if v is None else _number(v, f"structures[{index}]['lengths']")
                                   for v in values)
            elif key != "model":
                fixed[key] = _number(value, f"structures[{index}][{key!r}]")
        return _NAMES[model_number(spec["model"])], fixed, {}
    raise TypeError(f"structures[{index}] must be a model name, a dict or a Structure, not {type(spec).__name__}")


def _fitted_angles(fit_angles) -> Tuple[bool, bool, bool]:
    if fit_angles is True or fit_angles is False:
        return (fit_angles,) * 3  # type: ignore[return-value]
    names = [fit_angles] if isinstance(fit_angles, str) else list(fit_angles)
    unknown = [n for n in names if n not in _ANGLE_NAMES]
    if unknown:
        raise ValueError(f"fit_angles: {unknown} are not among {_ANGLE_NAMES}; give True, False or some of them")
    return tuple(n in names for n in _ANGLE_NAMES)  # type: ignore[return-value]


class _Parameter:
    def __init__(self, name: str, value: float, fixed: bool, bounds: Tuple[float, float], unit: float) -> None:
        self.name, self.value, self.fixed, self.bounds, self.unit = name, value, fixed, bounds, unit


def _practical_lag(lags: np.ndarray, gamma: np.ndarray, sill: float) -> float:
    """The first lag at which gamma reaches 95 % of the sill (the largest lag if none)."""
    above = np.nonzero(gamma >= 0.95 * sill)[0]
    return float(lags[above[0]] if above.size and lags[above[0]] > 0 else lags.max())


def fit_anisotropic_variogram(variograms, structures="exponential", *, angles: Sequence[float] = (0.0, 0.0, 0.0),
                              fit_angles: Union[bool, str, Sequence[str]] = False, nugget: Union[bool, float] = True,
                              weights: Optional[str] = "counts", max_lag: Optional[float] = None) -> VariogramFit:
    """Fits anisotropic structures (three lengths each, one set of principal
    axes) and a nugget to directional empirical semivariograms.

    Parameters
    ----------
    variograms : directional EmpiricalVariogram, or {direction: variogram}
        From ``scattered_variogram(..., directions=...)`` (every direction is
        fitted), or a mapping (or list of pairs) from a direction ("x", "y",
        "z" or a vector) to its variogram: an EmpiricalVariogram,
        ``(lags, gamma)`` or ``(lags, gamma, counts)`` — ``axis_variograms``
        makes this mapping for a field along the grid's axes.
    structures : model name, dict, Structure, or a list of them
        As for ``fit_variogram``; a dict fixes "weight", "exponent" or
        "lengths" (one number, or three with None for those fitted, e.g.
        ``{"model": "gaussian", "lengths": (None, None, 2.0)}``); a Structure
        gives starting values.
    angles : (azimuth, dip, plunge)
        The principal axes (degrees; see ``zorvel.structures``): fixed, or the
        starting values of those fitted.
    fit_angles : False, True, or some of "azimuth", "dip", "plunge"
        The angles fitted (False: the axes are those of ``angles``). With
        angles fitted, the model may come back with its axes relabelled: the
        same covariance with two lengths swapped and the axes turned by 90°.
    nugget : True, False or a number
        True fits a nugget (>= 0); False fixes it at 0; a number fixes it.
    weights : "counts" or None
        "counts": each bin weighs its pair count (every direction needs its
        counts); None: all bins alike.
    max_lag : float, optional
        Only the bins at or below this lag are fitted.

    Returns
    -------
    VariogramFit
        ``fit.structures`` (with ``angles``) go straight into a Generator;
        ``fit.parameters`` lists each structure's weight, lengths and
        exponent, then the nugget and the angles.

    Examples
    --------
    >>> import numpy as np, zorvel
    >>> truth = zorvel.Structure("gaussian", (40.0, 15.0, 5.0), weight=2.0)
    >>> lags = np.linspace(1.0, 60.0, 40)
    >>> data = {axis: (lags, truth.variogram(lags, axis)) for axis in ("x", "y", "z")}
    >>> fit = zorvel.fit_anisotropic_variogram(data, "gaussian", nugget=False, weights=None)
    >>> [round(v, 6) for v in fit.structures[0].lengths], round(fit.structures[0].weight, 6)
    ([40.0, 15.0, 5.0], 2.0)
    """
    fitted_angles = _fitted_angles(fit_angles)
    directions = _directional(variograms)
    if weights not in ("counts", None):
        raise ValueError(f"weights: {weights!r} is not 'counts' or None")
    rows, lag_list, gamma_list, weight_list = [], [], [], []
    for index, (unit, lags, gamma, counts) in enumerate(directions):
        lags, gamma = np.asarray(lags, dtype=np.float64).ravel(), np.asarray(gamma, dtype=np.float64).ravel()
        if lags.shape != gamma.shape:
            raise ValueError(f"variograms[{index}]: lags and gamma differ in length: {lags.size} and {gamma.size}")
        if weights == "counts":
            if counts is None:
                raise ValueError(f"variograms[{index}]: weights='counts' needs pair counts: an EmpiricalVariogram, "
                                 "(lags, gamma, counts), or weights=None")
            bin_weights = np.sqrt(np.asarray(counts, dtype=np.float64).ravel())
        else:
            bin_weights = np.ones_like(gamma)
        used = np.isfinite(gamma) & np.isfinite(lags) & (bin_weights > 0)
        if max_lag is not None:
            used &= lags <= _number(max_lag, "max_lag")
        rows.append(unit)
        lag_list.append(lags[used])
        gamma_list.append(gamma[used])
        weight_list.append(bin_weights[used])
    units = np.array(rows)
    lags = np.concatenate(lag_list)
    gamma = np.concatenate(gamma_list)
    bin_weights = np.concatenate(weight_list)
    vectors = np.ascontiguousarray(np.concatenate([h[:, np.newaxis] * u for h, u in zip(lag_list, units)]))
    if lags.size == 0 or lags.max() <= 0:
        raise ValueError("variograms: no bin with pairs at a lag above 0")

    specs = [structures] if isinstance(structures, (str, Mapping, Structure)) else list(structures)
    if not specs:
        raise ValueError("structures: an anisotropic fit needs at least one structure")
    parsed = [_spec(spec, i) for i, spec in enumerate(specs)]
    if len(tuple(angles)) != 3:
        raise ValueError(f"angles must be (azimuth, dip, plunge), got {angles!r}")
    start_angles = tuple(_number(a, "angles") for a in angles)

    # Starting values from the data: the sill from the longer lags; each axis's
    # length where the direction nearest to it reaches 95 % of the sill.
    lag_scale = float(lags.max())
    tail = gamma[lags >= np.median(lags)]
    sill = float(np.mean(tail)) if tail.size else float(np.max(gamma))
    scale = max(abs(sill), float(np.max(np.abs(gamma))), 1e-300)
    principal = np.array(axes_from_angles(*start_angles))
    alignment = np.abs(principal @ units.T)          # (axis, direction)
    nearest = alignment.argmax(axis=1)
    axis_lengths = [_practical_lag(lag_list[d], gamma_list[d], sill) if lag_list[d].size else lag_scale
                    for d in nearest]

    groups: List[List[_Parameter]] = []
    for k, (name, fixed, start) in enumerate(parsed):
        share = sill * (0.9 if nugget is True else 1.0) / len(parsed)
        stretch = (k + 1) / len(parsed)
        fixed_lengths = fixed.get("lengths", (None, None, None))
        start_lengths = start.get("lengths", tuple(stretch * v for v in axis_lengths))
        group = [_Parameter("weight", fixed.get("weight", start.get("weight", share)), "weight" in fixed,
                            (0.0, np.inf), scale)]
        for i in range(3):
            given = fixed_lengths[i]  # type: ignore[index]
            if given is None and not any(fitted_angles) and alignment[i].max() < 1e-9:
                raise ValueError(f"structures[{k}]: no direction sees principal axis {i + 1} "
                                 f"({principal[i].round(12).tolist()}); fix its length with "
                                 f"{{'model': {name!r}, 'lengths': (...)}}")
            group.append(_Parameter(f"length_{i + 1}", start_lengths[i] if given is None else given,  # type: ignore
                                    given is not None, (1e-9 * lag_scale, np.inf), lag_scale))
        if name in _EXPONENT_BOUNDS:
            group.append(_Parameter("exponent", fixed.get("exponent", start.get("exponent", _STARTING_EXPONENT[name])),
                                    "exponent" in fixed, _EXPONENT_BOUNDS[name], 1.0))
        elif "exponent" in fixed:
            raise ValueError(f"structures[{k}]: the {name} model takes no exponent")
        groups.append(group)
    nugget_parameter = _Parameter("nugget", 0.1 * sill if nugget is True else
                                  (0.0 if nugget is False else _number(nugget, "nugget")), nugget is not True,
                                  (0.0, np.inf), scale)
    if nugget_parameter.value < 0:
        raise ValueError(f"nugget must not be negative, got {nugget}")
    angle_parameters = [_Parameter(n, a, not f, (-np.inf, np.inf), 90.0)
                        for n, a, f in zip(_ANGLE_NAMES, start_angles, fitted_angles)]
    every = [p for group in groups for p in group] + [nugget_parameter] + angle_parameters
    moving = [p for p in every if not p.fixed]
    if lags.size < len(moving):
        raise ValueError(f"fit_anisotropic_variogram: {lags.size} usable bins for {len(moving)} free parameters")
    scales = np.array([p.unit for p in moving])

    def set_values(x: np.ndarray) -> None:
        for p, value in zip(moving, x * scales):
            p.value = float(value)

    def records() -> List[Tuple[float, ...]]:
        first, second, _ = axes_from_angles(*(p.value for p in angle_parameters))
        return [(group[0].value, model_number(name), group[4].value if len(group) == 5 else 0.0,
                 group[1].value, group[2].value, group[3].value) + first + second
                for (name, _, _), group in zip(parsed, groups)]

    def semivariogram(x: np.ndarray) -> np.ndarray:
        set_values(x)
        return _records_semivariogram(records(), lags, vectors, nugget_parameter.value)

    def residuals(x: np.ndarray) -> np.ndarray:
        return bin_weights * (semivariogram(x) - gamma) / scale

    if moving:
        start = np.array([p.value for p in moving]) / scales
        lower = np.array([p.bounds[0] for p in moving]) / scales
        upper = np.array([p.bounds[1] for p in moving]) / scales
        with np.errstate(invalid="ignore"):   # the angles are unbounded
            inside = (np.where(np.isfinite(lower), lower + 1e-9 * (1 + np.abs(lower)), -np.inf),
                      np.where(np.isfinite(upper), upper - 1e-9, np.inf))
        start = np.clip(start, *inside)
        best = _best_of_starts(residuals, start, lower, upper, [p.name.startswith("length") for p in moving])
        fitted, cost, success, message = best.x, float(best.cost) * 2 * scale ** 2, bool(best.success), best.message
    else:
        fitted = np.zeros(0)
        cost = float(np.sum(residuals(fitted) ** 2)) * scale ** 2
        success, message = True, "every parameter was fixed"
    set_values(fitted)
    final_angles = tuple(p.value for p in angle_parameters)
    made = [Structure(name, tuple(p.value for p in group[1:4]), group[0].value,
                      exponent=group[4].value if len(group) == 5 else None,
                      angles=None if final_angles == (0.0, 0.0, 0.0) else final_angles)
            for (name, _, _), group in zip(parsed, groups)]
    report: List[Dict[str, object]] = [
        {"weight": g[0].value, "lengths": tuple(p.value for p in g[1:4]),
         **({"exponent": g[4].value} if len(g) == 5 else {})} for g in groups]
    report.append({"nugget": nugget_parameter.value, "angles": final_angles})
    return VariogramFit(Model(made, nugget=nugget_parameter.value), cost, success, str(message), report)  # type: ignore
