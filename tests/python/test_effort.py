"""FFTW's planning effort and its wisdom, through the driver and the package:
estimate keeps the bits it always had; measure gives the same bits for any
thread count and again in a later process that plans from the wisdom file, close
to estimate's; tune fills the wisdom ahead and fails when it cannot; unknown
efforts and shapes are refused by name; what is planted in the wisdom cache
neither hangs a plan nor is trusted, and is said once. Every measured planning
runs in a child process with its own wisdom file."""
import json
import os
import stat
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
    (["tune", "8x8x8x8"], {}, "three cell counts"),
    (["tune", "8x8x8x0"], {}, "from 1, not 0"),
    (["tune", "8x8"], {}, "three cell counts"),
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


# What is planted where the wisdom goes, and what the report must then say. Each
# is made in a private cache directory `cache` whose wisdom file is `file`.
def plant_fifo(cache, file, outside):
    os.mkfifo(file, 0o600)


def plant_link_to_fifo(cache, file, outside):
    os.mkfifo(outside / "pipe", 0o600)
    file.symlink_to(outside / "pipe")


def plant_lock_link(cache, file, outside):
    (cache / (file.name + ".lock")).symlink_to(outside / "nologin")


def plant_shared_directory(cache, file, outside):
    file.write_text("not wisdom\n")
    cache.chmod(0o1777)


def plant_foreign_file(cache, file, outside):
    file.write_text("not wisdom\n")
    os.chown(file, 65534, 65534)


PLANTED = [
    pytest.param(plant_fifo, {"ignored": True, "failed": True, "refused": False}, "is not a regular file", id="fifo"),
    pytest.param(plant_link_to_fifo, {"ignored": True, "failed": True, "refused": False}, "is a symbolic link",
                 id="link_to_fifo"),
    pytest.param(plant_lock_link, {"ignored": False, "failed": True, "refused": True}, "is a symbolic link",
                 id="lock_linked_outside"),
    pytest.param(plant_shared_directory, {"ignored": False, "failed": False, "refused": True},
                 "writable by group or others", id="world_writable_directory"),
    pytest.param(plant_foreign_file, {"ignored": False, "failed": False, "refused": True}, "belongs to another user",
                 id="another_users_file",
                 marks=pytest.mark.skipif(os.geteuid() != 0, reason="giving a file away needs root")),
]


@pytest.fixture
def planted_cache(tmp_path, monkeypatch, request):
    """A private cache directory with the case's entry planted, the wisdom pointed
    at it; yields the file and the place outside the cache."""
    cache, outside = tmp_path / "cache", tmp_path / "outside"
    cache.mkdir(mode=0o700)
    outside.mkdir()
    file = cache / "mine.wisdom"
    request.param(cache, file, outside)
    monkeypatch.setenv("ZORVEL_WISDOM", str(file))
    before = {p.name: p.lstat() for p in cache.iterdir()}
    yield file, outside
    after = {p.name: p.lstat() for p in cache.iterdir()}
    # Nothing created outside the cache, nothing but a lock file in it, and what
    # was planted is left as it was.
    assert list(outside.iterdir()) in ([], [outside / "pipe"])
    assert set(after) - set(before) <= {file.name + ".lock"}
    for name, info in before.items():
        assert (stat.S_IFMT(after[name].st_mode), after[name].st_ino) == (stat.S_IFMT(info.st_mode), info.st_ino)
    cache.chmod(0o700)


@pytest.mark.parametrize("planted_cache, expected, reason", PLANTED, indirect=["planted_cache"])
def test_package_neither_hangs_on_nor_trusts_a_planted_cache_and_says_why(planted_cache, expected, reason):
    # A hang is a timeout of the child, not of the test run.
    (_,), report = in_child((12, 10, 6), "compact", [("measure", 1)])
    assert {key: report[key] for key in expected} == expected
    assert not report["read"] and not report["saved"]
    assert reason in report["reason"] and str(planted_cache[0].parent) in report["reason"]


@pytest.mark.parametrize("planted_cache, expected, reason", PLANTED, indirect=["planted_cache"])
def test_driver_tune_fails_on_a_planted_cache_saying_why_once(tmp_path, planted_cache, expected, reason):
    tuned = run_driver(["tune", "12x10x6"], tmp_path)
    assert tuned.returncode == 1, tuned.stderr
    assert "tuned 12x10x6" in tuned.stdout
    assert tuned.stderr.count(reason) == 1, tuned.stderr


@pytest.mark.parametrize("planted_cache, expected, reason", PLANTED[:3], indirect=["planted_cache"])
def test_driver_run_keeps_its_field_over_a_planted_cache_and_logs_it_once(tmp_path, planted_cache, expected, reason):
    args = setup_run(tmp_path / "run", run_items(ksolver=0), cov_items())
    result = run_driver(["--effort", "measure", *args], tmp_path / "run")
    assert result.returncode == 0, result.stderr
    assert result.stderr.count(reason) == 1, result.stderr
    assert (tmp_path / "run" / "k.bin").stat().st_size > 0


@pytest.mark.parametrize("environment, says", [
    ({"ZORVEL_WISDOM": "off"}, "off"),
    ({"ZORVEL_WISDOM": "/proc/self/no such directory/x.wisdom"}, "cannot be made"),
    ({"ZORVEL_FFT": "fourt"}, "not FFTW"),
])
def test_driver_tune_exits_non_zero_when_no_wisdom_could_be_kept(tmp_path, monkeypatch, environment, says):
    for name, value in environment.items():
        monkeypatch.setenv(name, value)
    tuned = run_driver(["tune", "12x10x6"], tmp_path)
    assert tuned.returncode == 1
    assert says in tuned.stderr and ("nothing kept" in tuned.stderr or "no wisdom kept" in tuned.stderr), tuned.stderr
