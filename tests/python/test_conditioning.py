"""Generator.conditioned and Generator.kriged: data honoured in the field's units, the kriged
field against a dense kriging computed here with NumPy, warnings and refusals."""
import numpy as np
import pytest

zorvel = pytest.importorskip("zorvel")
if not hasattr(zorvel, "Generator") or not hasattr(zorvel.Generator, "conditioned"):
    pytest.skip("this zorvel package has no conditioning", allow_module_level=True)

SHAPE, SPACING = (12, 10, 6), (1.0, 0.5, 1.0)
POINTS = np.array([[0.5, 0.2, 0.5], [7.3, 4.9, 5.5], [11.9, 2.0, 3.0], [3.0, 3.3, 2.2], [3.9, 3.1, 2.9]])
VALUES = np.array([1.2, -0.4, 0.8, 2.0, 1.0])  # the last two share cell (3, 6, 2)


def generator(kind="normal", padding="compact"):
    s = zorvel.Structure("exponential", lengths=(6.0, 4.0, 3.0), weight=1.3)
    return zorvel.Generator(shape=SHAPE, spacing=SPACING, structures=s, mean=0.5, variance=2.0, kind=kind,
                            padding=padding, threads=2)


def cells(points):
    index = np.floor(points / np.array(SPACING)).astype(int)
    return index[:, 2], index[:, 1], index[:, 0]  # (k, j, i) into arrays of shape (NZ, NY, NX)


@pytest.mark.parametrize("padding", ["compact", "exact"])
@pytest.mark.parametrize("kind, to_normal", [("normal", lambda v: v), ("lognormal", np.log),
                                             ("log10normal", np.log10)])
def test_every_datum_is_honoured_in_the_normal_units(kind, to_normal, padding):
    g = generator(kind, padding)
    with pytest.warns(UserWarning, match="1 data share a cell"):
        field = g.conditioned(POINTS, VALUES, seed=3)
    normal = to_normal(field[cells(POINTS)])
    expected = VALUES.copy()
    expected[3:] = VALUES[3:].mean()
    np.testing.assert_allclose(normal, expected, rtol=0, atol=1e-10 * np.sqrt(2.0 * 1.3))
    assert not np.array_equal(g.conditioned(POINTS, VALUES, seed=4), field)


def effective_covariance(g):
    """C_eff of the compact plan: the axis-aligned covariance at the signed lags of
    the extended grid, its spectrum's magnitude, back to lags."""
    n = g.extended
    lags = [np.where(np.arange(m) <= m // 2, np.arange(m), np.arange(m) - m) * d for m, d in zip(n, SPACING)]
    z, y, x = np.meshgrid(lags[2], lags[1], lags[0], indexing="ij")
    r = np.sqrt((x / 6.0) ** 2 + (y / 4.0) ** 2 + (z / 3.0) ** 2)
    c = 1.3 * np.exp(-3.0 * r)
    return np.fft.ifftn(np.abs(np.fft.fftn(c).real)).real, n


def test_kriged_field_equals_a_dense_kriging_with_the_fields_own_covariance():
    g = generator()
    points, values = POINTS[:4], VALUES[:4]
    c_eff, n = effective_covariance(g)
    k, j, i = cells(points)

    def cov(a, b):  # a, b: (k, j, i) index arrays
        return c_eff[(a[0] - b[0]) % n[2], (a[1] - b[1]) % n[1], (a[2] - b[2]) % n[0]]

    data = (k, j, i)
    matrix = cov(tuple(v[:, None] for v in data), tuple(v[None, :] for v in data))
    weights = np.linalg.solve(matrix, (values - g.mean) / np.sqrt(g.variance))
    kk, jj, ii = np.meshgrid(*(np.arange(m) for m in SHAPE[::-1]), indexing="ij")
    here = (kk[..., None], jj[..., None], ii[..., None])
    expected = g.mean + np.sqrt(g.variance) * (cov(here, data) @ weights)
    np.testing.assert_allclose(g.kriged(points, values), expected, rtol=0, atol=1e-11)


@pytest.mark.parametrize("points, values, mentions", [
    (np.array([[12.0, 1.0, 1.0]]), [0.0], "outside the grid"),
    (np.array([[1.0, -0.1, 1.0]]), [0.0], "outside the grid"),
    (np.array([[1.0, 1.0, 1.0]]), [np.nan], "not a finite number"),
])
def test_bad_data_raise_value_error_naming_the_datum(points, values, mentions):
    with pytest.raises(ValueError, match=mentions):
        generator().conditioned(points, values, seed=1)


def test_points_of_the_wrong_shape_raise():
    with pytest.raises(ValueError, match="points"):
        generator().kriged(np.zeros((2, 2)), [0.0, 0.0])
    with pytest.raises(ValueError, match="values"):
        generator().kriged(POINTS, VALUES[:2])
