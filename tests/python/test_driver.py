"""The zorvel command-line driver, run as a user runs it, in temporary directories."""
import os
import re
import shutil
import subprocess
import sys
from pathlib import Path

import numpy as np
import pytest

REPO = Path(__file__).resolve().parents[2]
EXAMPLES = REPO / "examples"
DRIVER = Path(os.environ.get("ZORVEL_DRIVER", REPO / "build" / "apps" / "zorvel")).resolve()

if not DRIVER.is_file():
    if "ZORVEL_DRIVER" in os.environ:
        raise FileNotFoundError(f"ZORVEL_DRIVER names no file: {DRIVER}")
    pytest.skip(f"the driver is not built ({DRIVER})", allow_module_level=True)

SUMMARY = re.compile(r"^wrote (.+): (\d+) values(?:, min (\S+), mean (\S+), max (\S+))?$")
FLOW_NAMES = ["p.bin", "pt.bin", "vx.bin", "vy.bin", "vz.bin", "gp.bin"]
STRUCTURE = (1.0, 1, 1.0, 6.0, 3.0, 2.0, 1.0, 1.0, 0.0, -1.0, 1.0, 0.0)


def run_driver(args, cwd, answers=None):
    return subprocess.run([str(DRIVER), *args], cwd=cwd, input=answers, capture_output=True,
                          text=True, timeout=300)


def write_lines(path, items):
    path.write_text("".join(f"{item}\n" for item in items))


def run_items(ksolver=2, genere=0, gwnwrite=1, file_format=1, psolver=0,
              counts=(16, 12, 8), sizes=(1.0, 1.0, 0.5)):
    noise_name = ["noise.txt"] if gwnwrite == 0 else []
    return [ksolver, genere, gwnwrite, *noise_name, file_format, psolver, *counts, *sizes]


def cov_items(mean=1.5, variance=0.5, field_type=1, structure=STRUCTURE, seed=7):
    return [seed, 1, *structure, mean, variance, field_type, "k.bin"]


def flow_items(gradient=(1.0, 0.5, 0.0)):
    return ["p.bin", "pt.bin", *gradient, "vx.bin", "vy.bin", "vz.bin", "gp.bin"]


def setup_run(directory, run, cov, flow=None):
    directory.mkdir(parents=True, exist_ok=True)
    write_lines(directory / "run.par", run)
    write_lines(directory / "cov.par", cov)
    args = ["run.par", "cov.par"]
    if flow is not None:
        write_lines(directory / "flow.par", flow)
        args.append("flow.par")
    return args


def completed(directory, run, cov, flow=None):
    result = run_driver(setup_run(directory, run, cov, flow), directory)
    assert result.returncode == 0, result.stderr
    return result


def summaries(stdout):
    found = {}
    for line in stdout.splitlines():
        match = SUMMARY.match(line)
        if match:
            name, count, *stats = match.groups()
            found[name] = (int(count), *(float(v) for v in stats if v is not None))
    return found


def read_values(path):
    if path.suffix == ".bin":
        assert path.stat().st_size % 8 == 0
        return np.fromfile(path, dtype="<f8")
    return np.loadtxt(path, ndmin=1)


# ---- the example parameter files ------------------------------------------------------

EXAMPLE_CELLS = 100 * 100 * 50
EXAMPLE_FILES = {"noise.txt": EXAMPLE_CELLS, "permeability.bin": EXAMPLE_CELLS,
                 "pressure_perturbation.bin": EXAMPLE_CELLS, "pressure_total.bin": EXAMPLE_CELLS,
                 "velocity_x.bin": EXAMPLE_CELLS, "velocity_y.bin": EXAMPLE_CELLS,
                 "velocity_z.bin": EXAMPLE_CELLS, "pressure_difference.bin": EXAMPLE_CELLS - 1}


@pytest.fixture(scope="module")
def example_run(tmp_path_factory):
    directory = tmp_path_factory.mktemp("example")
    for name in ("run.par", "cov.par", "flow.par"):
        shutil.copy(EXAMPLES / name, directory)
    result = run_driver(["run.par", "cov.par", "flow.par"], directory)
    assert result.returncode == 0, result.stderr
    return directory, result


def test_example_writes_every_file_at_its_size(example_run):
    directory, result = example_run
    assert result.stderr == ""
    for name, count in EXAMPLE_FILES.items():
        path = directory / name
        if path.suffix == ".bin":
            assert path.stat().st_size == 8 * count, name
        else:
            assert path.read_text().count("\n") == count, name


def test_example_summaries_describe_the_files(example_run):
    directory, result = example_run
    found = summaries(result.stdout)
    assert set(found) == set(EXAMPLE_FILES)
    for name, (count, minimum, mean, maximum) in found.items():
        values = read_values(directory / name)
        assert count == values.size
        scale = max(1.0, np.abs(values).max())
        assert mean == pytest.approx(values.mean(), abs=1e-10 * scale), name
        assert minimum == pytest.approx(values.min(), abs=1e-10 * scale), name
        assert maximum == pytest.approx(values.max(), abs=1e-10 * scale), name
    assert found["permeability.bin"][1] > 0.0  # lognormal


# ---- which field the flow sees -------------------------------------------------------

@pytest.mark.parametrize("mean, variance", [(1.5, 0.5), (0.0, 1.0)],
                         ids=["statistics-imposed", "statistics-skipped"])
@pytest.mark.parametrize("field_type, transform", [(1, np.exp), (2, lambda x: 10.0 ** x)],
                         ids=["lognormal", "log10"])
def test_flow_runs_on_the_normal_field(tmp_path, mean, variance, field_type, transform):
    combined = tmp_path / "combined"
    normal = tmp_path / "normal"
    alone = tmp_path / "alone"
    completed(combined, run_items(ksolver=2), cov_items(mean, variance, field_type), flow_items())
    completed(normal, run_items(ksolver=2), cov_items(mean, variance, 0), flow_items())
    completed(alone, run_items(ksolver=0), cov_items(mean, variance, field_type))

    for name in FLOW_NAMES:
        assert (combined / name).read_bytes() == (normal / name).read_bytes(), name
    assert (combined / "k.bin").read_bytes() == (alone / "k.bin").read_bytes()
    np.testing.assert_allclose(read_values(combined / "k.bin"),
                               transform(read_values(normal / "k.bin")), rtol=1e-14)


def test_flow_on_a_given_field_sees_the_generation_grid(tmp_path):
    generated = tmp_path / "generated"
    completed(generated, run_items(ksolver=2), cov_items(field_type=0), flow_items())
    given = tmp_path / "given"
    given.mkdir()
    field = read_values(generated / "k.bin")
    (given / "field.txt").write_text("".join(f"{v:.17g}\n" for v in field))
    args = setup_run(given, run_items(ksolver=1), cov_items(field_type=0), flow_items())
    result = run_driver([*args, "field.txt"], given)
    assert result.returncode == 0, result.stderr
    assert set(summaries(result.stdout)) == set(FLOW_NAMES)
    for name in FLOW_NAMES:
        assert (given / name).read_bytes() == (generated / name).read_bytes(), name


@pytest.mark.parametrize("ksolver", [0, 2], ids=["permeability", "permeability-then-flow"])
def test_noise_read_from_the_data_file(tmp_path, ksolver):
    drawn = tmp_path / "drawn"
    completed(drawn, run_items(ksolver=0, gwnwrite=0), cov_items(field_type=0))
    given = tmp_path / "given"
    args = setup_run(given, run_items(ksolver=ksolver, genere=1), cov_items(field_type=0),
                     flow_items() if ksolver == 2 else None)
    shutil.copy(drawn / "noise.txt", given / "noise.txt")
    result = run_driver([*args, "noise.txt"], given)
    assert result.returncode == 0, result.stderr
    # The noise file holds ten decimals, so the field agrees to about that.
    np.testing.assert_allclose(read_values(given / "k.bin"), read_values(drawn / "k.bin"),
                               rtol=0, atol=1e-8)


def test_field_as_one_period_of_the_flow(tmp_path):
    # A constant log-permeability of 0.5 on 8 x 8 x 8 unit cells, gradient along x and
    # mean 2: no pressure perturbation, total pressure falling by 1/8 per cell along x.
    args = setup_run(tmp_path, run_items(ksolver=1, psolver=1, counts=(8, 8, 8), sizes=(1, 1, 1)),
                     cov_items(mean=2.0, field_type=0), flow_items(gradient=(1.0, 0.0, 0.0)))
    write_lines(tmp_path / "field.txt", [0.5] * 512)
    result = run_driver([*args, "field.txt"], tmp_path)
    assert result.returncode == 0, result.stderr
    x_index = np.tile(np.arange(1, 9), 64)
    expected = {"p.bin": np.zeros(512), "pt.bin": -x_index / 8.0,
                "vx.bin": np.full(512, 11.0 / 12.0), "vy.bin": np.full(512, -1.0 / 3.0),
                "vz.bin": np.full(512, -1.0 / 3.0),
                "gp.bin": np.where(np.arange(511) % 8 == 7, 0.875, -0.125)}
    for name, values in expected.items():
        np.testing.assert_allclose(read_values(tmp_path / name), values, atol=1e-12, err_msg=name)


# ---- failures ---------------------------------------------------------------------------

FAILURES = {
    "missing run file": (["absent.par", "cov.par"], {}, "absent.par"),
    "missing covariance file": (["run.par", "absent.par"], {}, "absent.par"),
    "truncated run file": (["run.par", "cov.par"], {"run": run_items()[:5]}, "run.par"),
    "truncated covariance file": (["run.par", "cov.par", "flow.par"],
                                  {"cov": cov_items()[:9]}, "cov.par"),
    "flow file not given": (["run.par", "cov.par"], {}, "flow file"),
    "no cells along x": (["run.par", "cov.par", "flow.par"],
                         {"run": run_items(counts=(0, 12, 8))}, "cells along x"),
    "negative cell length": (["run.par", "cov.par", "flow.par"],
                             {"run": run_items(sizes=(1.0, -1.0, 1.0))}, "cell length along y"),
    "unknown run choice": (["run.par", "cov.par", "flow.par"], {"run": run_items(ksolver=3)},
                           "run choice"),
    "unknown noise source": (["run.par", "cov.par", "flow.par"], {"run": run_items(genere=2)},
                             "noise source"),
    "axes not orthogonal": (["run.par", "cov.par", "flow.par"],
                            {"cov": cov_items(structure=STRUCTURE[:9] + (1.0, 0.0, 0.0))},
                            "structure 1"),
    "no structures": (["run.par", "cov.par", "flow.par"],
                      {"cov": [7, 0, 0.0, 1.0, 1, "k.bin"]}, "number of structures"),
    "output directory missing": (["run.par", "cov.par", "flow.par"],
                                 {"flow": ["absent/p.bin", *flow_items()[1:]]}, "absent/p.bin"),
    "two outputs in one file": (["run.par", "cov.par", "flow.par"],
                                {"flow": ["k.bin", *flow_items()[1:]]}, "k.bin"),
}


@pytest.mark.parametrize("args, files, message", FAILURES.values(), ids=FAILURES.keys())
def test_failure_exits_non_zero_and_names_the_cause(tmp_path, args, files, message):
    write_lines(tmp_path / "run.par", files.get("run", run_items()))
    write_lines(tmp_path / "cov.par", files.get("cov", cov_items()))
    write_lines(tmp_path / "flow.par", files.get("flow", flow_items()))
    result = run_driver(args, tmp_path)
    assert result.returncode != 0
    assert message in result.stderr
    assert not list(tmp_path.glob("*.bin")), "nothing is written after a refused run"


@pytest.mark.parametrize("args", [[], ["run.par"], ["--frobnicate"], ["a", "b", "c", "d", "e"]],
                         ids=["no arguments", "one file", "unknown option", "too many files"])
def test_wrong_command_line_prints_the_usage(tmp_path, args):
    result = run_driver(args, tmp_path)
    assert result.returncode == 2
    assert "usage: zorvel RUNFILE COVFILE" in result.stderr


def test_help_and_version(tmp_path):
    help_result = run_driver(["--help"], tmp_path)
    assert help_result.returncode == 0
    assert help_result.stdout.startswith("usage: zorvel RUNFILE COVFILE [FLOWFILE] [DATAFILE]")
    assert "FLOWFILE" in help_result.stdout and "DATAFILE" in help_result.stdout
    version = run_driver(["--version"], tmp_path)
    assert version.returncode == 0
    assert re.fullmatch(r"zorvel \d+\.\d+\.\d+\n", version.stdout)


# ---- the console dialogue ----------------------------------------------------------------

CONSOLE_ANSWERS = [7, 6, 5, 4, 1.0, 1.0, 1.0, "noise.txt", 1,
                   1.0, 1, 1.0, 4.0, 2.0, 2.0, 1, 0, 0, 0, 1, 0,
                   1.0, 0.25, 1, "k.txt", 1.0, 0.0, 0.0,
                   "p.txt", "pt.txt", "vx.txt", "vy.txt", "vz.txt", "gp.txt"]


def test_interactive_run_through_a_pipe(tmp_path):
    result = run_driver(["--interactive"], tmp_path,
                        answers="".join(f"{a}\n" for a in CONSOLE_ANSWERS))
    assert result.returncode == 0, result.stderr
    cells = 6 * 5 * 4
    expected = {"noise.txt": cells, "k.txt": cells, "p.txt": cells, "pt.txt": cells,
                "vx.txt": cells, "vy.txt": cells, "vz.txt": cells, "gp.txt": cells - 1}
    assert {name: entry[0] for name, entry in summaries(result.stdout).items()} == expected
    for name, count in expected.items():
        assert (tmp_path / name).read_text().count("\n") == count, name
    assert read_values(tmp_path / "k.txt").min() > 0.0


def test_interactive_input_ending_early_fails(tmp_path):
    result = run_driver(["--interactive"], tmp_path,
                        answers="".join(f"{a}\n" for a in CONSOLE_ANSWERS[:-1]))
    assert result.returncode != 0
    assert "pressure difference" in result.stderr


# ---- the picture of the example ----------------------------------------------------------

def test_plot_example_saves_a_picture(tmp_path):
    pytest.importorskip("matplotlib")
    module_directory = str(Path(pytest.importorskip("ZORVEL").__file__).resolve().parent)
    env = {**os.environ, "PYTHONPATH": os.pathsep.join(
        filter(None, [module_directory, os.environ.get("PYTHONPATH")]))}
    write_lines(tmp_path / "run.par", run_items(counts=(24, 20, 10)))
    write_lines(tmp_path / "cov.par", cov_items())
    result = subprocess.run([sys.executable, str(EXAMPLES / "plot_field.py"), "--run", "run.par",
                             "--cov", "cov.par", "--output", "field.png"],
                            cwd=tmp_path, env=env, capture_output=True, text=True, timeout=300)
    assert result.returncode == 0, result.stderr
    assert (tmp_path / "field.png").read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"
