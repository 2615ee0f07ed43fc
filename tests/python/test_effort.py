"""FFTW's planning effort and its wisdom, through the driver and the package:
estimate keeps the bits it always had; measure gives the same bits for any
thread count and again in a later process that plans from the wisdom file, close
to estimate's; tune fills the wisdom ahead; unknown efforts are refused by name.
Every measured planning runs in a child process with its own wisdom file."""
import json
import os
import subprocess
import sys

import numpy as np
import pytest

import zorvel
from test_driver import cov_items, run_driver, run_items, setup_run


@pytest.fixture(autouse=True)
def no_settings(monkeypatch, tmp_path):
    for name in ("ZORVEL_EFFORT", "ZORVEL_PADDING", "ZORVEL_NOISE", "ZORVEL_THREADS"):
        monkeypatch.delenv(name, raising=False)
    monkeypatch.setenv("ZORVEL_WISDOM", str(tmp_path / "mine.wisdom"))


# An exponential of practical length 4 cells along every axis, as tune takes it.
TUNED = (1.0, 1, 1.0, 4.0, 4.0, 4.0, 1.0, 0.0, 0.0, 0.0, 1.0, 0.0)


def field_run(directory, options=(), structure=None):
    cov = cov_items() if structure is None else cov_items(structure=structure)
    args = setup_run(directory, run_items(ksolver=0, counts=(30, 21, 10), sizes=(1.0, 1.0, 1.0)), cov)
    result = run_driver([*options, *args], directory)
    assert result.returncode == 0, result.stderr
    return (directory / "k.bin").read_bytes()


@pytest.mark.parametrize("padding", ["compact", "exact"])
def test_driver_measure_same_bits_for_threads_and_processes(tmp_path, padding):
    pad = ("--padding", padding)
    default = field_run(tmp_path / "default", pad)
    assert field_run(tmp_path / "estimate", (*pad, "--effort", "estimate")) == default
    first = field_run(tmp_path / "m1", (*pad, "--effort=measure", "--threads", "1"))
    assert (tmp_path / "mine.wisdom").read_text().startswith("(fftw-")
    # Another process, other thread counts, from the saved wisdom.
    for threads in ("2", "3"):
        assert field_run(tmp_path / f"m{threads}", (*pad, "--effort", "measure", "--threads", threads)) == first


@pytest.mark.parametrize("options, environment, mentions", [
    (["--effort", "quick"], {}, "--effort"),
    (["--effort"], {}, "--effort"),
    ([], {"ZORVEL_EFFORT": "quick"}, "ZORVEL_EFFORT"),
    (["tune", "64", "--effort", "estimate"], {}, "--effort"),
    (["tune", "64x0x3"], {}, "SHAPE"),
    (["tune"], {}, "SHAPE"),
])
def test_driver_refuses_unknown_efforts_and_shapes(tmp_path, monkeypatch, options, environment, mentions):
    for name, value in environment.items():
        monkeypatch.setenv(name, value)
    args = [] if options[:1] == ["tune"] else setup_run(tmp_path, run_items(ksolver=0), cov_items())
    result = run_driver([*options, *args], tmp_path)
    assert result.returncode == 2
    assert mentions in result.stderr
    assert not (tmp_path / "k.bin").exists()


def test_driver_tune_saves_the_wisdom_a_run_then_reuses(tmp_path):
    tuned = run_driver(["tune", "30x21x10", "--threads", "2", "--length", "4"], tmp_path)
    assert tuned.returncode == 0, tuned.stderr
    wisdom = tmp_path / "mine.wisdom"
    assert "extended grid" in tuned.stdout and f"saved to {wisdom}" in tuned.stdout
    again = run_driver(["tune", "30x21x10", "--threads", "3", "--length", "4"], tmp_path)
    assert "already held" in again.stdout
    before = wisdom.read_bytes()
    # A run of the tuned grid and model plans from the wisdom: nothing to add.
    field_run(tmp_path / "run", ("--effort", "measure"), structure=TUNED)
    assert wisdom.read_bytes() == before


# One child process: fields of one grid at the given efforts and thread counts,
# and the wisdom report, as JSON (the fields as lists).
CHILD = """
import json, sys, zorvel
shape, padding, runs = json.loads(sys.argv[1])
s = zorvel.Structure("exponential", lengths=(7.0, 5.0, 3.0))
out = []
for effort, threads in runs:
    g = zorvel.Generator(shape=shape, structures=s, padding=padding, effort=effort, threads=threads)
    out.append(g.field(seed=3).ravel().tolist())
print(json.dumps({"fields": out, "wisdom": zorvel.wisdom()}))
"""


def in_child(shape, padding, runs):
    done = subprocess.run([sys.executable, "-c", CHILD, json.dumps([shape, padding, runs])], capture_output=True,
                          text=True, env=os.environ, timeout=300)
    assert done.returncode == 0, done.stderr
    assert done.stderr == ""
    report = json.loads(done.stdout)
    return [np.array(f) for f in report["fields"]], report["wisdom"]


@pytest.mark.parametrize("padding", ["exact", "compact"])
def test_package_measure_agrees_with_estimate_and_is_reproduced_from_wisdom(tmp_path, padding):
    shape = (26, 15, 9)
    runs = [("estimate", 1), ("measure", 1), ("measure", 2), ("measure", 3), ("estimate", 3)]
    (estimated, m1, m2, m3, estimated_again), first = in_child(shape, padding, runs)
    assert first["saved"] and not first["read"] and first["file"] == str(tmp_path / "mine.wisdom")
    assert np.array_equal(m1, m2) and np.array_equal(m1, m3)
    assert np.array_equal(estimated, estimated_again)
    assert np.max(np.abs(m1 - estimated)) <= 1e-12 * np.max(np.abs(estimated))
    (again,), second = in_child(shape, padding, [("measure", 2)])
    assert second["read"] and not second["saved"]
    assert np.array_equal(again, m1)


def test_package_leaves_wisdom_it_learnt_nothing_for_as_it_was(tmp_path):
    shape = (20, 12, 6)
    for grid in (shape, (30, 12, 6)):
        in_child(grid, "exact", [("measure", 1)])
    wisdom = tmp_path / "mine.wisdom"
    before = (wisdom.stat().st_ino, wisdom.read_bytes())
    # An estimate plan between measured ones sets the wisdom aside and puts it
    # back, in another order once it holds several grids.
    _, report = in_child(shape, "exact", [("measure", 1), ("estimate", 1), ("measure", 2)])
    assert report["read"] and not report["saved"]
    assert (wisdom.stat().st_ino, wisdom.read_bytes()) == before


def test_package_tune_plans_the_generator_to_come(tmp_path):
    tuned = in_child_tune(tmp_path)
    assert tuned["extended"] == list(zorvel.Generator(shape=(20, 12, 6), structures=zorvel.tuning.default_structure(
        (20, 12, 6)), padding="compact").extended)
    assert tuned["effort"] == "measure" and tuned["wisdom"]["saved"]


def in_child_tune(tmp_path):
    code = "import json, zorvel; print(json.dumps(zorvel.tune((20, 12, 6), padding='compact', threads=2)))"
    done = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, env=os.environ, timeout=300)
    assert done.returncode == 0, done.stderr
    return json.loads(done.stdout)


@pytest.mark.parametrize("call, mentions", [
    (lambda: zorvel.Generator(shape=(4, 4, 4), structures=zorvel.Structure("gaussian", 2.0), effort="fast"), "effort"),
    (lambda: zorvel.tune((4, 4, 4), effort="estimate"), "effort"),
])
def test_package_refuses_unknown_efforts(call, mentions):
    with pytest.raises(ValueError, match=mentions):
        call()


@pytest.mark.parametrize("quiet", [False, True])
def test_driver_tells_of_a_wisdom_file_it_ignored_unless_quiet(tmp_path, quiet):
    (tmp_path / "mine.wisdom").write_text("not wisdom\n")
    args = setup_run(tmp_path / "run", run_items(ksolver=0), cov_items())
    result = run_driver(["--effort", "measure", *(["--quiet"] if quiet else []), *args], tmp_path / "run")
    assert result.returncode == 0, result.stderr
    assert ("ignored" in result.stderr) != quiet
    assert (tmp_path / "mine.wisdom").read_text().startswith("(fftw-")


GEN_CHILD = """
import json, ZORVEL, zorvel
s = (1.0, 1, 1.0, 7.0, 5.0, 3.0, 1.0, 1.0, 0.0, -1.0, 1.0, 0.0)
field = ZORVEL.gen(30, 21, 10, 1.0, 1.0, 1.0, 5, [s], 0.0, 1.0, 0)
print(json.dumps({"field": field.ravel().tolist(), "wisdom": zorvel.wisdom()}))
"""


def test_gen_takes_its_effort_from_the_environment(tmp_path, monkeypatch):
    def gen_in_child():
        done = subprocess.run([sys.executable, "-c", GEN_CHILD], capture_output=True, text=True, env=os.environ,
                              timeout=300)
        assert done.returncode == 0, done.stderr
        report = json.loads(done.stdout)
        return np.array(report["field"]), report["wisdom"]

    estimated, untouched = gen_in_child()
    assert not untouched["saved"]
    monkeypatch.setenv("ZORVEL_EFFORT", "measure")
    measured, wisdom = gen_in_child()
    assert wisdom["saved"]
    assert np.max(np.abs(measured - estimated)) <= 1e-12 * np.max(np.abs(estimated))
    monkeypatch.setenv("ZORVEL_EFFORT", "sometimes")
    done = subprocess.run([sys.executable, "-c", GEN_CHILD], capture_output=True, text=True, env=os.environ,
                          timeout=300)
    assert done.returncode != 0 and "ZORVEL_EFFORT" in done.stderr
