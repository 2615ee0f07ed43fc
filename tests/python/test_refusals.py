"""Inputs that once gave silent wrong results: each is refused where it enters
(the driver's files, read_vti, the package, the documented module), with a
message naming the item, and leaves no output file behind."""
import math
import os
import shutil
import signal
import struct
import subprocess
import time
from pathlib import Path

import numpy as np
import pytest

import ZORVEL
import zorvel

REPO = Path(__file__).resolve().parents[2]
DRIVER = Path(os.environ.get("ZORVEL_DRIVER", REPO / "build" / "apps" / "zorvel")).resolve()
STRUCTURE = (1.0, 1, 1.0, 3.0, 2.0, 2.0, 1.0, 0.0, 0.0, 0.0, 1.0, 0.0)
OUTPUTS = ["noise.txt", "k.bin", "p.bin", "pt.bin", "vx.bin", "vy.bin", "vz.bin", "gp.bin",
           "realization.test", "pression.test"]
CELLS = 4 * 3 * 2


def lines(items):
    return "".join(f"{item}\n" for item in items)


def run_file(ksolver=2, genere=0, gwnwrite=1):
    return lines([ksolver, genere, gwnwrite, 1, 0, 4, 3, 2, 1.0, 1.0, 1.0])


def cov_file(mean=0.5, variance=0.5, field_type=1, weight=1.0, count=1):
    return lines([7, count, weight, *STRUCTURE[1:], mean, variance, field_type, "k.bin"])


def flow_file(gradient=(1.0, 0.0, 0.0)):
    return lines(["p.bin", "pt.bin", *gradient, "vx.bin", "vy.bin", "vz.bin", "gp.bin"])


def values(count=CELLS, value=0.25):
    return lines([value] * count)


def with_value(text, position, value):
    items = text.splitlines()
    items[position] = value
    return lines(items)


# name: (files in argv order after the run file (text, or bytes), options, words of the refusal)
DRIVER_CASES = {
    "NUL in a run file line": ([b"1\x006\n0\n1\n1\n0\n4\n3\n2\n1\n1\n1\n", cov_file(), flow_file()], [],
                               "NUL byte"),
    "control character": ([run_file(), cov_file().replace("k.bin", "k\x1b[2J.bin"), flow_file()], [],
                          "control character 0x1B"),
    "byte-order mark inside a file": ([run_file(), "7\n\ufeff1\n" + cov_file()[4:], flow_file()], [],
                                      "byte-order mark"),
    "nan in the field data": ([run_file(ksolver=1), cov_file(), flow_file(), with_value(values(), 3, "nan")], [],
                              "'nan' is not finite"),
    "inf in the field data": ([run_file(ksolver=1), cov_file(), flow_file(), with_value(values(), 3, "-inf")], [],
                              "'-inf' is not finite"),
    "1e400 in the field data": ([run_file(ksolver=1), cov_file(), flow_file(), with_value(values(), 0, "1e400")],
                                [], "out of range"),
    "1e308 in the field data": ([run_file(ksolver=1), cov_file(), flow_file(), with_value(values(), 5, "1e308")],
                                [], "its permeability is beyond the range of a double"),
    "blank line in the field data": ([run_file(ksolver=1), cov_file(), flow_file(), with_value(values(), 2, "")],
                                     [], "line 3: the value is missing"),
    "text in the field data": ([run_file(ksolver=1), cov_file(), flow_file(), with_value(values(), 2, "abc")],
                               [], "line 3: the value must be a number"),
    "more values than cells": ([run_file(ksolver=1), cov_file(), flow_file(), values(CELLS + 1)], [],
                               "more than the 24 values needed"),
    "fewer values than cells": ([run_file(ksolver=1), cov_file(), flow_file(), values(CELLS - 1)], [],
                                "holds only 23 of the 24 values needed"),
    "1e400 in the blank-separated noise": ([run_file(ksolver=0, genere=1), cov_file(),
                                            "0.1 " * 10 + "1e400 " + "0.2 " * 13 + "\n"], [],
                                           "value 11 of the 24 needed, '1e400'"),
    "nan in the exact padding's noise": ([run_file(ksolver=0, genere=1), cov_file(), "nan\n" * 100000],
                                         ["--padding", "exact"], "value 1 of the 24 needed, 'nan'"),
    "more noise than cells": ([run_file(ksolver=0, genere=1), cov_file(), "0.1 " * (CELLS + 1)], [],
                              "holds more than 24 values"),
    "lognormal mean 800": ([run_file(), cov_file(mean=800.0), flow_file()], [], "the mean 800"),
    "lognormal variance 1e6": ([run_file(), cov_file(variance=1e6), flow_file()], [], "the variance 1e+06"),
    "weight 1e308": ([run_file(), cov_file(weight=1e308), flow_file()], [], "the weights sum to 1e+308"),
    "gradient 1e308": ([run_file(), cov_file(), flow_file((1e308, 0.0, 0.0))], [],
                       "head gradient's component along x is 1e+308"),
    "gradient 1e308, Darcy flow": ([run_file(), cov_file(), flow_file((0.0, 1e308, 0.0))], ["--flow", "darcy"],
                                   "head gradient's component along y is 1e+308"),
    "no structure": ([run_file(), cov_file(count=0), flow_file()], [], "the number of structures is 0"),
    "negative structure count": ([run_file(), cov_file(count=-5), flow_file()], [], "the number of structures is -5"),
    "structures the file lacks": ([run_file(), cov_file(count=2), flow_file()], [],
                                  "of structure 2 of the 2 it announces"),
    "subnormal length": ([run_file(), cov_file().replace("\n3.0\n", "\n1e-310\n", 1), flow_file()], [],
                         "below the smallest normal double"),
    # Integer items take no hexadecimal; nor do the real ones, which strtod would read as 16.
    "hexadecimal mean": ([run_file(), cov_file(mean="0x10"), flow_file()], [],
                         "must be a number ending at a blank or at the end of the line, not '0x10'"),
    "hexadecimal cell size": ([with_value(run_file(), 8, " 0X1p-1"), cov_file(), flow_file()], [],
                              "not ' 0X1p-1'"),
    "negative hexadecimal gradient": ([run_file(), cov_file(), flow_file(("-0x1", 0.0, 0.0))], [],
                                      "not '-0x1'"),
    "conditioning value 1e308": ([run_file(ksolver=0), cov_file()], ["--condition", "data.txt"],
                                 "overflowed"),
}


def write(directory, name, content):
    path = directory / name
    if isinstance(content, bytes):
        path.write_bytes(content)
    else:
        path.write_text(content)


def run(directory, files, options=()):
    names = ["run.par", "cov.par", "third.par", "fourth.par"][:len(files)]
    for name, content in zip(names, files):
        write(directory, name, content)
    return subprocess.run([str(DRIVER), *options, *names], cwd=directory, capture_output=True, text=True,
                          timeout=120)


def no_outputs(directory):
    left = [p.name for p in directory.iterdir() if p.name in OUTPUTS or p.name.endswith(".part")]
    assert left == [], left


needs_driver = pytest.mark.skipif(not DRIVER.is_file(), reason=f"the driver is not built ({DRIVER})")


@needs_driver
@pytest.mark.parametrize("case", DRIVER_CASES, ids=list(DRIVER_CASES))
def test_driver_refuses_and_writes_nothing(tmp_path, case):
    files, options, words = DRIVER_CASES[case]
    (tmp_path / "data.txt").write_text("1.5 1.5 0.5 1e308\n")
    result = run(tmp_path, files, options)
    assert result.returncode == 1, result.stdout + result.stderr
    assert words in result.stderr
    no_outputs(tmp_path)


@needs_driver
def test_driver_names_the_reason_a_file_cannot_be_opened(tmp_path):
    write(tmp_path, "run.par", run_file())
    result = subprocess.run([str(DRIVER), "run.par", "missing.par"], cwd=tmp_path, capture_output=True,
                            text=True, timeout=60)
    assert result.returncode == 1
    assert "impossible d'ouvrir missing.par: No such file or directory" in result.stderr


@needs_driver
def test_driver_says_a_path_through_a_file_is_no_directory(tmp_path):
    write(tmp_path, "file", "")
    result = run(tmp_path, [run_file(ksolver=0), cov_file().replace("k.bin", "file/k.bin")])
    assert result.returncode == 1
    assert "Not a directory" in result.stderr and "Permission denied" not in result.stderr


@needs_driver
def test_driver_skips_a_byte_order_mark_at_the_start(tmp_path):
    # Once the mark made run choice 2 read as 0: the flow was skipped and the run succeeded.
    result = run(tmp_path, ["\ufeff" + run_file(ksolver=2), "\ufeff" + cov_file(), flow_file()])
    assert result.returncode == 0, result.stderr
    assert all((tmp_path / name).is_file() for name in ["k.bin", "p.bin", "gp.bin"])


# ---- read_vti ---------------------------------------------------------------------------

def vti_bytes(header_type="UInt64", size_type="<Q", spacing="1 1 1", origin="0 0 0", name='Name="k"',
              kind="Float64", cells=(2, 1, 1), declared=None, extra=b"", remark=""):
    count = int(np.prod(cells))
    payload = np.arange(count, dtype="<f8").tobytes()
    nbytes = len(payload) if declared is None else declared
    extent = f"0 {cells[0]} 0 {cells[1]} 0 {cells[2]}"
    head = (f'<?xml version="1.0"?>\n<VTKFile type="ImageData" version="1.0" byte_order="LittleEndian" '
            f'header_type="{header_type}">\n<ImageData WholeExtent="{extent}" Origin="{origin}" '
            f'Spacing="{spacing}">\n<Piece Extent="{extent}">\n<CellData>\n<DataArray type="{kind}" {name} '
            f'format="appended" offset="0"/>\n</CellData>\n</Piece>\n{remark}</ImageData>\n'
            f'<AppendedData encoding="raw">\n_').encode()
    return head + struct.pack(size_type, nbytes) + payload + extra + b"\n</AppendedData>\n</VTKFile>\n"


VTI_CASES = {
    "unknown header_type": (vti_bytes(header_type="UInt16"), "header_type is 'UInt16'"),
    "UInt32 on UInt64 data": (vti_bytes(header_type="UInt32"), "is header_type UInt32 right?"),
    "spacing of 2 values": (vti_bytes(spacing="1 1"), "Spacing must hold 3 numbers"),
    "spacing nan -1 inf": (vti_bytes(spacing="nan -1 inf"), "Spacing must be finite"),
    "negative spacing": (vti_bytes(spacing="1 -1 1"), "Spacing must be positive"),
    "origin of 4 values": (vti_bytes(origin="0 0 0 0"), "Origin must hold 3 numbers"),
    "nameless array": (vti_bytes(name=""), "without a Name"),
    "unknown data type": (vti_bytes(kind="Float16"), "the type 'Float16'"),
    "size that does not fit the grid": (vti_bytes(declared=8), "8 bytes are declared, 16 are needed"),
    "file cut in the values": (vti_bytes()[:-40], "ends within its values"),
    "malformed header": (b"<VTKFile type=\"ImageData\"><ImageData<AppendedData encoding=\"raw\">_",
                         "the XML header is malformed"),
    "no appended data": (b"<VTKFile/>", "no appended data block"),
}


@pytest.mark.parametrize("case", VTI_CASES, ids=list(VTI_CASES))
def test_read_vti_refuses_a_malformed_file_by_name(tmp_path, case):
    content, words = VTI_CASES[case]
    path = tmp_path / "bad.vti"
    path.write_bytes(content)
    with pytest.raises(ValueError) as refused:
        zorvel.read_vti(path)
    assert str(refused.value).startswith(f"{path}: ")
    assert words in str(refused.value)


def test_read_vti_reads_the_well_formed_file_the_cases_are_made_from(tmp_path):
    path = tmp_path / "good.vti"
    path.write_bytes(vti_bytes())
    assert zorvel.read_vti(path).cell_data["k"].tolist() == [[[0.0, 1.0]]]


@pytest.mark.parametrize("remark", [
    '<!-- the values follow in <AppendedData encoding="base64"> -->\n',
    '<?note the <AppendedData> block is raw ?>\n',
    '<![CDATA[ <AppendedData encoding="base64"> ]]>\n',
], ids=["comment", "processing instruction", "CDATA"])
def test_read_vti_looks_for_the_data_block_past_text_that_names_it(tmp_path, remark):
    path = tmp_path / "remarked.vti"
    path.write_bytes(vti_bytes(remark=remark))
    assert zorvel.read_vti(path).cell_data["k"].tolist() == [[[0.0, 1.0]]]


@pytest.mark.parametrize("kind", ["device behind a link", "fifo", "directory"])
def test_read_vti_opens_only_regular_files(tmp_path, kind):
    path = tmp_path / "field.vti"
    if kind == "device behind a link":
        path.symlink_to("/dev/zero")
    elif kind == "fifo":
        os.mkfifo(path)
    else:
        path.mkdir()
    with pytest.raises(ValueError, match="is not a regular file") as refused:
        zorvel.read_vti(path)
    assert str(path) in str(refused.value)


# ---- the package and the documented module --------------------------------------------------

STRUCT = zorvel.Structure("exponential", lengths=(3.0, 2.0, 2.0))

PACKAGE_CASES = {
    "lognormal mean 800": (lambda: zorvel.Generator(shape=(4, 3, 2), structures=STRUCT, mean=800.0,
                                                    kind="lognormal"), "the mean 800"),
    "lognormal variance 1e6": (lambda: zorvel.Generator(shape=(4, 3, 2), structures=STRUCT, variance=1e6,
                                                        kind="lognormal"), "the variance 1e+06"),
    "weight 1e308": (lambda: zorvel.Generator(shape=(4, 3, 2),
                                              structures=zorvel.Structure("exponential", 3.0, weight=1e308)),
                     "the weights sum to 1e+308"),
    "index 2**64": (lambda: zorvel.Generator(shape=(4, 3, 2), structures=STRUCT).field(1, index=2 ** 64),
                    "index must be an integer from 0 to 2**64 - 1"),
    "index 2**64, documented noise": (
        lambda: zorvel.Generator(shape=(4, 3, 2), structures=STRUCT, noise="documented").field(1, index=2 ** 64),
        "index is 18446744073709551616"),
    # 2^61 deviates in: centuries of stepping, refused before the first.
    "index 2**61 / 24, documented noise": (
        lambda: zorvel.Generator(shape=(4, 3, 2), structures=STRUCT, noise="documented", padding="compact")
        .field(1, index=2 ** 61 // 24),
        'years (it steps through every deviate it passes over'),
    # A stack starting a far skip in: refused before the first deviate, its last one past the period.
    "stack from 2**61 / 24, documented noise": (
        lambda: zorvel.Generator(shape=(4, 3, 2), structures=STRUCT, noise="documented", padding="compact")
        .fields(2, 1, start=2 ** 61 // 24 - 1),
        'the counter stream (noise="counter") or the spectral one reaches any realisation at once'),
    "infinite angle": (lambda: zorvel.Structure("exponential", 3.0, angles=(math.inf, 0.0, 0.0)),
                       "angles must be finite"),
    "Darcy gradient 1e308": (lambda: zorvel.darcy(np.zeros((2, 3, 4)), (1.0, 1.0, 1.0), (1e308, 0.0, 0.0)),
                             "head gradient's component along x is 1e+308"),
    "Darcy gradient nan": (lambda: zorvel.darcy(np.zeros((2, 3, 4)), (1.0, 1.0, 1.0), (math.nan, 0.0, 0.0)),
                           "head gradient's component along x is nan"),
    "NaN noise to from_noise": (lambda: zorvel.Generator(shape=(4, 3, 2), structures=STRUCT, padding="compact")
                                .from_noise(np.full((2, 3, 4), math.nan)), "the white noise at position 0 is nan"),
    "ZORVEL.gen lognormal mean 800": (lambda: ZORVEL.gen(4, 3, 2, 1.0, 1.0, 1.0, 7, [STRUCTURE], 800.0, 0.5, 1),
                                      "the mean 800"),
    "ZORVEL.gen weight 1e308": (lambda: ZORVEL.gen(4, 3, 2, 1.0, 1.0, 1.0, 7, [(1e308, *STRUCTURE[1:])],
                                                   0.0, 1.0, 0), "the weights sum to 1e+308"),
}


@pytest.mark.parametrize("case", PACKAGE_CASES, ids=list(PACKAGE_CASES))
def test_package_refuses_what_would_not_be_finite(case):
    call, words = PACKAGE_CASES[case]
    with pytest.raises(ValueError) as refused:
        call()
    assert words in str(refused.value)


# ---- zorvel-mpi ------------------------------------------------------------------------------

MPI_DRIVER = DRIVER.parent / "zorvel-mpi"
MPIRUN = shutil.which("mpirun")


def _children_named(parent, name):
    """The processes of `parent` whose command is `name`, from /proc (no tool that the
    sanitized test environment's preloads would reach)."""
    found = []
    for entry in Path("/proc").iterdir():
        try:
            fields = (entry / "stat").read_text().rsplit(")", 1)[1].split()
            if entry.name.isdigit() and int(fields[1]) == parent and (entry / "comm").read_text().strip() == name:
                found.append(int(entry.name))
        except (OSError, IndexError, ValueError):
            continue
    return sorted(found)


@pytest.mark.skipif(not MPI_DRIVER.is_file() or MPIRUN is None, reason="zorvel-mpi or mpirun is missing")
def test_mpi_run_with_a_stopped_rank_ends_at_its_timeout(tmp_path):
    # Once the other ranks polled for the stopped one at full speed for ever.
    write(tmp_path, "run.par", lines([0, 0, 1, 1, 0, 160, 160, 160, 1.0, 1.0, 1.0]))
    write(tmp_path, "cov.par", cov_file(field_type=0))
    run = subprocess.Popen([MPIRUN, "--allow-run-as-root", "--oversubscribe", "-np", "2", str(MPI_DRIVER),
                            "run.par", "cov.par", "--timeout", "5"], cwd=tmp_path, stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE, text=True)
    stopped = None
    try:
        # The plan is made once its line is out: the draw comes next.
        planned = any("extended grid" in line for line in iter(run.stdout.readline, ""))
        assert planned, run.stderr.read()
        stopped = _children_named(run.pid, "zorvel-mpi")[-1]
        os.kill(stopped, signal.SIGSTOP)
        _, errors = run.communicate(timeout=120)
    finally:
        if stopped is not None:
            try:
                os.kill(stopped, signal.SIGCONT)
            except ProcessLookupError:
                pass
        if run.poll() is None:
            run.kill()
            run.communicate()
    assert run.returncode != 0
    assert "has taken more than 5 s (--timeout): a rank is stopped or gone" in errors
    assert not (tmp_path / "k.bin").exists() and not list(tmp_path.glob(".*.part"))


def test_read_vti_on_mutated_files_returns_or_refuses_by_name(tmp_path):
    # Random bytes overwritten, cut or inserted in a good file: a result or a ValueError naming
    # the file, never another exception. A fixed seed keeps the cases the same from run to run.
    rng = np.random.default_rng(2026)
    good = vti_bytes(cells=(3, 2, 2))
    path = tmp_path / "mutated.vti"
    for _ in range(300):
        content = bytearray(good)
        for _ in range(rng.integers(1, 4)):
            at = int(rng.integers(0, len(content)))
            action = rng.integers(0, 3)
            if action == 0:
                content[at] = int(rng.integers(0, 256))
            elif action == 1:
                del content[at:at + int(rng.integers(1, 16))]
            else:
                content[at:at] = bytes(rng.integers(0, 256, int(rng.integers(1, 8)), dtype=np.uint8))
        path.write_bytes(bytes(content))
        try:
            zorvel.read_vti(path)
        except ValueError as refused:
            assert str(refused).startswith(f"{path}: ")


@pytest.mark.skipif(not MPI_DRIVER.is_file() or MPIRUN is None, reason="zorvel-mpi or mpirun is missing")
def test_mpi_reads_the_run_choice_after_a_byte_order_mark(tmp_path):
    # The mark once turned run choice 2 into 0, and a flow run passed for a permeability run.
    write(tmp_path, "run.par", "\ufeff" + run_file(ksolver=2))
    write(tmp_path, "cov.par", cov_file())
    result = subprocess.run([MPIRUN, "--allow-run-as-root", "--oversubscribe", "-np", "1", str(MPI_DRIVER),
                             "run.par", "cov.par"], cwd=tmp_path, capture_output=True, text=True, timeout=120)
    assert result.returncode != 0
    assert "the run choice is 2" in result.stderr
    no_outputs(tmp_path)
