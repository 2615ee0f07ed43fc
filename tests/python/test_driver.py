"""The zorvel command-line driver, run as a user runs it, in temporary directories."""
import os
import re
import shutil
import signal
import subprocess
import sys
import time
from fractions import Fraction
from pathlib import Path

import numpy as np
import pytest

from terminal import open_terminal, read_until_closed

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


@pytest.mark.parametrize("mean", [1e308, -1.7e308])
def test_the_summary_mean_of_a_field_whose_sum_overflows_is_its_mean(tmp_path, mean):
    # Every value near the largest doubles: the sum of the 1,536 overflows, the mean does not.
    result = completed(tmp_path, run_items(ksolver=0), cov_items(mean=mean, variance=1.0, field_type=0))
    count, minimum, printed_mean, maximum = summaries(result.stdout)["k.bin"]
    values = read_values(tmp_path / "k.bin")
    exact = float(sum(Fraction(v) for v in values) / values.size)
    assert printed_mean == pytest.approx(exact, rel=1e-11)
    assert minimum <= printed_mean <= maximum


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
                         {"run": run_items(counts=(0, 12, 8))}, "cell count along x"),
    "negative cell length": (["run.par", "cov.par", "flow.par"],
                             {"run": run_items(sizes=(1.0, -1.0, 1.0))}, "cell size along y"),
    "unknown run choice": (["run.par", "cov.par", "flow.par"], {"run": run_items(ksolver=3)},
                           "run choice"),
    "unknown noise source": (["run.par", "cov.par", "flow.par"], {"run": run_items(genere=2)},
                             "noise source"),
    "axes not orthogonal": (["run.par", "cov.par", "flow.par"],
                            {"cov": cov_items(structure=STRUCTURE[:9] + (1.0, 0.0, 0.0))},
                            "structure 1"),
    "no structures": (["run.par", "cov.par", "flow.par"],
                      {"cov": [7, 0, 0.0, 1.0, 1, "k.bin"]}, "at least one structure"),
    "output directory missing": (["run.par", "cov.par", "flow.par"],
                                 {"flow": ["absent/p.bin", *flow_items()[1:]]}, "absent/p.bin"),
    "two outputs in one file": (["run.par", "cov.par", "flow.par"],
                                {"flow": ["k.bin", *flow_items()[1:]]}, "k.bin"),
}


def with_item(index, value):
    return STRUCTURE[:index] + (value,) + STRUCTURE[index + 1:]


# Refused by the library's checks before anything is computed, one row per item.
for label, cov, message in [
        ("model type 0", cov_items(structure=with_item(1, 0)), "structure 1: the model type is 0"),
        ("model type 10", cov_items(structure=with_item(1, 10)), "structure 1: the model type is 10"),
        ("negative weight", cov_items(structure=with_item(0, -1.0)), "structure 1: the weight is -1"),
        ("weight not finite", cov_items(structure=with_item(0, "nan")), "structure 1: the weight is nan"),
        ("negative length", cov_items(structure=with_item(4, -3.0)),
         "structure 1: the correlation length along the second axis is -3"),
        ("length not finite", cov_items(structure=with_item(5, "inf")),
         "structure 1: the correlation length along the third axis is inf"),
        ("exponent out of range", cov_items(structure=with_item(1, 5)[:2] + (2.5,) + STRUCTURE[3:]),
         "structure 1: the exponent of the stable model is 2.5"),
        ("zero axis", cov_items(structure=STRUCTURE[:6] + (0.0, 0.0, 0.0) + STRUCTURE[9:]),
         "structure 1: the first axis has no usable length"),
        ("field type 3", cov_items(field_type=3), "the field type is 3"),
        ("negative variance", cov_items(variance=-1.0), "the variance is -1"),
        ("variance not finite", cov_items(variance="nan"), "the variance is nan"),
        ("seed out of range", cov_items(seed=2147483563), "the seed is 2147483563"),
]:
    FAILURES[label] = (["run.par", "cov.par", "flow.par"], {"cov": cov}, "cov.par: " + message)


@pytest.mark.parametrize("args, files, message", FAILURES.values(), ids=FAILURES.keys())
def test_failure_exits_non_zero_and_names_the_cause(tmp_path, args, files, message):
    write_lines(tmp_path / "run.par", files.get("run", run_items()))
    write_lines(tmp_path / "cov.par", files.get("cov", cov_items()))
    write_lines(tmp_path / "flow.par", files.get("flow", flow_items()))
    result = run_driver(args, tmp_path)
    assert result.returncode != 0
    assert message in result.stderr
    assert not list(tmp_path.glob("*.bin")), "nothing is written after a refused run"


@pytest.mark.parametrize("name, value", [("ZORVEL_FFT", "fftx"), ("ZORVEL_THREADS", "4x"),
                                         ("ZORVEL_PADDING", "loose")])
def test_unknown_setting_is_refused_before_anything_is_written(tmp_path, monkeypatch, name, value):
    write_lines(tmp_path / "run.par", run_items())
    write_lines(tmp_path / "cov.par", cov_items())
    write_lines(tmp_path / "flow.par", flow_items())
    monkeypatch.setenv(name, value)
    result = run_driver(["run.par", "cov.par", "flow.par"], tmp_path)
    assert result.returncode != 0
    assert f"{name}={value} is not a known setting" in result.stderr
    assert sorted(p.name for p in tmp_path.iterdir()) == ["cov.par", "flow.par", "run.par"]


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


# ---- files written complete or not at all -----------------------------------------------

PARAMETER_FILES = {"run.par", "cov.par", "flow.par"}


def leftovers(directory):
    """Files that are neither parameter files nor expected results: temporaries above all."""
    return sorted(p.name for p in directory.iterdir() if p.name.startswith("."))


def assert_complete_text(path, count):
    values = np.loadtxt(path, ndmin=1)
    assert values.size == count and path.read_text().endswith("\n"), path


def limited_file_size(limit):
    import resource
    return lambda: resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))


def test_file_size_limit_keeps_the_previous_files_and_names_the_one_that_failed(tmp_path):
    run, cov = run_items(ksolver=0, gwnwrite=0, counts=(32, 32, 16)), cov_items()
    first = completed(tmp_path, run, cov)
    assert set(summaries(first.stdout)) == {"noise.txt", "k.bin"}
    before = {name: (tmp_path / name).read_bytes() for name in ("noise.txt", "k.bin")}
    # The noise file (about 330 kB) does not fit under a limit of 64 kB.
    result = subprocess.run([str(DRIVER), "run.par", "cov.par"], cwd=tmp_path, capture_output=True,
                            text=True, timeout=300, preexec_fn=limited_file_size(64 * 1024))
    assert result.returncode != 0
    assert "noise.txt" in result.stderr and "File too large" in result.stderr
    assert {name: (tmp_path / name).read_bytes() for name in before} == before
    assert leftovers(tmp_path) == []


OUTPUT_FAILURES = {
    # name of the permeability file, message, files that are complete after the run
    "device that is full": ("/dev/full", "cannot write /dev/full: No space left on device",
                            {"noise.txt"}),
    "directory": ("sub", "'sub' cannot be written: it is a directory", set()),
    "directory that does not exist": ("absent/k.bin", "absent/k.bin", set()),
}


@pytest.mark.parametrize("name, message, complete", OUTPUT_FAILURES.values(),
                         ids=OUTPUT_FAILURES.keys())
def test_output_that_cannot_be_written(tmp_path, name, message, complete):
    (tmp_path / "sub").mkdir()
    cov = cov_items()
    cov[-1] = name
    args = setup_run(tmp_path, run_items(ksolver=0, gwnwrite=0), cov)
    result = subprocess.run([str(DRIVER), *args], cwd=tmp_path, capture_output=True, text=True,
                            timeout=120)
    assert result.returncode != 0
    assert message in result.stderr
    produced = {p.name for p in tmp_path.iterdir()} - PARAMETER_FILES - {"sub"}
    assert produced == complete
    if "noise.txt" in complete:
        assert_complete_text(tmp_path / "noise.txt", 16 * 12 * 8)
    assert leftovers(tmp_path) == [] and not any((tmp_path / "sub").iterdir())


def mount_namespace_available():
    if shutil.which("unshare") is None:
        return False
    probe = subprocess.run(["unshare", "-rm", "sh", "-c", "mount -t tmpfs tmpfs /mnt"],
                           capture_output=True)
    return probe.returncode == 0


def run_on_tmpfs(tmp_path, mount_options, args):
    """Runs the driver with its working directory on a tmpfs of its own, in a private mount
    namespace; returns the result and the names the tmpfs held at the end."""
    if not mount_namespace_available():
        pytest.skip("no private mount namespace here (unshare -rm)")
    work = tmp_path / "work"
    work.mkdir()
    script = ('mount -t tmpfs -o "$1" zorvel-test "$2" && cd "$2" && shift 2 && "$@"; '
              'status=$?; echo "--- files:"; ls -A; exit $status')
    result = subprocess.run(["unshare", "-rm", "sh", "-c", script, "sh", mount_options, str(work),
                             str(DRIVER), *args], capture_output=True, text=True, timeout=300)
    listing = result.stdout.split("--- files:\n")[-1].split()
    return result, listing


def test_run_that_cannot_fit_on_its_file_system_is_refused_before_it_starts(tmp_path):
    params = tmp_path / "params"
    args = setup_run(params, run_items(ksolver=2, gwnwrite=0, counts=(256, 256, 128)), cov_items(),
                     flow_items())
    result, listing = run_on_tmpfs(tmp_path, "size=1m", [str(params / a) for a in args])
    assert result.returncode != 0
    assert "not enough space for" in result.stderr
    assert "8388608 cells (256 x 256 x 128)" in result.stderr  # the estimate comes first
    assert listing == []


def test_directory_that_takes_no_files_is_refused_before_it_starts(tmp_path):
    params = tmp_path / "params"
    args = setup_run(params, run_items(ksolver=0), cov_items())
    result, listing = run_on_tmpfs(tmp_path, "ro", [str(params / a) for a in args])
    assert result.returncode != 0
    assert "the permeability file 'k.bin' cannot be written: Read-only file system" in result.stderr
    assert listing == []


def test_unwritable_directory_as_an_ordinary_user(tmp_path):
    if os.geteuid() == 0:
        pytest.skip("permissions do not stop root; the read-only file system row covers it")
    locked = tmp_path / "locked"
    locked.mkdir()
    locked.chmod(0o555)
    cov = cov_items()
    cov[-1] = "locked/k.bin"
    result = run_driver(setup_run(tmp_path, run_items(ksolver=0), cov), tmp_path)
    assert result.returncode != 0 and "locked/k.bin" in result.stderr
    assert not any(locked.iterdir())


def test_sigterm_during_a_write_leaves_no_part_of_the_file(tmp_path):
    args = setup_run(tmp_path, run_items(ksolver=0, gwnwrite=0, counts=(256, 128, 128)),
                     cov_items())
    process = subprocess.Popen([str(DRIVER), *args, "--format", "ascii17"], cwd=tmp_path,
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    deadline = time.monotonic() + 240
    while not leftovers(tmp_path) and process.poll() is None and time.monotonic() < deadline:
        time.sleep(0.002)
    assert leftovers(tmp_path), "the run ended before its first temporary file was seen"
    process.send_signal(signal.SIGTERM)
    _, stderr = process.communicate(timeout=120)
    assert process.returncode == -signal.SIGTERM
    assert "interrupted by SIGTERM while writing noise.txt: it was not written" in stderr
    assert {p.name for p in tmp_path.iterdir()} == {"run.par", "cov.par"}


# ---- number items ---------------------------------------------------------------------------

def test_number_item_that_runs_on_is_refused_with_its_file_line_and_item(tmp_path):
    run = run_items(ksolver=0)
    run[5] = "10x0"  # cells along x
    result = run_driver(setup_run(tmp_path, run, cov_items()), tmp_path)
    assert result.returncode != 0
    assert ("run.par, line 6: the cells along x must be an integer ending at a blank or at the "
            "end of the line, not '10x0'") in result.stderr
    assert {p.name for p in tmp_path.iterdir()} == {"run.par", "cov.par"}


def test_parameter_files_with_crlf_line_ends_read_as_with_lf(tmp_path):
    plain, crlf = tmp_path / "plain", tmp_path / "crlf"
    completed(plain, run_items(), cov_items(), flow_items())
    args = setup_run(crlf, run_items(), cov_items(), flow_items())
    for name in args:
        path = crlf / name
        path.write_bytes(path.read_bytes().replace(b"\n", b"\r\n"))
    result = run_driver(args, crlf)
    assert result.returncode == 0, result.stderr
    for name in ["k.bin", *FLOW_NAMES]:
        assert (crlf / name).read_bytes() == (plain / name).read_bytes(), name
    assert not [p.name for p in crlf.iterdir() if "\r" in p.name]


# ---- formats -----------------------------------------------------------------------------

GRID = (16, 12, 8)


def test_vti_files_read_back_with_vtk(tmp_path):
    vtk = pytest.importorskip("vtk")
    from vtk.util.numpy_support import vtk_to_numpy
    binary, vti = tmp_path / "bin", tmp_path / "vti"
    completed(binary, run_items(), cov_items(), flow_items())
    args = setup_run(vti, run_items(), cov_items(), flow_items())
    result = run_driver([*args, "--format", "vti"], vti)
    assert result.returncode == 0, result.stderr
    assert set(summaries(result.stdout)) == {"k.vti", "p.vti", "pt.vti", "vx.vti", "vy.vti",
                                             "vz.vti", "gp.vti"}
    for name, array in [("k", "permeability"), ("p", "pressure_perturbation"), ("vx", "velocity_x")]:
        reader = vtk.vtkXMLImageDataReader()
        reader.SetFileName(str(vti / f"{name}.vti"))
        reader.Update()
        image = reader.GetOutput()
        assert image.GetOrigin() == (0.0, 0.0, 0.0)
        assert image.GetSpacing() == (1.0, 1.0, 0.5)
        assert image.GetDimensions() == tuple(c + 1 for c in GRID)  # points around the cells
        values = vtk_to_numpy(image.GetCellData().GetArray(array))
        assert np.array_equal(values, read_values(binary / f"{name}.bin")), name


def test_npy_files_have_the_grid_shape_and_the_binary_values(tmp_path):
    binary, npy = tmp_path / "bin", tmp_path / "npy"
    completed(binary, run_items(), cov_items(), flow_items())
    args = setup_run(npy, run_items(), cov_items(), flow_items())
    assert run_driver([*args, "--format=npy"], npy).returncode == 0
    shape = GRID[::-1]
    for name in ["k", "p", "pt", "vx", "vy", "vz"]:
        values = np.load(npy / f"{name}.npy")
        assert values.shape == shape and values.dtype == np.dtype("<f8")
        assert np.array_equal(values.ravel(), read_values(binary / f"{name}.bin")), name
    differences = np.load(npy / "gp.npy").ravel()
    assert np.isnan(differences[-1])  # the last cell has no next one
    assert np.array_equal(differences[:-1], read_values(binary / "gp.bin"))


def test_full_precision_files_reproduce_the_field_bit_for_bit(tmp_path):
    drawn = tmp_path / "drawn"
    args = setup_run(drawn, run_items(ksolver=0, gwnwrite=0), cov_items(field_type=0))
    assert run_driver([*args, "--format", "ascii17"], drawn).returncode == 0
    completed(drawn / "bin", run_items(ksolver=0), cov_items(field_type=0))
    field = read_values(drawn / "bin" / "k.bin")
    assert np.array_equal(np.loadtxt(drawn / "k.bin"), field)  # ascii17 under the run's name

    # The noise file, read back as the data file, gives the same field bit for bit.
    given = tmp_path / "given"
    args = setup_run(given, run_items(ksolver=0, genere=1), cov_items(field_type=0))
    shutil.copy(drawn / "noise.txt", given / "noise.txt")
    result = run_driver([*args, "noise.txt"], given)
    assert result.returncode == 0, result.stderr
    assert (given / "k.bin").read_bytes() == (drawn / "bin" / "k.bin").read_bytes()


def test_ascii_is_refused_for_a_field_it_would_round_away(tmp_path):
    # K in m^2: ln K of mean -27.6, so K is about 1e-12.
    args = setup_run(tmp_path, run_items(ksolver=0, gwnwrite=0, file_format=0),
                     cov_items(mean=-27.6, variance=0.5))
    result = run_driver(args, tmp_path)
    assert result.returncode != 0
    assert "the permeability file 'k.bin' is not written as ASCII" in result.stderr
    assert "--format ascii17, bin, npy or vti" in result.stderr
    assert {p.name for p in tmp_path.iterdir()} == {"run.par", "cov.par"}  # nothing written


# ---- options and messages ------------------------------------------------------------------

def test_diagnostic_files_only_when_asked(tmp_path):
    default, skipped = tmp_path / "default", tmp_path / "skipped"
    completed(default, run_items(), cov_items(), flow_items())
    args = setup_run(skipped, run_items(), cov_items(), flow_items())
    assert run_driver([*args, "--no-diagnostics"], skipped).returncode == 0
    assert (default / "realization.test").is_file() and (default / "pression.test").is_file()
    assert not list(skipped.glob("*.test"))
    for name in ["k.bin", *FLOW_NAMES]:
        assert (default / name).read_bytes() == (skipped / name).read_bytes(), name


def test_every_structure_is_echoed_in_full(tmp_path):
    second = (0.25, 5, 1.5, 7.5, 8.0, 9.0, 0.0, 0.6, 0.8, 0.0, -0.8, 0.6)
    cov = [7, 2, *STRUCTURE, *second, 1.5, 0.5, 1, "k.bin"]
    result = completed(tmp_path, run_items(ksolver=0), cov)
    assert ("structure 1: weight 1, model 1 (exponential), exponent 1, correlation lengths 6 3 2, "
            "first axis 1 1 0, second axis -1 1 0") in result.stdout
    assert ("structure 2: weight 0.25, model 5 (stable), exponent 1.5, "
            "correlation lengths 7.5 8 9, first axis 0 0.6 0.8, second axis 0 -0.8 0.6"
            ) in result.stdout


def test_help_lists_models_field_types_run_choices_and_formats(tmp_path):
    for flag in ["-h", "--help"]:
        result = run_driver([flag], tmp_path)
        assert result.returncode == 0
        for text in ["1 exponential", "9 power", "2 base-10", "2 permeability field then flow",
                     "ascii17", "npy", "vti", "--no-diagnostics", "--quiet"]:
            assert text in result.stdout, text
    assert re.fullmatch(r"zorvel \d+\.\d+\.\d+\n", run_driver(["-V"], tmp_path).stdout)


def test_progress_goes_to_a_terminal_and_quiet_silences_it(tmp_path):
    args = setup_run(tmp_path, run_items(), cov_items(), flow_items())
    outputs = {}
    for label, extra in [("normal", []), ("quiet", ["--quiet"])]:
        controller, terminal = open_terminal()
        process = subprocess.Popen([str(DRIVER), *args, *extra], cwd=tmp_path,
                                   stdout=subprocess.PIPE, stderr=terminal)
        os.close(terminal)
        screen = read_until_closed(controller)
        stdout, _ = process.communicate(timeout=120)
        assert process.returncode == 0
        outputs[label] = (screen, stdout.decode())
    progress, stdout = outputs["normal"]
    assert "[  0%] generating the permeability field" in progress
    assert "computing the flow" in progress and "writing gp.bin" in progress
    assert "Starting seed" in stdout
    quiet_progress, quiet_stdout = outputs["quiet"]
    assert quiet_progress == "" and "Starting seed" not in quiet_stdout
    assert set(summaries(quiet_stdout)) == {"k.bin", *FLOW_NAMES}
