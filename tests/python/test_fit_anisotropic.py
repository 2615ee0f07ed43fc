"""Fits of anisotropic models to directional variograms: exact values give
the model back, generated fields give their lengths within the scatter of
realisations, and the same least squares as GSTools' directional fit."""
import numpy as np
import pytest

import zorvel

LAGS = np.linspace(1.0, 60.0, 40)
RANDOM_LAGS = np.random.default_rng(4).normal(size=(100, 3)) * 20.0
DIAGONALS = [zorvel.bearing(azimuth, dip) for azimuth in range(0, 180, 30) for dip in (0.0, 45.0)] + [(0.0, 0.0, 1.0)]


def exact(model, directions):
    return [(u, (LAGS, model.variogram(LAGS, u))) for u in directions]


@pytest.mark.parametrize("truth, specs, options", [
    (zorvel.Model([zorvel.Structure("gaussian", (40.0, 15.0, 5.0), 2.0)]), "gaussian", {"nugget": False}),
    (zorvel.Model([zorvel.Structure("stable", (30.0, 12.0, 6.0), 1.0, exponent=1.3, angles=(35.0, 15.0, 10.0))],
                  nugget=0.2), "stable", {"fit_angles": True, "angles": (20.0, 0.0, 0.0)}),
    (zorvel.Model([zorvel.Structure("exponential", (10.0, 5.0, 5.0), 0.6, angles=(60.0, 0.0, 0.0)),
                   zorvel.Structure("spherical", (50.0, 25.0, 8.0), 1.2, angles=(60.0, 0.0, 0.0))]),
     ["exponential", "spherical"], {"nugget": False, "angles": (60.0, 0.0, 0.0)}),
], ids=["axes", "rotation-fitted", "nested-rotation-fixed"])
def test_exact_variograms_give_the_model_back(truth, specs, options):
    directions = ["x", "y", "z"] if options.get("angles", (0, 0, 0)) == (0, 0, 0) else DIAGONALS
    fit = zorvel.fit_anisotropic_variogram(exact(truth, directions), specs, weights=None, **options)
    assert fit.success
    np.testing.assert_allclose(fit.model.variogram(RANDOM_LAGS, None), truth.variogram(RANDOM_LAGS, None),
                               rtol=1e-5, atol=1e-6 * truth.sill)
    for found, expected in zip(fit.model, truth):
        assert found.model == expected.model
        np.testing.assert_allclose(sorted(found.lengths), sorted(expected.lengths), rtol=1e-4)


def test_plane_data_fit_the_azimuth_with_the_third_length_fixed():
    truth = zorvel.Structure("exponential", (30.0, 10.0, 4.0), 1.0, angles=(-40.0, 0.0, 0.0))
    in_plane = [zorvel.bearing(azimuth) for azimuth in range(0, 180, 20)]
    lengths_fixed = {"model": "exponential", "lengths": (None, None, 4.0)}
    fit = zorvel.fit_anisotropic_variogram(exact(truth, in_plane), lengths_fixed, nugget=False, weights=None,
                                           fit_angles="azimuth", angles=(0.0, 0.0, 0.0))
    found = fit.structures[0]
    assert found.lengths == pytest.approx((30.0, 10.0, 4.0), rel=1e-5)
    assert (found.angles[0] + 40.0 + 90.0) % 180.0 - 90.0 == pytest.approx(0.0, abs=1e-4)   # an axis's line
    with pytest.raises(ValueError, match="no direction sees principal axis 3"):
        zorvel.fit_anisotropic_variogram(exact(truth, in_plane), "exponential", weights=None)


def test_directional_empirical_variogram_of_scattered_data_fits_as_gstools():
    gs = pytest.importorskip("gstools")
    rng = np.random.default_rng(5)
    points = rng.uniform(0, 100, (2000, 3))
    values = gs.SRF(gs.Exponential(dim=3, var=1.5, len_scale=[12.0, 6.0, 3.0]), seed=4).unstructured(points.T)
    empirical = zorvel.scattered_variogram(points, values, 15, max_lag=40.0, directions=np.eye(3),
                                           angle_tolerance=30.0)
    ours = zorvel.fit_anisotropic_variogram(empirical, "exponential", nugget=False)   # the pairs' lags and counts
    assert ours.success and ours.structures[0].lengths[0] > ours.structures[0].lengths[2]
    # GSTools fits its main axes' variograms at common bin centres, every bin alike.
    at_centres = {tuple(u): (empirical.centres, empirical.gamma[i]) for i, u in enumerate(np.eye(3))}
    ours = zorvel.fit_anisotropic_variogram(at_centres, "exponential", nugget=False, weights=None)
    theirs = gs.Exponential(dim=3)
    theirs.fit_variogram(empirical.centres, empirical.gamma, nugget=False, loss="linear")
    # The same least squares: the same optimum, to the optimisers' tolerance.
    np.testing.assert_allclose(ours.structures[0].lengths, 3.0 * np.asarray(theirs.len_scale_vec), rtol=1e-4)
    assert ours.structures[0].weight == pytest.approx(theirs.var, rel=1e-4)


def test_lengths_of_generated_fields_within_the_scatter_of_realisations():
    """The fit to the pooled axis variograms of R realisations against the
    true lengths. Bound: the fitted lengths of single realisations scatter
    with a standard deviation s (measured here); the pooled fit behaves as
    their mean, whose standard error is s / sqrt(R); 4 standard errors (a
    t-distribution of R - 1 = 23 degrees of freedom leaves about 1e-3 beyond)."""
    truth = zorvel.Structure("exponential", (16.0, 8.0, 4.0))
    count = 24
    fields = zorvel.Generator(shape=(48, 48, 24), structures=truth).fields(count, seed=11)
    each = np.array([zorvel.fit_anisotropic_variogram(zorvel.axis_variograms(field), "exponential",
                                                      nugget=False).structures[0].lengths for field in fields])
    pooled = zorvel.fit_anisotropic_variogram(zorvel.axis_variograms(fields), "exponential", nugget=False)
    error = each.std(axis=0, ddof=1) / np.sqrt(count)
    assert np.all(error < 0.1 * np.array(truth.lengths))    # a bound that can tell a wrong length
    assert np.all(np.abs(np.array(pooled.structures[0].lengths) - truth.lengths) <= 4.0 * error)
    assert pooled.structures[0].angles is None and pooled.nugget == 0.0


@pytest.mark.parametrize("variograms, specs, options, message", [
    (zorvel.EmpiricalVariogram(np.array([0.0, 1.0, 2.0]), np.array([0.5, 1.5]), np.array([0.1, 0.2]),
                               np.array([3, 4])), "exponential", {}, "isotropic"),
    ({"x": (LAGS, LAGS)}, "exponential", {}, "pair counts"),
    ({"x": (LAGS, LAGS), "y": (LAGS, LAGS), "z": (LAGS, LAGS)}, {"model": "gaussian", "length": 3.0},
     {"weights": None}, "unknown keys"),
    ({"x": (LAGS, LAGS), "y": (LAGS, LAGS), "z": (LAGS, LAGS)}, "gaussian", {"fit_angles": "roll", "weights": None},
     "fit_angles"),
    ({"w": (LAGS, LAGS)}, "gaussian", {"weights": None}, "direction"),
])
def test_refusals_name_the_item(variograms, specs, options, message):
    with pytest.raises(ValueError, match=message):
        zorvel.fit_anisotropic_variogram(variograms, specs, **options)
