"""Kriging on both roads: simple and ordinary kriging, measurement variances,
the kriging variance and conditioned ensembles against dense NumPy solves with
the plan's own covariance; the dense and iterative roads agreeing; refusals."""
import numpy as np
import pytest

zorvel = pytest.importorskip("zorvel")
if not hasattr(zorvel.Generator, "kriging_variance"):
    pytest.skip("this zorvel package has no kriging variance", allow_module_level=True)

SHAPE, SPACING = (16, 12, 6), (1.0, 0.5, 1.0)
LENGTHS, WEIGHT = (8.0, 5.0, 4.0), 1.3
MEAN, VARIANCE = 0.5, 2.0


def generator(threads=2, padding="compact"):
    s = zorvel.Structure("exponential", lengths=LENGTHS, weight=WEIGHT)
    return zorvel.Generator(shape=SHAPE, spacing=SPACING, structures=s, mean=MEAN, variance=VARIANCE,
                            padding=padding, threads=threads)


def data(count=40, seed=5):
    """Data at distinct cells (a cluster of neighbours among them), values of the field's spread."""
    rng = np.random.default_rng(seed)
    cells = rng.choice(np.prod(SHAPE), size=count, replace=False)
    cells[:4] = [100, 101, 100 + SHAPE[0], 101 + SHAPE[0]]  # four neighbouring cells
    i, j, k = cells % SHAPE[0], cells // SHAPE[0] % SHAPE[1], cells // (SHAPE[0] * SHAPE[1])
    points = (np.stack([i, j, k], axis=1) + rng.uniform(0.05, 0.95, (count, 3))) * np.array(SPACING)
    return points, MEAN + np.sqrt(VARIANCE) * rng.standard_normal(count)


def cell_index(points):
    index = np.floor(points / np.array(SPACING)).astype(int)
    return index[:, 2], index[:, 1], index[:, 0]  # (k, j, i) into arrays of shape (NZ, NY, NX)


class Reference:
    """Dense kriging with NumPy and the plan's covariance C_eff, built here from
    the covariance at the signed lags of the extended grid and the magnitude of
    its spectrum (compact padding), in the normal field's units."""

    def __init__(self, g, points, measurement_variance=None):
        n = g.extended
        lags = [np.where(np.arange(m) <= m // 2, np.arange(m), np.arange(m) - m) * d for m, d in zip(n, SPACING)]
        z, y, x = np.meshgrid(lags[2], lags[1], lags[0], indexing="ij")
        r = np.sqrt((x / LENGTHS[0]) ** 2 + (y / LENGTHS[1]) ** 2 + (z / LENGTHS[2]) ** 2)
        c = WEIGHT * np.exp(-3.0 * r)
        self.c_eff = VARIANCE * np.fft.ifftn(np.abs(np.fft.fftn(c).real)).real
        self.n = n
        self.data = cell_index(points)
        self.k = self.cov(tuple(v[:, None] for v in self.data), tuple(v[None, :] for v in self.data))
        if measurement_variance is not None:
            self.k = self.k + np.diag(measurement_variance)
        kk, jj, ii = np.meshgrid(*(np.arange(m) for m in SHAPE[::-1]), indexing="ij")
        self.to_cells = self.cov((kk[..., None], jj[..., None], ii[..., None]), self.data)  # (NZ, NY, NX, n)

    def cov(self, a, b):
        n = self.n
        return self.c_eff[(a[0] - b[0]) % n[2], (a[1] - b[1]) % n[1], (a[2] - b[2]) % n[0]]

    def system(self, method):
        """The kriging matrix and the right-hand side's padding: the Lagrange
        system for ordinary kriging."""
        m = len(self.data[0])
        if method == "simple":
            return self.k, 0
        bordered = np.zeros((m + 1, m + 1))
        bordered[:m, :m], bordered[:m, m], bordered[m, :m] = self.k, 1.0, 1.0
        return bordered, 1

    def kriged(self, values, method):
        a, extra = self.system(method)
        rhs = np.concatenate([values - (MEAN if method == "simple" else 0.0), np.zeros(extra)])
        solution = np.linalg.solve(a, rhs)
        m = len(values)
        mean = MEAN if method == "simple" else solution[m]
        return mean + self.to_cells @ solution[:m]

    def variance(self, method):
        """On every cell: C(0) - c^T K^-1 c, plus (1 - 1^T K^-1 c)^2 / 1^T K^-1 1 for ordinary kriging."""
        c = self.to_cells.reshape(-1, self.k.shape[0])
        a, extra = self.system(method)
        rhs = np.concatenate([c.T, np.ones((extra, c.shape[0]))])
        solution = np.linalg.solve(a, rhs)
        v = self.c_eff[0, 0, 0] - np.einsum("ij,ji->i", c, solution[: c.shape[1]])
        if extra:
            v -= solution[-1]  # the Lagrange multiplier carries the ordinary term
        return np.maximum(v, 0.0).reshape(self.to_cells.shape[:3])


ROADS = ["dense", "iterative", "convolution"]
METHODS = ["simple", "ordinary"]


@pytest.mark.parametrize("solver", ROADS)
@pytest.mark.parametrize("method", METHODS)
@pytest.mark.parametrize("noisy", [False, True], ids=["exact_data", "measurement_variance"])
def test_kriged_field_equals_a_dense_numpy_kriging(method, solver, noisy):
    g = generator()
    points, values = data()
    variances = np.where(np.arange(len(values)) % 3 == 0, 0.3, 0.0) if noisy else None
    kriged = g.kriged(points, values, method=method, solver=solver, measurement_variance=variances)
    ref = Reference(g, points, variances)
    expected = ref.kriged(values, method)
    np.testing.assert_allclose(kriged, expected, rtol=0, atol=1e-8 * np.sqrt(VARIANCE))
    exact = variances is None or (variances == 0)
    np.testing.assert_allclose(kriged[cell_index(points)][exact], values[exact], rtol=0,
                               atol=1e-8 * np.sqrt(VARIANCE))
    if noisy:  # the noisy data are smoothed, not honoured
        assert np.abs(kriged[cell_index(points)][~exact] - values[~exact]).min() > 1e-6


@pytest.mark.parametrize("solver", ROADS)
@pytest.mark.parametrize("method", METHODS)
def test_kriging_variance_at_points_and_exact_field_equal_numpy(method, solver):
    g = generator()
    points, _ = data()
    ref = Reference(g, points).variance(method)
    rng = np.random.default_rng(2)
    at = rng.uniform(0, 1, (6, 3)) * np.array(SHAPE) * np.array(SPACING)
    at[0] = points[0]  # at a datum: no variance left
    at_points = g.kriging_variance(points, at=at, method=method, solver=solver)
    np.testing.assert_allclose(at_points, ref[cell_index(at)], rtol=0, atol=1e-9 * VARIANCE)
    assert at_points[0] == pytest.approx(0.0, abs=1e-9)
    if solver == "dense":
        result = g.kriging_variance(points, method=method, solver=solver)
        assert result.method == "exact" and result.realisations == 0
        np.testing.assert_allclose(result.field, ref, rtol=0, atol=1e-9 * VARIANCE)


# R conditioned realisations z_c at every cell: E[z_c] = kriged (E[z] = 0 and the
# conditioning is linear in z) and Var[z_c] = kriging variance v. The sample mean
# has standard error sqrt(v / R); the mean square about the known kriged field,
# v sqrt(2 / R). Over the grid's ~1000 cells a bound of 5 standard errors fails
# by chance with probability below 1e-3. Exact padding: there the drawn fields
# have the plan's covariance, which the kriging uses (compact padding's fields,
# with noise on the field's cells only, have about 0.88 of its variance here).
@pytest.mark.parametrize("solver", ROADS)
@pytest.mark.parametrize("method", METHODS)
def test_ensemble_mean_and_variance_match_the_kriging(method, solver):
    g = generator(padding="exact")
    points, values = data(count=12)
    R = 300
    stack = g.conditioned(points, values, seed=11, n=R, method=method, solver=solver)
    assert stack.shape == (R,) + tuple(g.array_shape)
    np.testing.assert_allclose(stack[(slice(None),) + cell_index(points)], np.broadcast_to(values, (R, len(values))),
                               rtol=0, atol=1e-8 * np.sqrt(VARIANCE))
    ref = Reference(g, points)
    kriged, variance = ref.kriged(values, method), ref.variance(method)
    free = variance > 1e-6 * VARIANCE
    mean_error = (stack.mean(axis=0) - kriged)[free] / np.sqrt(variance[free] / R)
    square_error = (((stack - kriged) ** 2).mean(axis=0) - variance)[free] / (variance[free] * np.sqrt(2.0 / R))
    assert np.abs(mean_error).max() < 5.0
    assert np.abs(square_error).max() < 5.0


def test_estimated_variance_field_states_its_method_and_matches_the_exact_one():
    g = generator()
    points, _ = data(count=12)
    R = 200
    estimate = g.kriging_variance(points, solver="iterative", realisations=R, seed=4)
    assert estimate.method == "estimated" and estimate.realisations == R
    assert estimate.relative_standard_error == pytest.approx(np.sqrt(2.0 / R))
    exact = g.kriging_variance(points, solver="dense").field
    free = exact > 1e-6 * VARIANCE
    # Each cell's estimate is a mean of R squares: relative standard error sqrt(2 / R); 5 of them over the grid.
    relative = (estimate.field[free] - exact[free]) / (exact[free] * estimate.relative_standard_error)
    assert np.abs(relative).max() < 5.0


def test_ensemble_is_the_sequence_of_indexed_realisations():
    g = generator()
    points, values = data(count=8)
    stack = g.conditioned(points, values, seed=9, index=2, n=3, solver="iterative")
    for r in range(3):
        np.testing.assert_array_equal(stack[r], g.conditioned(points, values, seed=9, index=2 + r, solver="iterative"))


@pytest.mark.parametrize("solver", ["iterative", "convolution"])
def test_iterative_road_gives_the_same_bits_for_any_thread_count(solver):
    points, values = data()
    fields = [generator(threads).conditioned(points, values, seed=1, solver=solver) for threads in (1, 3)]
    np.testing.assert_array_equal(fields[0], fields[1])


def test_roads_agree_on_a_larger_clustered_case():
    s = zorvel.Structure("exponential", lengths=40.0)
    g = zorvel.Generator(shape=(48, 40, 24), structures=s, padding="exact", threads=2)
    rng = np.random.default_rng(3)
    cells = rng.choice(48 * 40 * 24, size=300, replace=False)
    cluster = np.unique(rng.integers(0, 6, (200, 3)) + np.array([20, 20, 10]), axis=0)
    points = np.concatenate([np.stack([cells % 48, cells // 48 % 40, cells // 1920], axis=1), cluster]) + 0.5
    points = np.unique(points, axis=0)
    values = rng.standard_normal(len(points))
    for method in METHODS:
        dense = g.kriged(points, values, method=method, solver="dense")
        for solver in ("iterative", "convolution"):
            iterative = g.kriged(points, values, method=method, solver=solver)
            np.testing.assert_allclose(iterative, dense, rtol=0, atol=1e-8)


@pytest.mark.parametrize("solver", ROADS)
@pytest.mark.parametrize("points, values, options, mentions", [
    ([[16.0, 1.0, 1.0]], [0.0], {}, "datum 1 .* outside the grid"),
    ([[1.0, 1.0, 1.0], [2.0, 1.0, 1.0]], [0.0, np.inf], {}, "datum 2 .* not a finite number"),
    ([[1.0, 1.0, 1.0]], [0.0], {"measurement_variance": [-1.0]}, "measurement variance of datum 1"),
    ([[1.0, 1.0, 1.0]], [0.0], {"measurement_variance": [np.nan]}, "measurement variance of datum 1"),
    (np.zeros((0, 3)), [], {"method": "ordinary"}, "ordinary kriging needs at least one datum"),
    ([[1.0, 1.0, 1.0]], [0.0], {"method": "universal"}, "method"),
])
def test_bad_data_and_options_are_refused(points, values, options, mentions, solver):
    with pytest.raises(ValueError, match=mentions):
        generator().kriged(np.array(points, dtype=float).reshape(-1, 3), values, solver=solver, **options)


@pytest.mark.parametrize("solver", ROADS)
def test_singular_systems_are_refused(solver):
    """Two neighbouring data under a Gaussian covariance far longer than the grid: their
    covariance rows agree to rounding, on the simple and the ordinary system alike."""
    s = zorvel.Structure("gaussian", lengths=1e9)
    g = zorvel.Generator(shape=(8, 1, 1), structures=s, padding="compact")
    for method in METHODS:
        with pytest.raises(ValueError, match="singular"):
            g.kriged([[0.5, 0.5, 0.5], [1.5, 0.5, 0.5]], [0.0, 1.0], method=method, solver=solver)


def test_merged_data_are_counted_in_the_warning():
    points, values = data(count=6)
    doubled = np.concatenate([points, points[:2]])
    with pytest.warns(UserWarning, match="2 data share a cell"):
        generator().kriged(doubled, np.concatenate([values, values[:2]]))
