"""zorvel --flow darcy: the driver's flow files from zorvel_darcy, run as a user runs it."""
import os
import subprocess
from pathlib import Path

import numpy as np
import pytest

REPO = Path(__file__).resolve().parents[2]
DRIVER = Path(os.environ.get("ZORVEL_DRIVER", REPO / "build" / "apps" / "zorvel")).resolve()

if not DRIVER.is_file():
    pytest.skip(f"the driver is not built ({DRIVER})", allow_module_level=True)

FLOW_FILES = ["p.bin", "pt.bin", "vx.bin", "vy.bin", "vz.bin", "gp.bin"]
GAUSSIAN = (1.0, 2, 1.0, 8.0, 6.0, 4.0, 1.0, 0.0, 0.0, 0.0, 1.0, 0.0)


def write_lines(path, items):
    path.write_text("".join(f"{item}\n" for item in items))


def run_darcy(directory, ksolver, counts, sizes, gradient, mean=0.0, variance=1.0, field_type=0,
              data=None, flow="darcy"):
    """Binary files, placement mode 0 (which the Darcy flow does not read)."""
    write_lines(directory / "run.par", [ksolver, 0, 1, 1, 0, *counts, *sizes])
    write_lines(directory / "cov.par", [3, 1, *GAUSSIAN, mean, variance, field_type, "k.bin"])
    write_lines(directory / "flow.par", ["p.bin", "pt.bin", *gradient, "vx.bin", "vy.bin", "vz.bin", "gp.bin"])
    args = ["--flow", flow, "run.par", "cov.par", "flow.par"]
    if data is not None:
        write_lines(directory / "field.txt", [f"{v:.17g}" for v in data])
        args.append("field.txt")
    return subprocess.run([str(DRIVER), *args], cwd=directory, capture_output=True, text=True, timeout=300)


def read(directory, name):
    return np.fromfile(directory / name, dtype="<f8")


def test_given_field_gives_the_first_order_solution_in_every_file(tmp_path):
    # Y = mu + a cos(kx x): h' = a Jx / kx sin(kx x), q'x = 0 (continuity along x),
    # q'y, q'z = K_G a Jy, Jz cos(kx x); totals -J.x + h' and K_G J + q'.
    counts, sizes, J = (16, 4, 2), (0.5, 1.0, 2.0), (0.8, -0.4, 0.3)
    mu, a = 1.2, 0.1
    k, j, i = np.indices(counts[::-1])
    x, y, z = i * sizes[0], j * sizes[1], k * sizes[2]
    kx = 2 * np.pi / (counts[0] * sizes[0])
    lnk = mu + a * np.cos(kx * x)
    result = run_darcy(tmp_path, 1, counts, sizes, J, data=lnk.ravel())
    assert result.returncode == 0, result.stderr
    KG = np.exp(mu)
    head_perturbation = a * J[0] / kx * np.sin(kx * x)
    head = head_perturbation - (J[0] * x + J[1] * y + J[2] * z)
    expected = {"p.bin": head_perturbation, "pt.bin": head, "vx.bin": np.full(lnk.shape, KG * J[0]),
                "vy.bin": KG * J[1] + KG * a * J[1] * np.cos(kx * x),
                "vz.bin": KG * J[2] + KG * a * J[2] * np.cos(kx * x),
                "gp.bin": np.diff(head.ravel())}
    for name, values in expected.items():
        np.testing.assert_allclose(read(tmp_path, name), values.ravel(), rtol=0, atol=1e-12, err_msg=name)
    assert not (tmp_path / "realization.test").exists()


def test_base_10_field_is_taken_to_natural_logarithms(tmp_path):
    # The mean flux is exactly K_G J (the zero mode carries no perturbation),
    # K_G the geometric mean of the permeability the driver wrote.
    J = (1.0, 0.5, 0.0)
    result = run_darcy(tmp_path, 2, (16, 12, 8), (1.0, 1.0, 1.0), J, mean=-1.0, variance=0.04, field_type=2)
    assert result.returncode == 0, result.stderr
    geometric_mean = np.exp(np.log(read(tmp_path, "k.bin")).mean())
    for name, component in zip(["vx.bin", "vy.bin", "vz.bin"], J):
        assert read(tmp_path, name).mean() == pytest.approx(geometric_mean * component, rel=1e-12, abs=1e-15)


def test_unknown_flow_is_a_usage_error(tmp_path):
    result = run_darcy(tmp_path, 1, (4, 4, 4), (1.0, 1.0, 1.0), (1.0, 0.0, 0.0), data=[0.0] * 64,
                       flow="physical")
    assert result.returncode == 2
    assert "unknown flow 'physical'" in result.stderr
    assert not any((tmp_path / name).exists() for name in FLOW_FILES)
