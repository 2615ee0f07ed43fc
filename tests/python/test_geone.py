"""Conversions from and to geone's covariance models, checked against geone's
own evaluation of its models when geone is installed."""
import numpy as np
import pytest

import zorvel

geone_cov = pytest.importorskip("geone.covModel")

RNG_LAGS = np.random.default_rng(7).normal(size=(200, 3)) * 15.0
LAGS = np.vstack([np.zeros(3), RNG_LAGS])   # lag 0 (the nugget), then random lag vectors

# Elements of every geone type Zorvel has, alone and in rotated anisotropic models.
ELEMENTS = [
    ("exponential", {"w": 1.5, "r": [20.0, 20.0, 20.0]}),
    ("gaussian", {"w": 2.0, "r": [25.0, 10.0, 6.0]}),
    ("spherical", {"w": 0.7, "r": [30.0, 12.0, 8.0]}),
    ("cubic", {"w": 1.1, "r": [18.0, 9.0, 4.0]}),
    ("sinus_cardinal", {"w": 0.9, "r": [7.0, 5.0, 3.0]}),
    ("gamma", {"w": 1.3, "r": [22.0, 11.0, 5.0], "s": 0.8}),
    ("gamma", {"w": 1.3, "r": [15.0, 15.0, 15.0], "s": 2.5}),
    ("exponential_generalized", {"w": 0.6, "r": [16.0, 8.0, 2.0], "s": 1.4}),
    ("matern", {"w": 1.0, "r": [6.0, 3.0, 2.0], "nu": 0.5}),
]
ANGLES = [(0.0, 0.0, 0.0), (30.0, 0.0, 0.0), (-35.0, 20.0, 10.0), (120.0, -40.0, 65.0)]


def _relative_error(ours, theirs):
    return float(np.max(np.abs(ours - theirs)) / np.max(np.abs(theirs)))


@pytest.mark.parametrize("element", ELEMENTS, ids=lambda e: e[0])
@pytest.mark.parametrize("angles", ANGLES)
def test_covariance_is_geones_own(element, angles):
    theirs = geone_cov.CovModel3D(elem=[element, ("nugget", {"w": 0.25})], alpha=angles[0], beta=angles[1],
                                  gamma=angles[2])
    ours = zorvel.Model.from_geone(theirs)
    assert ours.nugget == 0.25
    assert _relative_error(ours.covariance(LAGS, direction=None), theirs.func()(LAGS)) <= 1e-12


@pytest.mark.parametrize("angles", ANGLES[1:])
def test_power_and_nested_models_keep_the_variogram(angles):
    elements = [("power", {"w": 0.5, "r": [40.0, 20.0, 10.0], "s": 1.5}),
                ("spherical", {"w": 1.0, "r": [12.0, 6.0, 3.0]}), ("nugget", {"w": 0.1})]
    theirs = geone_cov.CovModel3D(elem=elements, alpha=angles[0], beta=angles[1], gamma=angles[2])
    ours = zorvel.from_geone(theirs)
    assert [s.model for s in ours] == ["power", "spherical", "nugget"]
    assert _relative_error(ours.variogram(LAGS, direction=None), theirs(LAGS, vario=True)) <= 1e-12


def test_plane_and_line_models_keep_their_covariance_where_defined():
    plane = geone_cov.CovModel2D(elem=[("gaussian", {"w": 2.0, "r": [30.0, 10.0]})], alpha=-25.0)
    ours = zorvel.from_geone(plane, third_range=4.0)
    assert ours.structures[0].lengths == (30.0, 10.0, 4.0)
    in_plane = LAGS[:, :2]
    on_plane = np.column_stack([in_plane, np.zeros(len(in_plane))])
    assert _relative_error(ours.covariance(on_plane, direction=None), plane.func()(in_plane)) <= 1e-12
    line = geone_cov.CovModel1D(elem=[("cubic", {"w": 1.0, "r": 12.0})])
    h = np.abs(LAGS[:, 0])
    assert _relative_error(zorvel.from_geone(line).covariance(h, "x"), line.func()(h)) <= 1e-12


@pytest.mark.parametrize("model", [
    zorvel.Model([zorvel.Structure("cardinal_sine", (7.0, 5.0, 3.0), 0.9, angles=(10.0, 20.0, 30.0)),
                  zorvel.Structure("gamma", (22.0, 11.0, 5.0), 1.3, exponent=0.8, angles=(10.0, 20.0, 30.0)),
                  zorvel.Structure("exponential", 13.0, 0.4)], nugget=0.2),
    zorvel.Model([zorvel.Structure("stable", (16.0, 8.0, 2.0), 0.6, exponent=1.4, angles=(-70.0, 5.0, 0.0)),
                  zorvel.Structure("power", (40.0, 20.0, 10.0), 0.5, exponent=0.7, angles=(-70.0, 5.0, 0.0))]),
    zorvel.Model([zorvel.Structure("spherical", (0.3, 1e3, 17.1), 3.0), zorvel.Structure("cubic", 1.7, 0.1)]),
], ids=["sinc-gamma-nugget", "stable-power", "unrotated"])
def test_round_trip_is_identical(model):
    theirs = model.to_geone()
    assert isinstance(theirs, geone_cov.CovModel3D)
    back = zorvel.Model.from_geone(theirs)
    assert back == model
    assert [s.angles for s in back] == [s.angles for s in model]


def test_structures_given_by_axes_convert_through_their_angles():
    first, second, _ = zorvel.structures.axes_from_angles(140.0, -30.0, 25.0)
    structure = zorvel.Structure("gaussian", (25.0, 10.0, 6.0), 2.0, axes=(first, second))
    theirs = structure.to_geone()
    assert (theirs.alpha, theirs.beta, theirs.gamma) == pytest.approx((140.0, -30.0, 25.0), abs=1e-12)
    assert _relative_error(structure.covariance(LAGS, direction=None), theirs.func()(LAGS)) <= 1e-12
    assert zorvel.Structure.from_geone(theirs).lengths == structure.lengths


@pytest.mark.parametrize("elements, angles, message", [
    ([("triangular", {"w": 1.0, "r": [5.0, 5.0, 5.0]})], (0, 0, 0), "'triangular'.*no Zorvel counterpart"),
    ([("matern", {"w": 1.0, "r": [5.0, 5.0, 5.0], "nu": 1.5})], (0, 0, 0), "nu = 1.5; only nu = 0.5"),
    ([("power", {"w": 1.0, "r": [5.0, 5.0, 5.0], "s": 2.0})], (0, 0, 0), "element 0 .*exponent"),
    ([("exponential", {"w": np.ones(4), "r": [5.0, 5.0, 5.0]})], (0, 0, 0), "non-stationary"),
    ([("exponential", {"w": 1.0, "r": [5.0, 5.0]})], (0, 0, 0), "one range per axis"),
    ([("exponential", {"w": 1.0, "r": [5.0, 5.0, 5.0]})], (np.zeros(3), 0, 0), "alpha is non-stationary"),
])
def test_models_without_a_counterpart_are_refused(elements, angles, message):
    theirs = geone_cov.CovModel3D(elem=elements, alpha=angles[0], beta=angles[1], gamma=angles[2])
    with pytest.raises(ValueError, match=message):
        zorvel.from_geone(theirs)


def test_structures_turned_differently_are_refused():
    model = zorvel.Model([zorvel.Structure("gaussian", (20.0, 5.0, 5.0), angles=(10.0, 0.0, 0.0)),
                          zorvel.Structure("gaussian", (20.0, 5.0, 5.0), angles=(50.0, 0.0, 0.0))])
    with pytest.raises(ValueError, match="structures 0 and 1 have different principal axes"):
        zorvel.to_geone(model)


@pytest.mark.filterwarnings("ignore::DeprecationWarning")   # inside geone's grf3D
def test_fields_of_the_converted_model_have_geones_variogram():
    geone_grf = pytest.importorskip("geone.grf")
    theirs = geone_cov.CovModel3D(elem=[("gaussian", {"w": 1.0, "r": [14.0, 6.0, 4.0]})], alpha=30.0, beta=20.0)
    shape, count = (32, 32, 16), 24
    np.random.seed(3)
    their_fields = geone_grf.grf3D(theirs, shape, nreal=count, verbose=0)     # (count, NZ, NY, NX)
    our_fields = zorvel.Generator(shape=shape, structures=zorvel.from_geone(theirs)).fields(count, seed=5)
    # The diagonals tell the azimuth's sign, which the grid axes do not.
    for axis in [(1, 1, 0), (1, -1, 0), "z"]:
        ours = np.array([zorvel.variogram(f, axis=axis, max_lag=8)[1][1:] for f in our_fields])
        theirs_values = np.array([zorvel.variogram(f, axis=axis, max_lag=8)[1][1:] for f in their_fields])
        # Independent realisations: the standard error of the difference of the two means at each lag
        # from the spreads; 4.5 of them keeps some 20 lags at a false alarm rate of about 1e-4.
        error = np.sqrt(ours.var(axis=0, ddof=1) / count + theirs_values.var(axis=0, ddof=1) / count)
        assert np.all(np.abs(ours.mean(axis=0) - theirs_values.mean(axis=0)) <= 4.5 * error), axis
