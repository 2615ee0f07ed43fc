#!/usr/bin/env python3
"""Generates the example field with the zorvel package and saves a picture of it.

The picture shows three orthogonal slices of ln K through the middle of the grid and,
beside them, the empirical variogram along x, y and z with the model variogram of the
covariance structures: the longer correlation along the rotated first axis, the
shorter one across it and the short vertical one are visible in both.

    python3 examples/plot_field.py [--run RUNFILE] [--cov COVFILE] [--output field.png]

The grid and the covariance are read from the example parameter files, so the
picture shows the field that `zorvel examples/run.par examples/cov.par ...` writes
(as ln K: the normal field, before the lognormal transform): compact padding gives
the bits of ZORVEL.gen and of the driver. The variograms are zorvel.variogram (by
FFT, all lags at once) and zorvel.model_variogram.
Needs numpy and matplotlib (pip install ".[plot]").
"""
import argparse
import math
from pathlib import Path

import numpy as np

import zorvel

HERE = Path(__file__).resolve().parent


def items(path):
    """The leading token of every line: the parameter files hold one item per line."""
    return [line.split()[0] if line.split() else "" for line in Path(path).read_text().splitlines()]


def read_grid(run_file):
    values = items(run_file)
    position = 3 if int(values[2]) != 0 else 4  # the noise file name follows a 0
    position += 2  # field file format, flow placement
    counts = [int(v) for v in values[position:position + 3]]
    sizes = [float(v) for v in values[position + 3:position + 6]]
    return counts, sizes


def read_covariance(cov_file):
    """Seed, structure tuples as ZORVEL.gen takes them, mean and variance of ln K."""
    values = items(cov_file)
    seed, count = int(values[0]), int(values[1])
    structures = []
    for s in range(count):
        block = values[2 + 12 * s:14 + 12 * s]
        weight, model, exponent = float(block[0]), int(block[1]), float(block[2])
        lengths = [float(v) for v in block[3:6]]
        axis_values = [float(v) for v in block[6:12]]
        structures.append((weight, model, exponent, *lengths, *axis_values))
    rest = values[2 + 12 * count:]
    return seed, structures, float(rest[0]), float(rest[1])


def plot(field, sizes, structures, variance, output):
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    nz, ny, nx = field.shape
    dx, dy, dz = sizes
    figure = plt.figure(figsize=(15, 9), constrained_layout=True)
    grid = figure.add_gridspec(2, 3, height_ratios=[1.2, 1])
    limits = dict(vmin=np.percentile(field, 1), vmax=np.percentile(field, 99), cmap="viridis",
                  origin="lower", interpolation="nearest")
    slices = [
        (field[nz // 2, :, :], (0, nx * dx, 0, ny * dy), "x (m)", "y (m)", f"horizontal slice, z = {nz // 2 * dz:g} m"),
        (field[:, ny // 2, :], (0, nx * dx, 0, nz * dz), "x (m)", "z (m)", f"vertical slice, y = {ny // 2 * dy:g} m"),
        (field[:, :, nx // 2], (0, ny * dy, 0, nz * dz), "y (m)", "z (m)", f"vertical slice, x = {nx // 2 * dx:g} m"),
    ]
    for column, (values, extent, xlabel, ylabel, title) in enumerate(slices):
        axes = figure.add_subplot(grid[0, column])
        image = axes.imshow(values, extent=extent, **limits)
        axes.set(xlabel=xlabel, ylabel=ylabel, title=title)
    figure.colorbar(image, ax=figure.axes, label="ln K", shrink=0.8)

    axes = figure.add_subplot(grid[1, :])
    for axis, name, cells, size, colour in [("x", "x", nx, dx, "C0"), ("y", "y", ny, dy, "C1"),
                                            ("z", "z", nz, dz, "C2")]:
        max_lag = max(1, min(cells // 2, 60)) * size
        lags, gamma = zorvel.variogram(field, sizes, axis, max_lag=max_lag)
        axes.plot(lags[1:], gamma[1:], "o", color=colour, markersize=3, label=f"field, along {name}")
        fine = np.linspace(0.0, lags[-1], 200)
        axes.plot(fine, zorvel.model_variogram(structures, fine, axis, variance=variance),
                  "-", color=colour, label=f"model, along {name}")
    axes.set(xlabel="lag (m)", ylabel="semivariance of ln K",
             title="empirical variogram beside the model")
    axes.legend(ncol=3)
    figure.savefig(output, dpi=110)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--run", default=HERE / "run.par", help="run parameter file")
    parser.add_argument("--cov", default=HERE / "cov.par", help="covariance parameter file")
    parser.add_argument("--output", default="field.png", help="picture to write")
    arguments = parser.parse_args()

    (nx, ny, nz), sizes = read_grid(arguments.run)
    seed, structures, mean, variance = read_covariance(arguments.cov)
    generator = zorvel.Generator(shape=(nx, ny, nz), spacing=sizes, structures=structures, mean=mean,
                                 variance=variance, padding="compact")
    log_permeability = generator.field(seed)
    plot(log_permeability, sizes, structures, variance, arguments.output)
    print(f"{arguments.output}: ln K on {nx} x {ny} x {nz} cells, "
          f"mean {log_permeability.mean():.4f}, variance {log_permeability.var():.4f} "
          f"(model {mean:g} and {variance:g}); {math.prod((nx, ny, nz))} cells")


if __name__ == "__main__":
    main()
