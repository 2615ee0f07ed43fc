"""Pictures (matplotlib, Agg), pyvista grids and rectilinear .vtr files as
GSTools writes them."""
import numpy as np
import pytest

import zorvel

FIELD = np.random.default_rng(6).normal(size=(4, 5, 6))   # (NZ, NY, NX)


@pytest.fixture
def pyplot():
    matplotlib = pytest.importorskip("matplotlib")
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    yield plt
    plt.close("all")


def test_slices_show_the_three_planes_through_the_cell(pyplot):
    import zorvel.plot
    axes = zorvel.plot.slices(FIELD, spacing=(1.0, 2.0, 0.5), at=(1, 2, 3))
    shown = [np.asarray(ax.get_images()[0].get_array()) for ax in axes]
    np.testing.assert_array_equal(shown[0], FIELD[3])            # x-y at k = 3
    np.testing.assert_array_equal(shown[1], FIELD[:, 2, :])      # x-z at j = 2
    np.testing.assert_array_equal(shown[2], FIELD[:, :, 1])      # y-z at i = 1
    assert axes[1].get_images()[0].get_extent() == [0.0, 6.0, 0.0, 2.0]
    with pytest.raises(ValueError, match="outside the grid"):
        zorvel.plot.slices(FIELD, at=(6, 0, 0))


def test_variogram_beside_model_and_histogram(pyplot):
    import zorvel.plot
    s = zorvel.Structure("exponential", 3.0)
    points = np.random.default_rng(1).uniform(0, 10, (200, 3))
    empirical = zorvel.scattered_variogram(points, np.random.default_rng(2).normal(size=200), 8,
                                           directions=[(1, 0, 0), (0, 1, 0)])
    ax = empirical.plot(model=zorvel.Model([s]))
    assert len(ax.collections) == 2 and len(ax.lines) == 2
    line = ax.lines[0].get_data()
    np.testing.assert_allclose(line[1], s.variogram(line[0], empirical.directions[0]))
    assert len(s.plot().lines) == 3
    ax = zorvel.plot.histogram(np.exp(FIELD), log=True)
    assert sum(p.get_height() * p.get_width() for p in ax.patches) == pytest.approx(1.0)


def legend_texts_and_whether_outside(ax):
    figure = ax.figure
    figure.canvas.draw()
    renderer = figure.canvas.get_renderer()
    legend = ax.get_legend()
    box, axes_box = legend.get_window_extent(renderer), ax.get_window_extent(renderer)
    return [t.get_text() for t in legend.get_texts()], box.x0 >= axes_box.x1


@pytest.mark.parametrize("draw, expected", [
    ("empirical", ["empirical, (0.87, 0.50, 0.00)", "empirical, (0.00, 0.00, 1.00)",
                   "model, (0.87, 0.50, 0.00)", "model, (0.00, 0.00, 1.00)"]),
    ("model", ["model, x", "model, (0.60, -0.80, 0.00)"]),
])
def test_legends_name_directions_as_two_decimal_vectors_right_of_the_data(pyplot, draw, expected):
    import zorvel.plot
    model = zorvel.Model([zorvel.Structure("exponential", 3.0)])
    if draw == "empirical":
        points = np.random.default_rng(3).uniform(0, 10, (150, 3))
        empirical = zorvel.scattered_variogram(points, np.random.default_rng(4).normal(size=150), 6,
                                               directions=[(np.sqrt(3) / 2, 0.5, 0.0), (0, 0, 1)])
        ax = zorvel.plot.variogram(empirical, model)
    else:
        # A component that rounds to -0.00 is shown as 0.00.
        ax = zorvel.plot.model(model, directions=("x", (0.6, -0.8, -1e-9)))
    texts, outside = legend_texts_and_whether_outside(ax)
    assert texts == expected
    assert outside


def test_to_pyvista_holds_the_cells_in_vtk_order():
    pytest.importorskip("pyvista")
    grid = zorvel.to_pyvista({"lnK": FIELD, "K": np.exp(FIELD)}, spacing=(1.0, 2.0, 0.5), origin=(10.0, 0.0, -2.0))
    assert grid.n_cells == FIELD.size and grid.dimensions == (7, 6, 5)
    assert grid.bounds[0] == 10.0 and grid.bounds[3] == 10.0 and grid.bounds[5] == 0.0
    index = grid.find_closest_cell((10.0 + 3.5, 2.0 * 1.5, -2.0 + 0.25))    # the centre of cell (3, 1, 0)
    assert grid.cell_data["lnK"][index] == FIELD[0, 1, 3]
    np.testing.assert_array_equal(grid.cell_data["K"], np.exp(FIELD).ravel())


def write_vtr(path, x, y, z, point_data=None, cell_data=None):
    vtk = pytest.importorskip("vtk")
    from vtk.util.numpy_support import numpy_to_vtk
    grid = vtk.vtkRectilinearGrid()
    grid.SetDimensions(len(x), len(y), len(z))
    for setter, values in ((grid.SetXCoordinates, x), (grid.SetYCoordinates, y), (grid.SetZCoordinates, z)):
        setter(numpy_to_vtk(np.asarray(values, dtype=np.float64), deep=True))
    for data, arrays in ((grid.GetPointData(), point_data or {}), (grid.GetCellData(), cell_data or {})):
        for name, values in arrays.items():
            array = numpy_to_vtk(np.ascontiguousarray(values).ravel(), deep=True)
            array.SetName(name)
            data.AddArray(array)
    writer = vtk.vtkXMLRectilinearGridWriter()
    writer.SetFileName(str(path))
    writer.SetInputData(grid)
    writer.SetDataModeToAppended()
    writer.EncodeAppendedDataOff()
    writer.SetCompressorTypeToNone()
    writer.Write()


def test_vtr_of_equal_steps_reads_as_an_image(tmp_path):
    path = tmp_path / "field.vtr"
    points = np.arange(4 * 5 * 7, dtype=np.float64).reshape(4, 5, 7)
    write_vtr(path, 2.0 + 0.5 * np.arange(7), np.arange(5) * 3.0, -1.0 + np.arange(4.0), point_data={"p": points},
              cell_data={"c": FIELD[:3, :4, :6]})
    image = zorvel.read_vti(path)
    assert image.shape == (6, 4, 3) and image.origin == (2.0, 0.0, -1.0) and image.spacing == (0.5, 3.0, 1.0)
    np.testing.assert_array_equal(image.point_data["p"], points)
    np.testing.assert_array_equal(image.cell_data["c"], FIELD[:3, :4, :6])
    uneven = tmp_path / "uneven.vtr"
    write_vtr(uneven, [0.0, 1.0, 3.0], [0.0, 1.0], [0.0, 1.0], point_data={"p": np.zeros((2, 2, 3))})
    with pytest.raises(ValueError, match="x coordinates are not equally spaced"):
        zorvel.read_vti(uneven)
    assert zorvel.read_vtr(uneven).coordinates[0].tolist() == [0.0, 1.0, 3.0]


def test_vtr_that_gstools_writes(tmp_path):
    gs = pytest.importorskip("gstools")
    srf = gs.SRF(gs.Gaussian(dim=3, len_scale=4.0), seed=3)
    srf.structured([np.arange(6.0), np.arange(4.0) * 2.0, np.arange(3.0) * 0.5])
    srf.vtk_export(str(tmp_path / "srf"))
    image = zorvel.read_vti(tmp_path / "srf.vtr")
    np.testing.assert_array_equal(image.point_data["field"].T, srf.field)   # GSTools indexes [x, y, z]
    assert image.spacing == (1.0, 2.0, 0.5) and image.shape == (5, 3, 2)


def test_truncated_vtr_is_refused(tmp_path):
    path = tmp_path / "field.vtr"
    write_vtr(path, np.arange(3.0), np.arange(3.0), np.arange(3.0), point_data={"p": np.zeros(27)})
    content = path.read_bytes()
    cut = tmp_path / "cut.vtr"
    cut.write_bytes(content[:content.rindex(b"</AppendedData>") - 100])
    with pytest.raises(ValueError, match="cut.vtr"):
        zorvel.read_vtr(cut)
