"""One realisation sampled anywhere: at arbitrary points (the spectrum summed
by FINUFFT), krigings and conditioned realisations there, and on meshes.

The realisation at a point is the band-limited trigonometric interpolant of
the grid (Nyquist modes shared between their two images): equal to the grid
field at cell centres, to a direct sum of the spectrum anywhere, and with the
model's covariance within sampling error. Krigings and conditioned
realisations at points agree with the grid's at cell centres and honour the
data there."""
import os
import sys

import numpy as np
import pytest

import zorvel

pytest.importorskip("finufft", reason="the finufft package is not installed: points are not available")
meshio = pytest.importorskip("meshio", reason="the meshio package is not installed")

SPACING = (1.0, 0.7, 1.3)
SHAPE = (12, 10, 6)


def centres(g):
    """The cell centres in field order (x fastest), shape (NX*NY*NZ, 3)."""
    nx, ny, nz = g.shape
    k, j, i = np.meshgrid(np.arange(nz), np.arange(ny), np.arange(nx), indexing="ij")
    return np.stack([(i + 0.5), (j + 0.5), (k + 0.5)], -1).reshape(-1, 3) * np.array(g.spacing)


def generator(kind="normal", embedding="periodic", length=4.0, model="exponential", **options):
    # A length beyond the domain makes the exact plan continue the covariance (cutoff).
    return zorvel.Generator(shape=SHAPE, spacing=SPACING, structures=zorvel.Structure(model, length),
                            embedding=embedding, kind=kind, **options)


CASES = [("normal", "periodic", 4.0, 0.0, 1.0), ("lognormal", "cutoff", 30.0, 0.5, 0.8),
         ("log10normal", "periodic", 4.0, -1.0, 0.3), ("normal", "cutoff", 30.0, 2.0, 3.0)]


@pytest.mark.parametrize("kind, embedding, length, mean, variance", CASES)
def test_points_at_cell_centres_are_the_grid_field(kind, embedding, length, mean, variance):
    g = generator(kind, embedding, length, mean=mean, variance=variance)
    assert g.embedding["method"] == embedding
    grid = g.field(11, index=3).reshape(-1)
    at = g.at(centres(g), 11, index=3)
    np.testing.assert_allclose(at, grid, rtol=1e-9, atol=1e-9 * np.abs(grid).max())


def direct_sum(g, seed, points):
    """The band-limited interpolant written out: every signed mode of
    -n/2 .. n/2 per axis, the Nyquist ones halved, from the full spectrum
    (NumPy's transform of the grid's realisation)."""
    n0, n1, n2 = g.extended
    extended = np.fft.irfftn(zorvel.points.spectrum(g, seed, 0), s=(n2, n1, n0), axes=(0, 1, 2), norm="forward")
    full = np.fft.fftn(extended, norm="forward")

    def axis(n, t):
        m = np.arange(-(n // 2), n // 2 + 1)
        w = np.ones(len(m))
        if n % 2 == 0:
            w[[0, -1]] = 0.5
        return m % n, w * np.exp(2j * np.pi * m * t / n)

    values = []
    for t in points / np.array(g.spacing) - 0.5:
        (i0, e0), (i1, e1), (i2, e2) = axis(n0, t[0]), axis(n1, t[1]), axis(n2, t[2])
        values.append(np.einsum("cba,c,b,a->", full[np.ix_(i2, i1, i0)], e2, e1, e0))
    return np.array(values)


@pytest.mark.parametrize("shape", [SHAPE, (13, 9, 7)], ids=["even", "odd"])
def test_points_anywhere_are_the_band_limited_interpolant(shape):
    g = zorvel.Generator(shape=shape, spacing=SPACING, structures=zorvel.Structure("exponential", 4.0))
    where = np.random.default_rng(2).uniform(0.0, 1.0, (25, 3)) * np.array(shape) * np.array(SPACING)
    expected = direct_sum(g, 5, where)
    assert np.abs(expected.imag).max() < 1e-12  # the halved Nyquist images keep it real
    np.testing.assert_allclose(g.at(where, 5), expected.real, rtol=0, atol=1e-10)


def test_covariance_at_random_points_is_the_models_within_sampling_error():
    # Pairs x, x + h at random offsets of the grid: over R independent
    # realisations the mean of f(x) f(x + h) has standard error
    # sqrt((1 + C(h)^2) / R) (Gaussian, unit variance); each within 4.5 of
    # them plus the embedding's error bound. A smooth model: its band limit
    # leaves nothing between the grid's lags.
    g = zorvel.Generator(shape=(16, 16, 8), structures=zorvel.Structure("gaussian", 6.0))
    rng = np.random.default_rng(7)
    x = rng.uniform([0.0, 0.0, 0.0], [12.0, 12.0, 5.0], (12, 3))
    h = rng.uniform(-1.0, 1.0, (12, 3)) * [3.5, 3.5, 2.5]
    h[0] = 0.0
    y = x + np.abs(h)
    realisations = 400
    products = np.array([np.prod(g.at(np.concatenate([x, y]), 3, index=r).reshape(2, -1), axis=0)
                         for r in range(realisations)])
    model = zorvel._core.model_covariance(g._model, np.abs(h))
    error = np.sqrt((1.0 + model ** 2) / realisations)
    assert np.all(np.abs(products.mean(axis=0) - model) < 4.5 * error + g.embedding["error_bound"])


def data_at_centres(g, count, seed=0):
    cells = np.random.default_rng(seed).choice(np.prod(g.shape), count, replace=False)
    return centres(g)[cells]


@pytest.mark.parametrize("method, kind, embedding, length, noisy", [
    ("simple", "normal", "periodic", 4.0, False), ("ordinary", "lognormal", "cutoff", 30.0, False),
    ("simple", "normal", "cutoff", 30.0, True), ("ordinary", "normal", "periodic", 4.0, True)])
def test_kriging_and_conditioning_at_points_are_the_grids_and_honour_the_data(method, kind, embedding, length,
                                                                            noisy):
    g = generator(kind, embedding, length, mean=0.4, variance=1.7)
    where = data_at_centres(g, 20)
    values = np.random.default_rng(1).normal(0.4, 1.3, len(where))
    options = dict(method=method, measurement_variance=np.full(len(where), 0.05) if noisy else None)
    everywhere = centres(g)
    np.testing.assert_allclose(g.kriged(where, values, at=everywhere, **options),
                               g.kriged(where, values, **options).reshape(-1), rtol=0, atol=1e-9)
    grid = g.conditioned(where, values, 9, index=2, **options).reshape(-1)
    np.testing.assert_allclose(g.conditioned(where, values, 9, index=2, at=everywhere, **options), grid,
                               rtol=1e-9, atol=1e-9)
    stack = g.conditioned(where, values, 9, index=1, n=2, at=where, **options)
    np.testing.assert_array_equal(stack[1], g.conditioned(where, values, 9, index=2, at=where, **options))
    if not noisy:
        honoured = values if kind == "normal" else np.exp(values)
        np.testing.assert_allclose(stack[1], honoured, rtol=1e-8)
        np.testing.assert_allclose(g.kriged(where, values, at=where, **options), values, rtol=0, atol=1e-8)


def test_kriging_at_points_merges_data_of_one_cell_as_the_grid_does():
    g = generator()
    where = np.array([[2.2, 3.1, 1.5], [2.7, 3.4, 2.5], [8.5, 1.05, 4.55]])  # the first two share a cell
    values = [1.0, 2.0, -0.5]
    with pytest.warns(UserWarning, match="merged"):
        grid = g.kriged(where, values).reshape(-1)
    with pytest.warns(UserWarning, match="merged"):
        at = g.kriged(where, values, at=centres(g))
    np.testing.assert_allclose(at, grid, rtol=0, atol=1e-9)


def tetrahedral_box(extent, cuts=(3, 3, 2)):
    """A box of hexahedra each split into 6 tetrahedra (about its 0-6 diagonal)."""
    axes = [np.linspace(0.0, e, c + 1) for e, c in zip(extent, cuts)]
    z, y, x = np.meshgrid(axes[2], axes[1], axes[0], indexing="ij")
    points = np.stack([x, y, z], -1).reshape(-1, 3)
    node = lambda i, j, k: (k * (cuts[1] + 1) + j) * (cuts[0] + 1) + i  # noqa: E731
    tets = []
    for k in range(cuts[2]):
        for j in range(cuts[1]):
            for i in range(cuts[0]):
                v = [node(i, j, k), node(i + 1, j, k), node(i + 1, j + 1, k), node(i, j + 1, k),
                     node(i, j, k + 1), node(i + 1, j, k + 1), node(i + 1, j + 1, k + 1), node(i, j + 1, k + 1)]
                for a, b in ((1, 2), (2, 3), (3, 7), (7, 4), (4, 5), (5, 1)):
                    tets.append([v[0], v[a], v[b], v[6]])
    return meshio.Mesh(points, [("tetra", np.array(tets))], cell_data={"zone": [np.arange(len(tets))]})


def test_tetrahedral_mesh_takes_centroid_values_and_round_trips_through_vtu(tmp_path):
    g = generator("lognormal", mean=1.0, variance=0.5)
    mesh = tetrahedral_box(np.array(g.shape) * np.array(g.spacing))
    sampled = g.on_mesh(mesh, 4, index=1, name="K")
    tets = mesh.cells[0].data
    np.testing.assert_array_equal(sampled.cell_data["K"][0], g.at(mesh.points[tets].mean(axis=1), 4, index=1))
    averaged = g.on_mesh(mesh, 4, index=1, average=True, name="K")
    assert not np.allclose(averaged.cell_data["K"][0], sampled.cell_data["K"][0])
    assert "K" not in mesh.cell_data  # the mesh given is left as it was
    path = tmp_path / "k.vtu"
    zorvel.write_mesh(path, averaged)
    assert os.listdir(tmp_path) == ["k.vtu"]
    back = meshio.read(path)
    np.testing.assert_array_equal(back.cells[0].data, tets)
    np.testing.assert_array_equal(back.cell_data["K"][0], averaged.cell_data["K"][0])
    np.testing.assert_array_equal(back.cell_data["zone"][0], mesh.cell_data["zone"][0])
    where = data_at_centres(g, 6)
    values = np.linspace(-1.0, 1.0, 6)
    for made, name in ((g.kriged(where, values, at=mesh), "kriged"),
                       (g.conditioned(where, values, 4, at=mesh), "conditioned")):
        centroid_values = (g.kriged(where, values, at=mesh.points[tets].mean(axis=1)) if name == "kriged" else
                           g.conditioned(where, values, 4, at=mesh.points[tets].mean(axis=1)))
        np.testing.assert_allclose(made.cell_data[name][0], centroid_values, rtol=1e-12)


CELLS = {  # unit cells: vertices in VTK's order, their volume
    "tetra": ([[0, 0, 0], [1, 0, 0], [0, 1, 0], [0, 0, 1]], 1 / 6),
    "hexahedron": ([[0, 0, 0], [1, 0, 0], [1, 1, 0], [0, 1, 0], [0, 0, 1], [1, 0, 1], [1, 1, 1], [0, 1, 1]], 1.0),
    "wedge": ([[0, 0, 0], [1, 0, 0], [0, 1, 0], [0, 0, 1], [1, 0, 1], [0, 1, 1]], 0.5),
    "pyramid": ([[0, 0, 0], [1, 0, 0], [1, 1, 0], [0, 1, 0], [0, 0, 1]], 1 / 3),
}


@pytest.mark.parametrize("kind", CELLS)
def test_cell_averages_integrate_quadratics_exactly(kind):
    # The quadrature of average=True against the exact mean over the cell,
    # by Gauss-Legendre in collapsed coordinates of the reference cell (a
    # reference independent of the cell's splitting into tetrahedra).
    vertices, volume = CELLS[kind]
    scale, shift = np.array([2.0, 1.0, 0.5]), np.array([0.3, 0.1, 0.2])
    mesh = meshio.Mesh(np.array(vertices, float) * scale + shift, [(kind, np.arange(len(vertices))[None])])
    for function in (lambda p: p[:, 0] ** 2, lambda p: p[:, 0] * p[:, 1] + p[:, 2] ** 2 - p[:, 1]):
        mean = zorvel.mesh.sample(mesh, function, True, "f").cell_data["f"][0][0]
        points, weights = collapsed(kind)
        assert weights.sum() == pytest.approx(volume, rel=1e-12)
        exact = (function(points * scale + shift) * weights).sum() / weights.sum()
        assert mean == pytest.approx(exact, rel=1e-12)


def collapsed(kind, order=6):
    """Points and weights integrating polynomials over the unit cell exactly:
    the cube's Gauss-Legendre rule mapped onto it (its Jacobian in the weights)."""
    nodes, weights = np.polynomial.legendre.leggauss(order)
    nodes, weights = (nodes + 1) / 2, weights / 2
    u, v, w = (a.reshape(-1) for a in np.meshgrid(nodes, nodes, nodes, indexing="ij"))
    weight = np.prod([a.reshape(-1) for a in np.meshgrid(weights, weights, weights, indexing="ij")], axis=0)
    if kind == "tetra":
        return np.stack([u, (1 - u) * v, (1 - u) * (1 - v) * w], -1), weight * (1 - u) ** 2 * (1 - v)
    if kind == "wedge":
        return np.stack([u, (1 - u) * v, w], -1), weight * (1 - u)
    if kind == "pyramid":
        return np.stack([(1 - w) * u, (1 - w) * v, w], -1), weight * (1 - w) ** 2
    return np.stack([u, v, w], -1), weight


def test_pyvista_voxels_take_the_grid_field():
    pyvista = pytest.importorskip("pyvista")
    g = generator("lognormal", variance=0.5)
    grid = pyvista.ImageData(dimensions=np.array(g.shape) + 1, spacing=g.spacing)
    voxels = grid.cast_to_unstructured_grid()
    sampled = g.on_mesh(voxels, 8, name="K")
    assert isinstance(sampled, pyvista.UnstructuredGrid) and "K" not in voxels.cell_data
    np.testing.assert_allclose(sampled.cell_data["K"], g.field(8).reshape(-1), rtol=1e-9)


@pytest.mark.parametrize("points, match", [
    ([[1.0, 1.0, -0.1]], r"point 0.*outside"), ([[1.0, 1.0, 1.0], [12.0, 1.0, 1.0]], r"point 1.*outside"),
    ([[1.0, np.nan, 1.0]], r"point 0.*outside"), ([1.0, 2.0], r"shape \(count, 3\)")])
def test_points_outside_the_domain_are_refused_by_number(points, match):
    with pytest.raises(ValueError, match=match):
        generator().at(points, 1)


@pytest.mark.parametrize("make, error, match", [
    (lambda: zorvel.Generator(shape=SHAPE, structures=zorvel.Structure("exponential", 4.0), noise="counter"),
     ValueError, 'noise="spectral"'),
    (lambda: zorvel.Generator(shape=SHAPE, structures=zorvel.Structure("exponential", 4.0), padding="compact"),
     ValueError, 'noise="spectral"'),
    (lambda: zorvel.Generator(shape=SHAPE, structures=zorvel.Structure("power", 8.0, exponent=1.5)),
     ValueError, "intrinsic"),
])
def test_generators_without_a_spectrum_refuse_points(make, error, match):
    g = make()
    with pytest.raises(error, match=match):
        g.at([[1.0, 1.0, 1.0]], 1)
    with pytest.raises(error, match=match):
        g.kriged([[1.0, 1.0, 1.0]], [0.5], at=[[2.0, 2.0, 2.0]])


def test_without_finufft_points_name_the_package(monkeypatch):
    monkeypatch.setitem(sys.modules, "finufft", None)
    with pytest.raises(ImportError, match="finufft"):
        generator().at([[1.0, 1.0, 1.0]], 1)


def test_unsupported_cells_and_bad_mesh_options_are_refused():
    g = generator()
    mesh = meshio.Mesh([[0, 0, 0], [1, 0, 0], [0, 1, 0], [0, 0, 1]], [("tetra", [[0, 1, 2, 3]])])
    polygons = meshio.Mesh(mesh.points, [("polygon", [[0, 1, 2, 3]])])
    with pytest.raises(ValueError, match="'polygon'"):
        g.on_mesh(polygons, 1)
    with pytest.raises(TypeError, match="average"):
        g.on_mesh(mesh, 1, average="yes")
    outside = meshio.Mesh(mesh.points * 50.0, mesh.cells)
    with pytest.raises(ValueError, match="mesh: the cells' points: point 0"):
        g.on_mesh(outside, 1)
