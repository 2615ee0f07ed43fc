"""zorvel refuses, before computing anything, what it cannot write safely: outputs that are one
file through a link, an output that is one of the files the run reads, links that lead out of their directory, names too long for the temporary
file beside them, diagnostic files it cannot write; a run refused after computing leaves no
file behind; a piped dialogue of endless bad answers ends. Plus the options that shape a run's
log: --threads, the padding and noise lines, the progress line."""
import os
import re
import subprocess
import threading
from pathlib import Path

import numpy as np
import pytest

from terminal import open_terminal, read_until_closed

REPO = Path(__file__).resolve().parents[2]
DRIVER = Path(os.environ.get("ZORVEL_DRIVER", REPO / "build" / "apps" / "zorvel")).resolve()

if not DRIVER.is_file():
    pytest.skip(f"the driver is not built ({DRIVER})", allow_module_level=True)

CELLS, SIZES = (16, 12, 8), (1.0, 1.0, 0.5)
STRUCTURE = (1.0, 1, 1.0, 6.0, 3.0, 2.0, 1.0, 1.0, 0.0, -1.0, 1.0, 0.0)
FLOW_NAMES = ["p.bin", "pt.bin", "vx.bin", "vy.bin", "vz.bin", "gp.bin"]
DIAGNOSTICS = ["realization.test", "pression.test"]


def run_items(ksolver=2, file_format=1):
    # Drawn noise, not written; flow placed in the corner of the extended grid.
    return [ksolver, 0, 1, file_format, 0, *CELLS, *SIZES]


def cov_items(mean=1.5, variance=0.5, field="k.bin"):
    return [7, 1, *STRUCTURE, mean, variance, 1, field]


def flow_items(names=FLOW_NAMES):
    return [names[0], names[1], 1.0, 0.5, 0.0, *names[2:]]


def write_lines(path, items):
    path.write_text("".join(f"{item}\n" for item in items))


def setup_run(directory, run=None, cov=None, flow=None):
    write_lines(directory / "run.par", run or run_items())
    write_lines(directory / "cov.par", cov or cov_items())
    write_lines(directory / "flow.par", flow or flow_items())
    return ["run.par", "cov.par", "flow.par"]


def run_driver(args, cwd, **kwargs):
    return subprocess.run([str(DRIVER), *args], cwd=cwd, capture_output=True, text=True,
                          timeout=300, **kwargs)


def snapshot(directory):
    """Every entry under directory (links not followed) with its contents."""
    found = {}
    for path in sorted(directory.rglob("*")):
        key = str(path.relative_to(directory))
        if path.is_symlink():
            found[key] = ("link", os.readlink(path))
        elif path.is_file():
            found[key] = ("file", path.read_bytes())
        else:
            found[key] = ("directory",)
    return found


# ---- refusals: each row prepares a run directory and names what the message must hold --------

def aliased_by_a_link(d):
    (d / "k.bin").write_bytes(b"the field of another run")
    (d / "p.bin").symlink_to("k.bin")
    return setup_run(d), ["permeability file 'k.bin'", "pressure perturbation file 'p.bin'",
                          "are one file"]


def aliased_through_a_linked_directory(d):
    (d / "out").mkdir()
    (d / "same").symlink_to("out")
    names = ["out/p.bin", "same/p.bin", *FLOW_NAMES[2:]]
    return setup_run(d, flow=flow_items(names)), ["'out/p.bin'", "'same/p.bin'", "are one file"]


def link_out_of_its_directory(d):
    (d / "elsewhere").mkdir()
    (d / "elsewhere" / "victim.bin").write_bytes(b"keep me")
    (d / "k.bin").symlink_to(d / "elsewhere" / "victim.bin")
    return setup_run(d), ["permeability file 'k.bin'", "symbolic link", "outside its own directory"]


def dangling_link(d):
    (d / "vx.bin").symlink_to(d / "nowhere" / "vx.bin")
    return setup_run(d), ["x-velocity file 'vx.bin'", "symbolic link to nothing"]


def name_longer_than_the_file_system_takes(d):
    long_name = "v" * 300 + ".bin"
    names = [*FLOW_NAMES[:4], long_name, FLOW_NAMES[5]]
    return setup_run(d, flow=flow_items(names)), ["z-velocity file", "its name has 304 bytes"]


def name_without_room_for_the_temporary_file(d):
    name = "g" * 240 + ".bin"  # fits NAME_MAX, its ".NAME.<pid><n><time>.part" does not
    return setup_run(d, flow=flow_items([*FLOW_NAMES[:5], name])), [
        "pressure difference file", "its name has 244 bytes", "temporary file"]


def diagnostic_file_that_is_a_directory(d):
    (d / "pression.test").mkdir()
    return setup_run(d), ["flow's diagnostic file 'pression.test'", "it is a directory"]


def ascii_refused_after_the_flow(d):
    # K about exp(-30): ten decimals would keep nothing of it, which only the computed field tells.
    args = setup_run(d, run=run_items(file_format=0), cov=cov_items(mean=-30.0, variance=0.01))
    return args, ["permeability file 'k.bin' is not written as ASCII", "ascii17"]


# A comment whose tail, past a reader's 1,023-byte piece, reads as a datum.
LONG_COMMENT = "#" + "x" * 1022 + " 3.5 3.5 1.25 42"


def long_comment_before_a_bad_line(d):
    # A reader of 1,023-byte pieces took the tail for a datum and miscounted the lines.
    (d / "data.txt").write_text(f"{LONG_COMMENT}\n2 2 1 0.5 extra\n")
    return [*setup_run(d, run=run_items(ksolver=0)), "--condition", "data.txt"], [
        "data.txt, line 2", "expected four numbers"]


def bad_thread_count(d):
    return [*setup_run(d), "--threads", "0"], ["--threads takes a count", "'0'"]


@pytest.mark.parametrize("prepare", [
    aliased_by_a_link, aliased_through_a_linked_directory, link_out_of_its_directory,
    dangling_link, name_longer_than_the_file_system_takes,
    name_without_room_for_the_temporary_file, diagnostic_file_that_is_a_directory,
    ascii_refused_after_the_flow, long_comment_before_a_bad_line, bad_thread_count,
], ids=lambda prepare: prepare.__name__)
def test_refused_runs_name_the_item_and_leave_every_file_as_it_was(tmp_path, prepare):
    args, expected = prepare(tmp_path)
    before = snapshot(tmp_path)
    result = run_driver(args, tmp_path)
    assert result.returncode != 0
    for text in expected:
        assert text in result.stderr, (text, result.stderr)
    assert snapshot(tmp_path) == before  # nothing written, replaced or left behind
    assert "wrote " not in result.stdout


# ---- an output that is one of the run's inputs ------------------------------------------------
# Each row prepares a run that reads the input, with `output` as the name of one of its outputs
# (the pressure perturbation file where the run has a flow, else the permeability file), and
# gives the arguments and that output's role.

def with_pressure_named(output, **change):
    return dict(flow=flow_items([output, *FLOW_NAMES[1:]]), **change)


def reads_parameter_files(d, output):
    return setup_run(d, **with_pressure_named(output)), "pressure perturbation file"


def reads_a_white_noise_data_file(d, output):
    (d / "noise.txt").write_text(" ".join(["0.25"] * int(np.prod(CELLS))) + "\n")
    run = [0, 1, 1, 1, 0, *CELLS, *SIZES]  # noise source 1: the noise read from the third file
    return [*setup_run(d, run=run, cov=cov_items(field=output))[:2], "noise.txt"], "permeability file"


def reads_a_log_permeability_data_file(d, output):
    (d / "lnk.txt").write_text("0.5\n" * int(np.prod(CELLS)))
    args = setup_run(d, **with_pressure_named(output, run=run_items(ksolver=1)))
    return [*args, "lnk.txt"], "pressure perturbation file"


def reads_a_conditioning_data_file(d, output):
    (d / "data.txt").write_text("2.5 2.5 1.25 0.5\n")
    args = setup_run(d, run=run_items(ksolver=0), cov=cov_items(field=output))
    return [*args, "--condition", "data.txt"], "permeability file"


INPUTS = {
    "run-file": ("run.par", "run file", reads_parameter_files),
    "covariance-file": ("cov.par", "covariance file", reads_parameter_files),
    "flow-file": ("flow.par", "flow file", reads_parameter_files),
    "white-noise-data": ("noise.txt", "white-noise data file", reads_a_white_noise_data_file),
    "log-permeability-data": ("lnk.txt", "log-permeability data file", reads_a_log_permeability_data_file),
    "conditioning-data": ("data.txt", "conditioning data file", reads_a_conditioning_data_file),
}


def by_its_own_name(d, name):
    return name


def by_a_symbolic_link_beside_it(d, name):
    (d / "alias.bin").symlink_to(name)
    return "alias.bin"


def by_a_hard_link(d, name):
    os.link(d / name, d / "alias.bin")
    return "alias.bin"


@pytest.mark.parametrize("alias", [by_its_own_name, by_a_symbolic_link_beside_it, by_a_hard_link],
                         ids=lambda alias: alias.__name__)
@pytest.mark.parametrize("input_name, input_role, prepare", INPUTS.values(), ids=INPUTS.keys())
def test_an_output_that_is_an_input_is_refused_before_anything_is_written(
        tmp_path, input_name, input_role, prepare, alias):
    prepare(tmp_path, "stand-in.bin")  # the input, for the link to reach
    output = alias(tmp_path, input_name)
    args, output_role = prepare(tmp_path, output)
    before = snapshot(tmp_path)
    result = run_driver(args, tmp_path)
    assert result.returncode != 0
    if output == input_name:
        expected = f"the {input_role} and the {output_role} are both named '{input_name}'"
    else:
        expected = f"the {input_role} '{input_name}' and the {output_role} '{output}' are one file"
    assert expected in result.stderr, result.stderr
    assert snapshot(tmp_path) == before  # the input byte for byte, no file written
    assert "wrote " not in result.stdout


def test_a_piped_dialogue_of_endless_bad_answers_ends(tmp_path):
    process = subprocess.Popen([str(DRIVER), "--interactive"], cwd=tmp_path, stdin=subprocess.PIPE,
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE)

    def answer_badly_forever():
        try:
            while True:
                process.stdin.write(b"not a seed\n" * 64)
        except (BrokenPipeError, ValueError, OSError):
            pass

    writer = threading.Thread(target=answer_badly_forever, daemon=True)
    writer.start()
    try:
        stdout, stderr = process.communicate(timeout=60)
    finally:
        process.kill()
    assert process.returncode != 0
    assert b"seed" in stderr and b"bad answers in a row" in stdout
    assert list(tmp_path.iterdir()) == []


def test_a_dialogue_fed_endless_bytes_without_line_ends_ends(tmp_path):
    # A NUL device gives one line that never ends: the dialogue takes it in
    # bounded answers, each a bad one, instead of growing one line forever.
    with open("/dev/zero", "rb") as zeros:
        result = subprocess.run([str(DRIVER), "--interactive"], cwd=tmp_path, stdin=zeros, capture_output=True,
                                timeout=60)
    assert result.returncode != 0
    assert b"longer than 4096 characters" in result.stdout and b"bad answers in a row" in result.stdout
    assert list(tmp_path.iterdir()) == []


# ---- what a successful run does with links and comments ---------------------------------------

def test_a_link_to_a_file_in_its_own_directory_is_written_through(tmp_path):
    (tmp_path / "k_real.bin").write_bytes(b"old")
    (tmp_path / "k.bin").symlink_to("k_real.bin")
    result = run_driver(setup_run(tmp_path, run=run_items(ksolver=0)), tmp_path)
    assert result.returncode == 0, result.stderr
    assert (tmp_path / "k.bin").is_symlink()
    assert (tmp_path / "k_real.bin").stat().st_size == 8 * np.prod(CELLS)


def test_a_commented_out_datum_is_never_honoured(tmp_path):
    """The datum after a long comment's marker is not read: the cell it names keeps the
    field's own value, far from the 42 the comment holds (the field's sd is 0.7)."""
    args = setup_run(tmp_path, run=run_items(ksolver=0))
    (tmp_path / "data.txt").write_text(f"{LONG_COMMENT}\n2.5 2.5 1.25 0.5\n")
    result = run_driver([*args, "--condition", "data.txt"], tmp_path)
    assert result.returncode == 0, result.stderr
    ln_k = np.log(np.fromfile(tmp_path / "k.bin", "<f8"))
    index = lambda x, y, z: int(x) + CELLS[0] * (int(y) + CELLS[1] * int(z / SIZES[2]))
    assert ln_k[index(2.5, 2.5, 1.25)] == pytest.approx(0.5, abs=1e-9)
    assert abs(ln_k[index(3.5, 3.5, 1.25)]) < 10


# ---- the log of a run ------------------------------------------------------------------------

@pytest.mark.parametrize("padding", ["compact", "exact"])
def test_threads_change_the_log_but_not_the_files(tmp_path, padding):
    files = {}
    for threads in (1, 3):
        directory = tmp_path / str(threads)
        directory.mkdir()
        result = run_driver([*setup_run(directory), "--padding", padding, "--threads",
                             str(threads)], directory)
        assert result.returncode == 0, result.stderr
        assert re.search(rf"^{padding} padding: extended grid of \d+ x \d+ x \d+ nodes",
                         result.stdout, re.MULTILINE)
        assert "white noise: the documented stream of seed 7" in result.stdout
        assert f"threads: {threads} " in result.stdout
        files[threads] = {name: (directory / name).read_bytes()
                          for name in ["k.bin", *FLOW_NAMES, *DIAGNOSTICS]}
    assert files[1] == files[3]


def test_the_progress_line_is_cleared_before_each_summary(tmp_path):
    args = setup_run(tmp_path)
    controller, terminal = open_terminal()
    process = subprocess.Popen([str(DRIVER), *args], cwd=tmp_path, stdout=terminal,
                               stderr=terminal)
    os.close(terminal)
    screen = read_until_closed(controller)
    process.wait(timeout=120)
    assert process.returncode == 0
    for name in ["k.bin", *FLOW_NAMES]:
        assert f"writing {name}\r\x1b[Kwrote {name}: " in screen, name
