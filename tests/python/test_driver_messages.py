"""The drivers' own words on standard error: English, after "zorvel: " (or "zorvel-mpi: ")
and the file; the documented reader's lines kept word for word beside them. A file that
cannot be opened, files given in the wrong order, a word where a number belongs, and the
log line of a conditioned run."""
import os
import subprocess
from pathlib import Path

import numpy as np
import pytest

REPO = Path(__file__).resolve().parents[2]
DRIVER = Path(os.environ.get("ZORVEL_DRIVER", REPO / "build" / "apps" / "zorvel")).resolve()
MPI_DRIVER = Path(os.environ.get("ZORVEL_MPI_DRIVER", DRIVER.parent / "zorvel-mpi")).resolve()

if not DRIVER.is_file():
    pytest.skip(f"the driver is not built ({DRIVER})", allow_module_level=True)

CELLS, SIZES = (8, 6, 4), (1.0, 1.0, 1.0)
# Permeability run, drawn noise not written, binary field file.
RUN = [0, 0, 1, 1, 0, *CELLS, *SIZES]
# A flow run on the generated field, the noise written to noise.txt.
FLOW_RUN = [2, 0, 0, "noise.txt", 1, 0, *CELLS, *SIZES]
STRUCTURE = [1.0, 1, 1.0, 4.0, 3.0, 2.0, 1.0, 0.0, 0.0, 0.0, 1.0, 0.0]
COVARIANCE = [7, 1, *STRUCTURE, 1.5, 0.5, 1, "k.bin"]
FLOW = ["p.bin", "pt.bin", 1.0, 0.0, 0.0, "vx.bin", "vy.bin", "vz.bin", "gp.bin"]


def write_lines(path, items):
    path.write_text("".join(f"{item}\n" for item in items))


def run(program, args, cwd):
    return subprocess.run([str(program), *args], cwd=cwd, capture_output=True, text=True, timeout=120)


def drivers():
    found = [pytest.param(DRIVER, "zorvel", id="zorvel")]
    if MPI_DRIVER.is_file():
        found.append(pytest.param(MPI_DRIVER, "zorvel-mpi", id="zorvel-mpi"))
    return found


@pytest.fixture
def files(tmp_path):
    write_lines(tmp_path / "run.par", RUN)
    write_lines(tmp_path / "flowrun.par", FLOW_RUN)
    write_lines(tmp_path / "cov.par", COVARIANCE)
    write_lines(tmp_path / "flow.par", FLOW)
    write_lines(tmp_path / "commented.par", [f"{item} the {i}th item" if i < 17 else item
                                             for i, item in enumerate(COVARIANCE)])
    return tmp_path


@pytest.mark.parametrize("program, name", drivers())
@pytest.mark.parametrize("args, place, role", [
    (["no_such.par", "cov.par"], "first", "run file"),
    (["run.par", "no_such.par"], "second", "covariance file"),
])
def test_a_file_that_cannot_be_opened_keeps_the_documented_line_then_names_its_role(
        files, program, name, args, place, role):
    result = run(program, args, files)
    assert result.returncode == 1
    lines = result.stderr.splitlines()
    # The documented words first (scripts match them), then the driver's own line.
    documented = next(i for i, line in enumerate(lines)
                      if line.endswith(" :impossible d'ouvrir no_such.par: No such file or directory"))
    assert lines[documented + 1] == (f"{name}: no_such.par: cannot open the {role} (the {place} file given): "
                                     "No such file or directory")
    assert not (files / "k.bin").exists()


def test_a_missing_flow_file_is_named_after_the_run_choice_asks_for_it(files):
    result = run(DRIVER, ["flowrun.par", "cov.par", "no_such.par"], files)
    assert result.returncode == 1
    assert "impossible d'ouvrir no_such.par: No such file or directory" in result.stderr
    assert "zorvel: no_such.par: cannot open the flow file (the third file given)" in result.stderr


@pytest.mark.parametrize("program, name", drivers())
@pytest.mark.parametrize("args, named, given, shape", [
    (["cov.par", "run.par"], "cov.par", "run file", "covariance file"),
    (["flow.par", "cov.par"], "flow.par", "run file", "flow file"),
    (["run.par", "run.par"], "run.par", "covariance file", "run file"),
    # Comments after the numbers, as the reader allows them, hide no shape.
    (["commented.par", "run.par"], "commented.par", "run file", "covariance file"),
])
def test_files_in_the_wrong_order_are_named_before_anything_is_read(files, program, name, args, named, given,
                                                                   shape):
    result = run(program, args, files)
    assert result.returncode == 1
    assert (f"{name}: {named}: given as the {given}, it has the shape of a {shape}: "
            "are the files in the wrong order?") in result.stderr
    assert "Error:" not in result.stderr
    assert result.stdout == ""


@pytest.mark.parametrize("args, named, given, shape", [
    (["flowrun.par", "flow.par", "cov.par"], "flow.par", "covariance file", "flow file"),
    (["flowrun.par", "cov.par", "cov.par"], "cov.par", "third file", "covariance file"),
])
def test_a_flow_run_names_a_misplaced_third_file(files, args, named, given, shape):
    result = run(DRIVER, args, files)
    assert result.returncode == 1
    assert f"zorvel: {named}: given as the {given}, it has the shape of a {shape}" in result.stderr
    assert "then the flow file or the data file" in result.stderr


@pytest.mark.parametrize("covariance", ["cov.par", "commented.par"])
def test_files_in_their_order_draw_no_order_message(files, covariance):
    result = run(DRIVER, ["flowrun.par", covariance, "flow.par"], files)
    assert result.returncode == 0, result.stderr
    assert "wrong order" not in result.stderr and "warning" not in result.stderr


@pytest.mark.parametrize("program, name", drivers())
@pytest.mark.parametrize("line, item, text", [
    (6, "correlation lengths of structure 1 of the 1 it announces", "forty"),
    (15, "mean", "one and a half"),
    (16, "variance", ""),
])
def test_a_word_for_a_number_reads_as_zero_with_a_warning_naming_file_line_and_item(
        files, program, name, line, item, text):
    items = list(COVARIANCE)
    items[line - 1] = text
    write_lines(files / "cov.par", items)
    result = run(program, ["run.par", "cov.par"], files)
    assert (f"{name}: warning: cov.par, line {line}: '{text}' holds no number: "
            f"0 is read for the {item}") in result.stderr
    # The documented reading is kept: 0, as zorvel's echo shows (a variance of 0
    # is refused further on, as before).
    if name == "zorvel":
        assert ("correlation lengths 0 3 2" in result.stdout) == (line == 6)


def test_a_conditioned_run_logs_its_data_its_kriging_and_its_misfit(files):
    data = [(0.5, 0.5, 0.5, 1.0), (5.2, 3.1, 2.5, -0.5), (7.9, 5.9, 3.9, 0.25)]
    (files / "data.txt").write_text("".join(" ".join(map(str, d)) + "\n" for d in data))
    for options, method, road in [([], "simple", "dense road (--solver auto)"),
                                  (["--kriging", "ordinary", "--solver", "iterative"], "ordinary",
                                   "iterative road (--solver iterative, ")]:
        result = run(DRIVER, ["--condition", "data.txt", *options, "run.par", "cov.par"], files)
        assert result.returncode == 0, result.stderr
        log = [line for line in result.stdout.splitlines() if line.startswith("conditioned on ")]
        assert len(log) == 1, result.stdout
        assert log[0].startswith(f"conditioned on 3 data (3 cells) of data.txt: {method} kriging, {road}")
        misfit = float(log[0].rsplit(" ", 1)[1])
        # The data are honoured to the kriging tolerance (1e-8 of the standard deviation).
        assert 0 <= misfit <= 1e-8 * np.sqrt(0.5)
    assert "conditioned" not in run(DRIVER, ["run.par", "cov.par"], files).stdout
