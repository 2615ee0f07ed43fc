"""zorvel-mpi against the one-process driver, run with mpirun on 1 to 4 ranks of this machine.

The white-noise file must be byte for byte the one-process driver's for any number of ranks
(every cell takes the deviate one process gives it), and the field equal to the one-process
fast path's within 1e-12 of its largest value (the distributed transforms round differently).
With the spectral noise each rank draws the modes of its part of the spectrum, and the field
and the noise file keep every bit of the one-process driver's.
"""
import os
import re
import shutil
import signal
import subprocess
import time
from fractions import Fraction
from pathlib import Path

import numpy as np
import pytest

REPO = Path(__file__).resolve().parents[2]
DRIVER = Path(os.environ.get("ZORVEL_DRIVER", REPO / "build" / "apps" / "zorvel")).resolve()
MPI_DRIVER = Path(os.environ.get("ZORVEL_MPI_DRIVER", DRIVER.parent / "zorvel-mpi")).resolve()
MPIRUN = shutil.which("mpirun")

if not MPI_DRIVER.is_file():
    if "ZORVEL_MPI_DRIVER" in os.environ:
        raise FileNotFoundError(f"ZORVEL_MPI_DRIVER names no file: {MPI_DRIVER}")
    pytest.skip(f"zorvel-mpi is not built ({MPI_DRIVER})", allow_module_level=True)
if MPIRUN is None or not DRIVER.is_file():
    pytest.skip("mpirun or the one-process driver is missing", allow_module_level=True)

SUMMARY = re.compile(r"^wrote (.+): (\d+) values, min (\S+), mean (\S+), max (\S+)$", re.M)
RANKS = [1, 2, 3, 4]


def environment(padding):
    env = {k: v for k, v in os.environ.items() if k not in ("ZORVEL_PADDING", "ZORVEL_NOISE")}
    if padding == "exact":
        env["ZORVEL_PADDING"] = "exact"
        env["ZORVEL_EMBEDDING"] = "periodic"  # the distributed plan's one embedding
    return env


def mpirun(ranks, args, cwd, padding="compact", threads=None, noise=None):
    """zorvel-mpi on `ranks` ranks, with `threads` per rank (ZORVEL_THREADS) and the
    environment's noise (ZORVEL_NOISE) when given."""
    command = [MPIRUN, "--allow-run-as-root", "--oversubscribe", "-np", str(ranks),
               str(MPI_DRIVER), *args, "--padding", padding]
    env = environment(padding)
    env.pop("ZORVEL_NOISE", None)
    env.pop("ZORVEL_THREADS", None)
    if threads is not None:
        env["ZORVEL_THREADS"] = str(threads)
    if noise is not None:
        env["ZORVEL_NOISE"] = noise
    return subprocess.run(command, cwd=cwd, capture_output=True, text=True, timeout=300, env=env)


def one_process(args, cwd, padding="compact"):
    return subprocess.run([str(DRIVER), *args], cwd=cwd, capture_output=True, text=True,
                          timeout=300, env=environment(padding))


def write_lines(path, items):
    path.write_text("".join(f"{item}\n" for item in items))


def setup(directory, counts, structures, field_type=1, file_format=1, noise=True, ksolver=0,
          mean=1.5, variance=0.5, output="k.out"):
    directory.mkdir(parents=True, exist_ok=True)
    noise_lines = [0, "noise.txt"] if noise else [1]
    write_lines(directory / "run.par", [ksolver, 0, *noise_lines, file_format, 0, *counts,
                                        1.0, 0.8, 0.5])
    lines = [11, len(structures)]
    for s in structures:
        lines += list(s)
    write_lines(directory / "cov.par", [*lines, mean, variance, field_type, output])
    return ["run.par", "cov.par"]


def summaries(stdout):
    return {m[0]: tuple(float(v) for v in m[1:]) for m in SUMMARY.findall(stdout)}


def field_values(path, file_format):
    return np.fromfile(path, dtype="<f8") if file_format == 1 else np.loadtxt(path)


C30, S30 = np.cos(np.pi / 6), np.sin(np.pi / 6)
# weight, model, exponent, three lengths, first axis, second axis
ROTATED = (1.0, 1, 1.0, 6.0, 3.0, 2.0, C30, S30, 0.0, -S30, C30, 0.0)
ALIGNED_GAUSSIAN = (0.7, 2, 1.0, 5.0, 4.0, 3.0, 1.0, 0.0, 0.0, 0.0, 1.0, 0.0)
ALIGNED_EXPONENTIAL = (0.7, 1, 1.0, 5.0, 4.0, 3.0, 1.0, 0.0, 0.0, 0.0, 1.0, 0.0)
TILTED_SPHERICAL = (0.3, 3, 1.0, 7.0, 4.0, 3.0, 1.0, 0.5, 0.7, -0.5, 1.0, 0.0)

# Even and odd grids; covariance spectra kept whole, folded along z and computed from the
# even eighth of the covariance grid; a flat grid,
# whose one plane leaves every rank but the first with an empty slab.
CASES = {
    "even-rotated-lognormal": dict(counts=(16, 12, 8), structures=[ROTATED]),
    # Axes along the grid's and even extended sizes: the spectrum from one eighth of the grid.
    "even-aligned-exponential": dict(counts=(16, 12, 8), structures=[ALIGNED_EXPONENTIAL]),
    "odd-aligned-gaussian-normal-text": dict(counts=(15, 9, 7), structures=[ALIGNED_GAUSSIAN], field_type=0,
                                             file_format=0, mean=0.0, variance=1.0),
    "odd-nested-tilted-log10": dict(counts=(13, 11, 9), structures=[ALIGNED_EXPONENTIAL, TILTED_SPHERICAL],
                                    field_type=2, mean=0.5, variance=0.2),
    "flat-more-ranks-than-planes": dict(counts=(12, 10, 1), structures=[ROTATED]),
}
# The known exception of very smooth models (the manual's Settings page): most of a Gaussian model's
# spectrum lies at rounding level, where its square root amplifies each transform's own
# rounding, so that any two FFT libraries agree to about 1e-8 of the largest value only.
SMOOTH_TOLERANCE = 1e-8


def is_smooth(case):
    return any(structure[1] == 2 for structure in case["structures"])


@pytest.fixture(scope="module", params=["compact", "exact"])
def padding(request):
    return request.param


@pytest.fixture(scope="module", params=CASES.values(), ids=CASES.keys())
def reference(request, tmp_path_factory, padding):
    """The one-process driver's files for one case."""
    case = request.param
    directory = tmp_path_factory.mktemp("one-process")
    args = setup(directory, **case)
    result = one_process(args, directory, padding)
    assert result.returncode == 0, result.stderr
    return case, directory, summaries(result.stdout)


@pytest.mark.parametrize("ranks", RANKS)
def test_same_noise_and_field_as_one_process(tmp_path, reference, ranks, padding):
    case, expected, expected_summaries = reference
    args = setup(tmp_path, **case)
    result = mpirun(ranks, args, tmp_path, padding)
    assert result.returncode == 0, result.stderr
    assert (tmp_path / "noise.txt").read_bytes() == (expected / "noise.txt").read_bytes()
    file_format = case.get("file_format", 1)
    field = field_values(tmp_path / "k.out", file_format)
    reference_field = field_values(expected / "k.out", file_format)
    assert field.shape == reference_field.shape
    scale = np.abs(reference_field).max()
    tolerance = (SMOOTH_TOLERANCE if is_smooth(case) else 1e-12) * scale
    if file_format == 0:
        tolerance += 1e-10  # the text keeps ten decimals: one value may round the other way
    assert np.abs(field - reference_field).max() <= tolerance
    # The summaries describe the same values (the one-process driver's are read back
    # from its files, whose text rounds to ten decimals).
    found = summaries(result.stdout)
    assert set(found) == set(expected_summaries)
    for name, values in found.items():
        np.testing.assert_allclose(values, expected_summaries[name], rtol=1e-9, atol=1e-9, err_msg=name)


def test_threads_per_rank_leave_every_bit(tmp_path):
    # Three threads split each rank's planes, rows and noise ranges of both paddings,
    # and the rows of the spectrum whose modes the spectral noise draws.
    outputs = {}
    runs = [("compact", []), ("exact", []), ("exact", ["--noise", "spectral"])]
    for padding, noise in runs:
        for threads in (1, 3):
            directory = tmp_path / f"{padding}{len(noise)}{threads}"
            args = setup(directory, counts=(24, 18, 16), structures=[ROTATED, ALIGNED_EXPONENTIAL])
            result = mpirun(2, [*args, *noise], directory, padding, threads)
            assert result.returncode == 0, result.stderr
            outputs[padding, len(noise), threads] = ((directory / "noise.txt").read_bytes(),
                                                     (directory / "k.out").read_bytes())
    for padding, noise in runs:
        assert outputs[padding, len(noise), 3] == outputs[padding, len(noise), 1], (padding, noise)


@pytest.fixture(scope="module")
def counter_reference(tmp_path_factory, padding):
    """The one-process driver's files with the counter noise."""
    directory = tmp_path_factory.mktemp("one-process-counter")
    args = setup(directory, counts=(16, 12, 9), structures=[ROTATED, ALIGNED_EXPONENTIAL])
    result = one_process([*args, "--noise", "counter"], directory, padding)
    assert result.returncode == 0, result.stderr
    return directory


@pytest.mark.parametrize("ranks", RANKS)
def test_counter_noise_is_the_same_for_any_rank_count(tmp_path, counter_reference, ranks, padding):
    # Each rank computes its own nodes' deviates: the noise file holds the bytes of
    # the one-process driver's, and the field its values.
    args = setup(tmp_path, counts=(16, 12, 9), structures=[ROTATED, ALIGNED_EXPONENTIAL])
    result = mpirun(ranks, [*args, "--noise", "counter"], tmp_path, padding)
    assert result.returncode == 0, result.stderr
    assert (tmp_path / "noise.txt").read_bytes() == (counter_reference / "noise.txt").read_bytes()
    field, expected = field_values(tmp_path / "k.out", 1), field_values(counter_reference / "k.out", 1)
    assert np.abs(field - expected).max() <= 1e-12 * np.abs(expected).max()


def test_driver_counter_noise_is_the_packages(counter_reference, padding):
    # The seed (11) opens the same stream in the driver and the package, whose
    # realisation 0 is the noise file; the documented noise is another.
    zorvel = pytest.importorskip("zorvel")
    g = zorvel.Generator(shape=(16, 12, 9), spacing=(1.0, 0.8, 0.5), structures=[ROTATED, ALIGNED_EXPONENTIAL], noise="counter",
                         padding=padding)
    written = np.loadtxt(counter_reference / "noise.txt")
    assert np.array_equal(written, g.noise(seed=11))
    documented = zorvel.Generator(shape=(16, 12, 9), spacing=(1.0, 0.8, 0.5),
                                  structures=[ROTATED, ALIGNED_EXPONENTIAL], padding=padding, noise="documented")
    assert not np.array_equal(written, documented.noise(seed=11))


# The spectral noise on extended grids of sizes with factors 2, 3, 5, 7, 11 and 13 and a
# single plane (self-conjugate along z); covariance spectra folded along z, kept whole and
# computed from the even eighth of the covariance grid; a flat grid that leaves every rank
# but the first without a plane of the field.
SPECTRAL_CASES = {
    "rotated-nested-folded": dict(counts=(16, 12, 9), structures=[ROTATED, ALIGNED_EXPONENTIAL]),
    "odd-cells-tilted-whole-log10": dict(counts=(13, 11, 9), structures=[ALIGNED_EXPONENTIAL, TILTED_SPHERICAL],
                                         field_type=2, mean=0.5, variance=0.2),
    "aligned-even-eighth": dict(counts=(16, 12, 8), structures=[ALIGNED_EXPONENTIAL]),
    "prime-factors-70x52x44": dict(counts=(60, 44, 36), structures=[ROTATED, TILTED_SPHERICAL]),
    "flat-more-ranks-than-planes": dict(counts=(12, 10, 1), structures=[ROTATED]),
}
SPECTRAL = ["--noise", "spectral"]


@pytest.fixture(scope="module", params=SPECTRAL_CASES.values(), ids=SPECTRAL_CASES.keys())
def spectral_reference(request, tmp_path_factory):
    """The one-process driver's files of one case with the spectral noise."""
    case = request.param
    directory = tmp_path_factory.mktemp("spectral-one-process")
    result = one_process([*setup(directory, **case), *SPECTRAL], directory, "exact")
    assert result.returncode == 0, result.stderr
    return case, directory


@pytest.mark.parametrize("ranks", RANKS)
def test_spectral_field_and_noise_are_the_one_process_bits(tmp_path, spectral_reference, ranks):
    # Each rank draws the modes of its rows of the transposed spectrum, and one distributed
    # inverse transform makes the field; FFTW-MPI's lines along z, y and x are the
    # one-process transform's, so the field keeps every bit of it for any rank count, as
    # does the noise file (another inverse transform, of the modes alone).
    case, expected = spectral_reference
    result = mpirun(ranks, [*setup(tmp_path, **case), *SPECTRAL], tmp_path, "exact")
    assert result.returncode == 0, result.stderr
    assert (tmp_path / "k.out").read_bytes() == (expected / "k.out").read_bytes()
    assert (tmp_path / "noise.txt").read_bytes() == (expected / "noise.txt").read_bytes()


def test_mode_noise_file_is_the_packages_noise(tmp_path, spectral_reference):
    # The noise file is the real white noise whose convolution is the field: the
    # package's noise of the same seed (11) on the same extended grid.
    zorvel = pytest.importorskip("zorvel")
    case, _ = spectral_reference
    result = mpirun(3, [*setup(tmp_path, **case), *SPECTRAL], tmp_path, "exact")
    assert result.returncode == 0, result.stderr
    g = zorvel.Generator(shape=case["counts"], spacing=(1.0, 0.8, 0.5), structures=case["structures"],
                         noise="spectral", padding="exact", embedding="periodic")
    expected = g.noise(seed=11)
    written = np.loadtxt(tmp_path / "noise.txt")
    assert written.shape == expected.shape
    assert np.abs(written - expected).max() <= 1e-12 * np.abs(expected).max()


@pytest.mark.parametrize("chosen", ["option", "environment"])
def test_mode_noise_with_compact_padding_is_refused(tmp_path, chosen):
    args = setup(tmp_path, counts=(8, 6, 4), structures=[ROTATED])
    if chosen == "option":
        result = mpirun(2, [*args, *SPECTRAL], tmp_path, "compact")
    else:
        result = mpirun(2, args, tmp_path, "compact", noise="spectral")
    assert result.returncode == 1
    assert "compact padding leaves empty" in result.stderr
    assert sorted(p.name for p in tmp_path.iterdir()) == ["cov.par", "run.par"]


VTI_FOOTER = b"\n  </AppendedData>\n</VTKFile>\n"


def split_file(path, file_format):
    """The bytes around the doubles of a field file, and the doubles."""
    data = path.read_bytes()
    if file_format == "npy":
        start = 10 + int.from_bytes(data[8:10], "little")
        end = len(data)
    else:  # vti: the appended data follow their marker "_" and their UInt64 byte count
        marker = b'<AppendedData encoding="raw">\n   _'
        start = data.index(marker) + len(marker) + 8
        end = len(data) - len(VTI_FOOTER)
    return data[:start] + data[end:], np.frombuffer(data[start:end], dtype="<f8")


@pytest.mark.parametrize("file_format", ["npy", "vti"])
def test_grid_formats_hold_the_one_process_bytes_around_the_field(tmp_path, file_format):
    case = dict(counts=(14, 10, 6), structures=[ROTATED], noise=False)
    args = setup(tmp_path / "one", **case)
    assert one_process([*args, "--format", file_format], tmp_path / "one").returncode == 0
    expected_frame, expected = split_file(tmp_path / "one" / f"k.{file_format}", file_format)
    for ranks in (1, 3):
        directory = tmp_path / f"ranks{ranks}"
        args = setup(directory, **case)
        result = mpirun(ranks, [*args, "--format", file_format], directory)
        assert result.returncode == 0, result.stderr
        frame, field = split_file(directory / f"k.{file_format}", file_format)
        assert frame == expected_frame
        np.testing.assert_allclose(field, expected, rtol=0, atol=1e-12 * np.abs(expected).max())
        count, minimum, mean, maximum = summaries(result.stdout)[f"k.{file_format}"]
        assert count == field.size
        np.testing.assert_allclose([minimum, mean, maximum], [field.min(), field.mean(), field.max()],
                                   rtol=1e-11)


REFUSALS = {
    "flow-run-choice": (dict(ksolver=2), "run choice is 2"),
    "output-directory-missing": (dict(output="missing/k.out"), "'missing/k.out'"),
    "non-orthogonal-axes": (dict(structures=[(1.0, 1, 1.0, 6.0, 3.0, 2.0, 1, 1, 0, 1, 0, 0)]),
                            "not orthogonal"),
    # K in m^2 (ln K about -27.6) as ten decimals would be zeros: refused before the
    # noise file is written too, as the one-process driver refuses it.
    "ascii-without-digits": (dict(file_format=0, mean=-27.6, variance=0.5),
                             "the permeability file 'k.out' is not written as ASCII"),
}


@pytest.mark.parametrize("change, message", REFUSALS.values(), ids=REFUSALS.keys())
def test_refused_runs_fail_on_every_rank_and_write_nothing(tmp_path, change, message):
    case = dict(counts=(8, 6, 4), structures=[ROTATED])
    case.update(change)
    args = setup(tmp_path, **case)
    result = mpirun(3, args, tmp_path)
    assert result.returncode != 0
    assert message in result.stderr
    assert sorted(p.name for p in tmp_path.iterdir()) == ["cov.par", "run.par"]


def test_the_summary_mean_of_a_field_whose_sum_overflows_is_its_mean(tmp_path):
    args = setup(tmp_path, counts=(8, 6, 4), structures=[ROTATED], field_type=0, mean=1e308, variance=1.0,
                 noise=False)
    result = mpirun(3, args, tmp_path)
    assert result.returncode == 0, result.stderr
    count, minimum, mean, maximum = summaries(result.stdout)["k.out"]
    values = field_values(tmp_path / "k.out", 1)
    exact = float(sum(Fraction(v) for v in values) / values.size)
    assert mean == pytest.approx(exact, rel=1e-11)


@pytest.mark.parametrize("alias", ["its-own-name", "symbolic-link", "hard-link"])
@pytest.mark.parametrize("input_name, role", [("run.par", "run file"), ("cov.par", "covariance file")])
def test_an_output_that_is_an_input_is_refused_on_every_rank(tmp_path, input_name, role, alias):
    setup(tmp_path, counts=(8, 6, 4), structures=[ROTATED])
    output = input_name if alias == "its-own-name" else "alias.out"
    if alias == "symbolic-link":
        (tmp_path / output).symlink_to(input_name)
    elif alias == "hard-link":
        os.link(tmp_path / input_name, tmp_path / output)
    args = setup(tmp_path, counts=(8, 6, 4), structures=[ROTATED], output=output)
    before = {p.name: p.read_bytes() for p in tmp_path.iterdir()}
    result = mpirun(3, args, tmp_path)
    assert result.returncode != 0
    if alias == "its-own-name":
        assert f"the {role} and the permeability file are both named '{input_name}'" in result.stderr
    else:
        assert f"the {role} '{input_name}' and the permeability file '{output}' are one file" in result.stderr
    assert {p.name: p.read_bytes() for p in tmp_path.iterdir()} == before


@pytest.mark.parametrize("structure, message", [
    # A cardinal sine has negative mass in every periodic embedding: once drawn regardless,
    # with a covariance 77 % of the variance away from the model's.
    ((1.0, 4, 1.0, 10.0, 10.0, 10.0, 1, 0, 0, 0, 1, 0),
     r"its periodic embedding on \d+ x \d+ x \d+ nodes .* keeps a negative mass of 0\.\d+, which may move"),
    # A range far beyond the grid: the periodic embedding exceeds the node budget.
    ((1.0, 1, 1.0, 400.0, 400.0, 400.0, 1, 0, 0, 0, 1, 0),
     r"the periodic embedding needs \d+ x \d+ x \d+ nodes .*, above the budget of 16777216 nodes"),
], ids=["negative-mass", "over-the-budget"])
def test_exact_embeddings_beyond_the_periodic_are_refused(tmp_path, structure, message):
    args = setup(tmp_path, counts=(16, 16, 16), structures=[structure])
    result = mpirun(2, args, tmp_path, padding="exact")
    assert result.returncode != 0
    assert re.search(message, result.stderr), result.stderr
    assert "use compact padding (--padding compact), or zorvel with exact padding" in result.stderr
    assert sorted(p.name for p in tmp_path.iterdir()) == ["cov.par", "run.par"]


@pytest.mark.parametrize("counts, message", [
    # 2^50 cells: every count and offset is 64-bit, so only the memory of a rank's
    # slab (2^52 bytes, beyond any machine's memory) stops it, before it is allocated.
    ((1 << 20, 1 << 20, 1 << 10), "not enough memory for this rank's arrays"),
    ((1 << 30, 1 << 30, 1 << 10), "more nodes than the distributed generation counts"),
], ids=["beyond-the-memory", "beyond-the-counts"])
def test_grids_beyond_an_int_are_sized_and_refused_only_for_their_size(tmp_path, counts, message):
    args = setup(tmp_path, counts=counts, structures=[(1.0, 1, 1.0, 4.0, 4.0, 4.0, 1, 0, 0, 0, 1, 0)],
                 noise=False)
    result = mpirun(2, args, tmp_path)
    assert result.returncode != 0
    assert message in result.stderr


def test_a_rank_that_cannot_write_fails_every_rank_and_leaves_no_file(tmp_path):
    # 64 x 64 x 32 doubles (1 MiB) under a 600 KiB file-size limit: the ranks whose
    # part lies below the limit write it, the others fail. TCP between the ranks keeps
    # MPI's shared-memory files, which the limit would also hit, out of the way.
    args = setup(tmp_path, counts=(64, 64, 32), structures=[ROTATED], noise=False)
    limit = ["bash", "-c", 'ulimit -f 600 && exec "$0" "$@"']
    command = [MPIRUN, "--allow-run-as-root", "--oversubscribe", "--mca", "btl", "self,tcp",
               "-np", "4", *limit, str(MPI_DRIVER), *args]
    result = subprocess.run(command, cwd=tmp_path, capture_output=True, text=True, timeout=300,
                            env=environment("compact"))
    assert result.returncode != 0
    assert "'k.out' could not be written" in result.stderr
    assert sorted(p.name for p in tmp_path.iterdir()) == ["cov.par", "run.par"]


@pytest.mark.skipif(os.environ.get("ZORVEL_SANITIZED") == "1",
                    reason="the sanitizers' shadow memory needs an unlimited address space")
def test_arrays_beyond_a_ranks_address_space_are_refused_before_the_plan(tmp_path):
    # 512^3 cells on two ranks: about 0.66 GiB of arrays each, beyond what an address-space
    # limit of 0.76 GiB leaves beside MPI's own mappings. The refusal comes before any array
    # is allocated (once the slab was allocated and the covariance table alone refused), so
    # before the plan's line and any file.
    args = setup(tmp_path, counts=(512, 512, 512), structures=[(1.0, 1, 1.0, 4.0, 4.0, 4.0, 1, 0, 0, 0, 1, 0)])
    limit = ["bash", "-c", 'ulimit -v 800000 && exec "$0" "$@"']
    command = [MPIRUN, "--allow-run-as-root", "--oversubscribe", "-np", "2", *limit, str(MPI_DRIVER), *args]
    result = subprocess.run(command, cwd=tmp_path, capture_output=True, text=True, timeout=300,
                            env=environment("compact"))
    assert result.returncode != 0
    assert re.search(r"not enough memory for this rank's arrays \(its slab of the extended grid and of the "
                     r"covariance spectrum, about 0\.\d+ GiB\): its address-space limit of 0\.76 GiB "
                     r"\(ulimit -v\) leaves", result.stderr), result.stderr
    assert "extended grid of" not in result.stdout
    assert sorted(p.name for p in tmp_path.iterdir()) == ["cov.par", "run.par"]


@pytest.mark.parametrize("value, refusal", [
    ("0", None),  # no limit at all
    ("-1", "--timeout takes a number of seconds (0: no limit), not '-1'"),
    ("5s", "--timeout takes a number of seconds (0: no limit), not '5s'"),
], ids=["none", "negative", "unit"])
def test_timeout_values(tmp_path, value, refusal):
    args = setup(tmp_path, counts=(8, 6, 4), structures=[ROTATED], noise=False)
    result = mpirun(2, [*args, "--timeout", value], tmp_path)
    if refusal is None:
        assert result.returncode == 0, result.stderr
        assert (tmp_path / "k.out").is_file()
    else:
        assert result.returncode == 2
        assert refusal in result.stderr
        assert not (tmp_path / "k.out").exists()


# ---- ranks that do not run alike ---------------------------------------------------------------

def mixed_ranks(args, cwd, first, second, timeout=120):
    """Two ranks, each with its own environment changes and arguments (an MPMD launch):
    first and second are (environment, extra arguments)."""
    command = [MPIRUN, "--allow-run-as-root", "--oversubscribe"]
    for changes, extra in (first, second):
        command += ["-np", "1"]
        for name, value in changes.items():
            command += ["-x", f"{name}={value}"]
        command += [str(MPI_DRIVER), *args, *extra, ":"]
    env = environment("compact")
    for name in ("ZORVEL_THREADS", "ZORVEL_FFT", "ZORVEL_EFFORT", "ZORVEL_EMBEDDING"):
        env.pop(name, None)
    return subprocess.run(command[:-1], cwd=cwd, capture_output=True, text=True, timeout=timeout, env=env)


# name: (rank 0's environment and arguments, rank 1's, the status, words of the message)
MIXED_RANKS = {
    # Once a crash (SIGSEGV) or MPI_ERR_TRUNCATE: the ranks sized different extended grids.
    "padding": (({}, []), ({"ZORVEL_PADDING": "exact", "ZORVEL_EMBEDDING": "periodic"}, []), 1,
                "rank 1: its padding (ZORVEL_PADDING) is exact, rank 0's compact"),
    "padding-option": (({}, ["--padding", "exact"]), ({}, ["--padding", "compact"]), 1,
                       "rank 1: its padding (ZORVEL_PADDING) is compact, rank 0's exact"),
    # Once a wait for ever, without a word.
    "noise": (({}, []), ({"ZORVEL_NOISE": "counter"}, []), 1,
              "rank 1: its noise stream (ZORVEL_NOISE) is counter, rank 0's documented"),
    "embedding": (({"ZORVEL_PADDING": "exact"}, []), ({"ZORVEL_PADDING": "exact", "ZORVEL_EMBEDDING": "periodic"}, []),
                  1, "rank 1: its embedding (ZORVEL_EMBEDDING) is periodic, rank 0's auto"),
    "effort": (({}, []), ({"ZORVEL_EFFORT": "measure"}, []), 1,
               "rank 1: its FFTW effort (ZORVEL_EFFORT) is measure, rank 0's estimate"),
    "transform": (({"ZORVEL_FFT": "fourt"}, []), ({}, []), 1,
                  "rank 1: its transform (ZORVEL_FFT) is fftw, rank 0's fourt"),
    # Usage errors of one rank: every rank ends at once with its message.
    "unknown-padding": (({}, []), ({"ZORVEL_PADDING": "bogus"}, []), 2,
                        "rank 1: ZORVEL_PADDING=bogus is not a known setting"),
    "unknown-option-value": (({}, []), ({}, ["--noise", "nope"]), 2,
                             "rank 1: --noise takes documented, counter or spectral, not 'nope'"),
    "usage-error-on-rank-0": (({}, ["--format", "xls"]), ({}, []), 2, "unknown format 'xls'"),
}


@pytest.mark.parametrize("first, second, code, message", MIXED_RANKS.values(), ids=MIXED_RANKS.keys())
def test_ranks_that_differ_end_every_rank_with_a_message_and_keep_the_old_file(tmp_path, first, second, code,
                                                                              message):
    args = setup(tmp_path, counts=(16, 12, 8), structures=[ROTATED])
    (tmp_path / "k.out").write_bytes(b"the old field")
    (tmp_path / "noise.txt").write_bytes(b"the old noise")
    # Well within the step limit's default of 600 s: the run must not wait for a rank.
    result = mixed_ranks(args, tmp_path, first, second)
    assert result.returncode == code, result.stderr
    assert message in result.stderr
    assert result.stderr.count(message) == 1, result.stderr  # told once
    assert "extended grid" not in result.stdout
    assert (tmp_path / "k.out").read_bytes() == b"the old field"
    assert (tmp_path / "noise.txt").read_bytes() == b"the old noise"
    assert sorted(p.name for p in tmp_path.iterdir()) == ["cov.par", "k.out", "noise.txt", "run.par"]


def test_ranks_may_differ_in_threads_alone(tmp_path):
    args = setup(tmp_path / "alike", counts=(16, 12, 8), structures=[ROTATED])
    assert mpirun(2, args, tmp_path / "alike").returncode == 0
    args = setup(tmp_path / "mixed", counts=(16, 12, 8), structures=[ROTATED])
    result = mixed_ranks(args, tmp_path / "mixed", ({"ZORVEL_THREADS": "1"}, []), ({"ZORVEL_THREADS": "3"}, []))
    assert result.returncode == 0, result.stderr
    for name in ("noise.txt", "k.out"):
        assert (tmp_path / "mixed" / name).read_bytes() == (tmp_path / "alike" / name).read_bytes()


def test_the_log_states_the_step_limit(tmp_path):
    args = setup(tmp_path, counts=(8, 6, 4), structures=[ROTATED], noise=False)
    default = mpirun(2, args, tmp_path)
    assert default.returncode == 0, default.stderr
    assert re.search(r"^zorvel-mpi: step limit \d+ s \(the default for this run's size; --timeout SECONDS "
                     r"sets another, 0 none\)$", default.stdout, re.M), default.stdout
    given = mpirun(2, [*args, "--timeout", "7.5"], tmp_path)
    assert "zorvel-mpi: step limit 7.5 s (--timeout)" in given.stdout
    none = mpirun(2, [*args, "--timeout", "0"], tmp_path)
    assert "zorvel-mpi: no step limit (--timeout 0)" in none.stdout


# ---- a stopped rank ---------------------------------------------------------------------------------

def ranks_of(parent):
    """The zorvel-mpi processes mpirun started, from /proc."""
    found = []
    for entry in Path("/proc").iterdir():
        try:
            fields = (entry / "stat").read_text().rsplit(")", 1)[1].split()
            if entry.name.isdigit() and int(fields[1]) == parent and (entry / "comm").read_text().strip() == "zorvel-mpi":
                found.append(int(entry.name))
        except (OSError, IndexError, ValueError):
            continue
    return sorted(found)


def processor_seconds(pid):
    """User and system time of a process so far (utime + stime of /proc/PID/stat)."""
    fields = Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def test_ranks_waiting_for_a_stopped_one_sleep(tmp_path):
    # Once the others polled for it at full speed until the step limit (for ever with
    # --timeout 0). A rank is stopped in its own long pass over its values of the field's
    # text file, just after the file is opened (Open MPI's collective open polls inside);
    # over two seconds the others, waiting for it, must use well under a core: a polling
    # wait takes the whole two seconds.
    args = setup(tmp_path, counts=(160, 160, 160), structures=[ROTATED], file_format=0)
    run = subprocess.Popen([MPIRUN, "--allow-run-as-root", "--oversubscribe", "-np", "3", str(MPI_DRIVER), *args,
                            "--format", "ascii17", "--timeout", "60"], cwd=tmp_path, stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE, text=True, env=environment("compact"))
    ranks = []
    try:
        noise_written = any(line.startswith("wrote noise.txt") for line in iter(run.stdout.readline, ""))
        assert noise_written, run.stderr.read()
        ranks = ranks_of(run.pid)
        assert len(ranks) == 3
        time.sleep(0.1)  # past the field file's opening, into the pass over the values
        os.kill(ranks[-1], signal.SIGSTOP)
        time.sleep(0.5)  # the others finish their own part of the file
        before = [processor_seconds(pid) for pid in ranks[:-1]]
        time.sleep(2.0)
        used = [processor_seconds(pid) - b for pid, b in zip(ranks[:-1], before)]
        assert run.poll() is None  # still waiting
        assert max(used) < 0.5, used
    finally:
        for pid in ranks:
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        run.kill()
        run.communicate()
    assert not (tmp_path / "k.out").exists()
