"""The zorvel package: fields against ZORVEL.gen, realisations and their
streams, one noise for many covariances, variograms, field files, the flow
and derivative wrappers, refusals, the interpreter lock and interruption.

ZORVEL.gen keeps a process-wide spare deviate, so comparisons with it run in a
fresh interpreter.
"""
import json
import math
import os
import signal
import subprocess
import sys
import textwrap
import threading
import time

import numpy as np
import pytest

import zorvel
from zorvel import _core

SANITIZED = os.environ.get("ZORVEL_SANITIZED") == "1"
# Every item distinct, axes off the grid's axes and of non-unit length.
ROTATED_STABLE = (0.3, 5, 1.5, 4.0, 2.5, 1.5, 1.0, 2.0, 2.0, 2.0, 1.0, -2.0)
EXPONENTIAL = zorvel.Structure("exponential", lengths=(6.0, 4.0, 3.0))


def generator(shape=(12, 10, 6), structures=EXPONENTIAL, padding="compact", **options):
    return zorvel.Generator(shape=shape, structures=structures, padding=padding, **options)


def exact_or_skip(**options):
    try:
        return generator(padding="exact", **options)
    except ValueError as error:
        if "not available in this build" in str(error):
            pytest.skip("exact padding is not in this build")
        raise


# --- against ZORVEL.gen


GEN_CASES = [
    # odd cell count, one rotated stable structure, the plain normal field
    dict(shape=(5, 3, 3), spacing=(1.0, 0.5, 2.0), structures=[ROTATED_STABLE], mean=0.0, variance=1.0, kind=0),
    # two structures, a lognormal field with its mean and variance
    dict(shape=(16, 8, 4), spacing=(1.0, 1.0, 0.4),
         structures=[(0.6, 2, 0.0, 5.0, 5.0, 2.0, 1.0, 0.0, 0.0, 0.0, 1.0, 0.0),
                     (0.4, 3, 0.0, 9.0, 3.0, 3.0, 1.0, 1.0, 0.0, -1.0, 1.0, 0.0)],
         mean=0.5, variance=2.0, kind=1),
]


@pytest.mark.parametrize("transform, fft", [("fftw", "fftw"), ("reference", "fourt")])
@pytest.mark.parametrize("case", GEN_CASES, ids=["odd_rotated_normal", "nested_lognormal"])
def test_field_has_the_bits_of_gen_in_a_fresh_interpreter(case, transform, fft):
    script = textwrap.dedent("""
        import json, sys
        import numpy as np
        import ZORVEL, zorvel
        c = json.loads(sys.argv[1])
        structures = [tuple(s) for s in c["structures"]]
        expected = ZORVEL.gen(*c["shape"], *c["spacing"], 42, structures, c["mean"], c["variance"], c["kind"])
        g = zorvel.Generator(shape=c["shape"], spacing=c["spacing"], structures=structures, mean=c["mean"],
                             variance=c["variance"], kind=list(zorvel.KINDS)[c["kind"]], padding="compact",
                             noise="documented", transform=sys.argv[2])
        field = g.field(seed=42)
        print(json.dumps([field.shape == expected.shape, field.tobytes() == expected.tobytes()]))
    """)
    env = dict(os.environ, ZORVEL_FFT=fft)
    done = subprocess.run([sys.executable, "-c", script, json.dumps(case), transform], env=env,
                          capture_output=True, text=True, timeout=120)
    assert done.returncode == 0, done.stderr
    assert json.loads(done.stdout) == [True, True]


# --- realisations, streams and noise


@pytest.mark.parametrize("noise", ["counter", "documented"])
@pytest.mark.parametrize("padding", ["compact", "exact"])
def test_realisations_depend_on_seed_and_index_only(padding, noise):
    g = generator(noise=noise) if padding == "compact" else exact_or_skip(noise=noise)
    three = g.fields(3, seed=11)
    assert three.shape == (3, 6, 10, 12)
    # The same bits whatever was drawn before, in this or another generator
    # (an odd cell count would leave a spare deviate in a shared stream).
    generator(shape=(5, 3, 3)).field(seed=2)
    assert np.array_equal(g.field(seed=11, index=2), three[2])
    assert np.array_equal(g.field(seed=11), three[0])
    assert np.array_equal(g.fields(2, seed=11, start=1), three[1:])
    assert not np.array_equal(three[0], three[1])
    assert not np.array_equal(g.field(seed=12), three[0])
    # A field is its noise convolved.
    w = g.noise(seed=11, index=1)
    assert w.shape == (g.noise_count,)
    assert np.array_equal(g.from_noise(w), three[1])


def test_one_noise_for_many_covariances():
    shape = (12, 10, 6)
    a = generator(shape, zorvel.Structure("exponential", 6.0), mean=1.0, variance=2.0, kind="lognormal")
    b = generator(shape, zorvel.Structure("gaussian", (3.0, 2.0, 1.0), angles=(30.0, 10.0, 0.0)))
    w = a.noise(seed=5)
    assert np.array_equal(b.noise(seed=5), w)  # one seed, one noise on the field's cells
    assert np.array_equal(a.from_noise(w.reshape(a.array_shape)), a.field(seed=5))
    assert np.array_equal(b.from_noise(w), b.field(seed=5))


def test_deform_at_zero_and_right_angle_gives_each_noise_field():
    g = generator()
    w1, w2 = g.noise(seed=1), g.noise(seed=2)
    assert np.array_equal(g.from_noise(zorvel.deform(w1, w2, 0.0)), g.field(seed=1))
    # cos(pi/2) is 6e-17, not 0: the fields agree to that fraction of the first noise.
    np.testing.assert_allclose(g.from_noise(zorvel.deform(w1, w2, math.pi / 2)), g.field(seed=2),
                               rtol=0, atol=1e-14)


# --- structures


@pytest.mark.parametrize("angles, first, second", [
    ((30.0, 0.0, 0.0), (math.cos(math.pi / 6), -0.5, 0.0), (0.5, math.cos(math.pi / 6), 0.0)),
    ((0.0, 30.0, 0.0), (1.0, 0.0, 0.0), (0.0, math.cos(math.pi / 6), -0.5)),
    ((0.0, 0.0, 30.0), (math.cos(math.pi / 6), 0.0, 0.5), (0.0, 1.0, 0.0)),
])
def test_angles_turn_the_lengths_onto_the_documented_axes(angles, first, second):
    s = zorvel.Structure("exponential", lengths=(40.0, 20.0, 5.0), angles=angles)
    h = np.array([5.0, 10.0, 20.0])
    # The exponential model: 1 - exp(-3 h / L) along a principal axis of length L.
    for axis, length in ((first, 40.0), (second, 20.0), (np.cross(first, second), 5.0)):
        np.testing.assert_allclose(zorvel.model_variogram(s, h, axis), 1 - np.exp(-3 * h / length), rtol=1e-12)


def test_models_by_name_and_number_and_gen_tuples():
    assert zorvel.MODELS["power"] == 9 and len(zorvel.MODELS) == 9
    by_name = zorvel.Structure("cardinal sine", lengths=3.0, weight=0.5)
    assert zorvel.Structure(4, lengths=3.0, weight=0.5) == by_name
    assert zorvel.Structure.from_tuple(by_name.as_tuple()) == by_name
    assert zorvel.Structure.from_tuple(ROTATED_STABLE).as_tuple() == ROTATED_STABLE


# --- variograms


RAMP_STEPS = [(1, 0, 0), (0, 1, 0), (0, 0, 1), (1, -1, 2), (2, 1, 0)]


@pytest.mark.parametrize("step", RAMP_STEPS)
def test_variogram_of_ramps_is_half_the_squared_increment(step):
    # Z = a x + b y + c z: every pair at lag m differs by m (a i DX + b j DY + c k DZ),
    # so gamma(m) is half its square; two ramps pooled give the mean of theirs.
    # A periodic estimator would see the jump where the ramp wraps around.
    spacing = (1.0, 0.5, 2.0)
    z, y, x = np.meshgrid(*(np.arange(n) * d for n, d in zip((5, 7, 9), spacing[::-1])), indexing="ij")
    ramps = [(1.0, 2.0, -0.5), (-0.3, 0.0, 1.5)]
    stack = np.stack([a * x + b * y + c * z for a, b, c in ramps])
    lags, gamma, counts = zorvel.variogram(stack, spacing, step, max_lag=1e9, return_counts=True)
    m = np.arange(len(lags))
    increments = [(m * (a * step[0] * spacing[0] + b * step[1] * spacing[1] + c * step[2] * spacing[2])) ** 2 / 2
                  for a, b, c in ramps]
    np.testing.assert_allclose(gamma, np.mean(increments, axis=0), rtol=1e-9, atol=1e-10)
    np.testing.assert_allclose(lags, m * np.sqrt(sum((s * d) ** 2 for s, d in zip(step, spacing))))
    most = min((n - 1) // abs(s) for n, s in zip((9, 7, 5), step) if s)
    assert len(lags) == most + 1
    assert counts[-1] == 2 * np.prod([n - most * abs(s) for n, s in zip((9, 7, 5), step)])


def test_variogram_against_a_direct_pair_sum():
    rng = np.random.default_rng(3)
    field = rng.standard_normal((6, 8, 10)) + 5.0
    lags, gamma = zorvel.variogram(field, (1.0, 1.0, 1.0), (1, 2, -1))
    assert len(gamma) == 2  # half of the 3 steps the grid holds along (1, 2, -1)
    pairs = field[:-1, 2:, 1:] - field[1:, :-2, :-1]  # from (x, y, z) to (x + 1, y + 2, z - 1)
    assert gamma[1] == pytest.approx(0.5 * np.mean(pairs ** 2), rel=1e-12)


def test_generated_variogram_meets_the_model():
    # 40 realisations of a 64 x 8 x 8 field, exponential of length 8 along x:
    # the empirical semivariogram at lag 4 against the model. Its standard
    # error is estimated from the spread of the realisations' own values,
    # and the compact padding's known loss of sill (a few per cent at this
    # length) is allowed on top of 4 standard errors.
    g = generator((64, 8, 8), zorvel.Structure("exponential", (8.0, 8.0, 8.0)))
    stack = g.fields(40, seed=9)
    each = np.array([zorvel.variogram(f, axis="x", max_lag=4)[1][4] for f in stack])
    lags, pooled = zorvel.variogram(stack, axis="x", max_lag=4)
    assert pooled[4] == pytest.approx(each.mean(), rel=1e-12)
    error = each.std(ddof=1) / np.sqrt(len(each))
    assert abs(pooled[4] - g.model_variogram([4.0])[0]) < 4 * error + 0.05


# --- field files


def test_vti_round_trip(tmp_path):
    g = generator(spacing=(1.0, 0.5, 2.0))
    fields = {"lnK": g.field(seed=1), "K": np.exp(g.field(seed=1))}
    path = tmp_path / "field.vti"
    zorvel.write_vti(path, fields, spacing=g.spacing, origin=(10.0, -2.0, 3.5))
    back = zorvel.read_vti(path)
    assert back.shape == g.shape and back.spacing == g.spacing and back.origin == (10.0, -2.0, 3.5)
    assert all(np.array_equal(back.cell_data[name], values) for name, values in fields.items())

    vtk = pytest.importorskip("vtk")
    from vtk.util.numpy_support import vtk_to_numpy
    reader = vtk.vtkXMLImageDataReader()
    reader.SetFileName(str(path))
    reader.Update()
    image = reader.GetOutput()
    assert image.GetDimensions() == tuple(n + 1 for n in g.shape)  # points
    assert image.GetSpacing() == g.spacing and image.GetOrigin() == (10.0, -2.0, 3.5)
    cells = image.GetCellData()
    assert np.array_equal(vtk_to_numpy(cells.GetArray("lnK")).reshape(g.array_shape), fields["lnK"])
    # ... and a file the vtk package writes is read back.
    writer = vtk.vtkXMLImageDataWriter()
    writer.SetFileName(str(tmp_path / "by_vtk.vti"))
    writer.SetInputData(image)
    writer.SetDataModeToAppended()
    writer.EncodeAppendedDataOff()
    writer.SetCompressorTypeToNone()
    assert writer.Write() == 1
    assert np.array_equal(zorvel.read_vti(tmp_path / "by_vtk.vti").cell_data["K"], fields["K"])


def test_npy_holds_the_array_in_its_order(tmp_path):
    field = generator().field(seed=3)
    zorvel.write_npy(tmp_path / "field.npy", field)
    assert np.array_equal(np.load(tmp_path / "field.npy"), field)


# --- flow and derivatives


def test_documented_flow_of_a_constant_field(tmp_path, monkeypatch):
    # The documented case: 8^3 unit cells, G = (1, 0, 0), mean 2, Y = 0.5:
    # no pressure perturbation, velocity perturbations 2/3, -1/3, -1/3 and a
    # total x velocity of 2/3 + 2/8; the total pressure falls by 1/8 per cell.
    monkeypatch.chdir(tmp_path)
    result = zorvel.flow(np.full((8, 8, 8), 0.5), (1.0, 1.0, 1.0), (1.0, 0.0, 0.0), mean=2.0)
    assert list(tmp_path.iterdir()) == []  # no diagnostic files unless asked
    np.testing.assert_allclose(result.pressure_perturbation, 0.0, atol=1e-12)
    for d, value in enumerate((2 / 3, -1 / 3, -1 / 3)):
        np.testing.assert_allclose(result.velocity_perturbation[d], value, rtol=1e-12)
    np.testing.assert_allclose(result.velocity[0], 2 / 3 + 0.25, rtol=1e-12)
    np.testing.assert_allclose(result.pressure[3, 5], -np.arange(1, 9) / 8, rtol=1e-12)


def test_documented_derivative_in_frequency_indices(tmp_path, monkeypatch):
    # A grid the sizing leaves unextended (16 x 1 x 1, a short length): the
    # documented derivative works in frequency indices, so that of
    # sin(2 pi a / 16) is cos(2 pi a / 16), the derivative per cell times 16 / (2 pi).
    monkeypatch.setenv("ZORVEL_DIAG_DIR", str(tmp_path))
    a = np.arange(16)
    field = np.sin(2 * np.pi * a / 16).reshape(1, 1, 16)
    d = zorvel.derivative(field, (1.0, 1.0, 1.0), (2.0, 0.0, 0.0), convention="documented",
                          structures=zorvel.Structure("exponential", 0.5))
    np.testing.assert_allclose(d.ravel(), np.cos(2 * np.pi * a / 16), atol=1e-12)


def test_physical_derivative_of_a_sine():
    x = np.arange(32) * 0.5
    field = np.broadcast_to(np.sin(2 * np.pi * x / 16.0), (2, 3, 32))
    d = zorvel.derivative(field, (0.5, 1.0, 1.0), (1.0, 0.0, 0.0))
    np.testing.assert_allclose(d, np.broadcast_to(2 * np.pi / 16 * np.cos(2 * np.pi * x / 16), d.shape), atol=1e-12)


def test_darcy_of_a_homogeneous_field_has_no_perturbation():
    result = zorvel.darcy(np.full((4, 6, 8), 0.7), (1.0, 2.0, 0.5), (0.1, -0.2, 0.05))
    np.testing.assert_array_equal(result.head_perturbation, 0.0)
    np.testing.assert_array_equal(result.velocity_perturbation, 0.0)
    np.testing.assert_allclose(result.velocity[1], math.exp(0.7) * -0.2, rtol=1e-12)


# --- refusals


def generator_with(**changes):
    arguments = dict(shape=(8, 6, 4), structures=EXPONENTIAL, padding="compact")
    arguments.update(changes)
    return zorvel.Generator(**arguments)


@pytest.mark.parametrize("call, error, named", [
    (lambda: generator_with(shape=(8, 0, 4)), ValueError, "shape"),
    (lambda: generator_with(shape=(8, 6)), ValueError, "shape"),
    (lambda: generator_with(shape="abc"), TypeError, "shape"),
    (lambda: generator_with(shape=(65536, 65536, 1)), ValueError, "shape"),
    (lambda: generator_with(spacing=(1.0, -1.0, 1.0)), ValueError, "spacing"),
    (lambda: generator_with(structures=[]), ValueError, "structures"),
    (lambda: generator_with(structures=[(1.0, 1, 1.0)]), ValueError, "12 numbers"),
    (lambda: generator_with(structures="exponential"), TypeError, "structures"),
    (lambda: generator_with(kind="gamma"), ValueError, "kind"),
    (lambda: generator_with(padding="wide"), ValueError, "padding"),
    (lambda: generator_with(transform="fast"), ValueError, "transform"),
    (lambda: generator_with(threads=0), ValueError, "threads"),
    (lambda: generator_with(threads=2.5), TypeError, "threads"),
    (lambda: generator_with(variance=-1.0), ValueError, "variance"),
    (lambda: generator_with(mean=float("nan")), ValueError, "mean"),
    (lambda: generator_with(mean="1"), TypeError, "mean"),
    (lambda: generator_with(padding_tolerance=1.5), ValueError, "padding tolerance"),
    (lambda: generator_with(progress=3), TypeError, "progress"),
    (lambda: generator_with(colour="red"), TypeError, "colour"),
    (lambda: zorvel.Structure("parabolic", 1.0), ValueError, "model"),
    (lambda: zorvel.Structure(10, 1.0), ValueError, "model"),
    (lambda: zorvel.Structure("stable", 1.0), ValueError, "exponent"),
    (lambda: zorvel.Structure("stable", 1.0, exponent=2.5), ValueError, "exponent"),
    (lambda: zorvel.Structure("gaussian", 1.0, exponent=1.0), ValueError, "exponent"),
    (lambda: zorvel.Structure("gaussian", (1.0, 0.0, 1.0)), ValueError, "correlation length"),
    (lambda: zorvel.Structure("gaussian", 1.0, weight=-1.0), ValueError, "weight"),
    (lambda: zorvel.Structure("gaussian", 1.0, axes=((1, 0, 0), (1, 1, 0))), ValueError, "orthogonal"),
    (lambda: zorvel.Structure("gaussian", 1.0, angles=(1, 2, 3), axes=((1, 0, 0), (0, 1, 0))), ValueError, "angles"),
    (lambda: generator_with(noise="documented").field(seed=2**31), ValueError, "seed"),
    (lambda: generator_with().field(seed=-1), ValueError, "seed"),
    (lambda: generator_with().field(seed=2**64), ValueError, "seed"),
    (lambda: generator_with(noise="philox"), ValueError, "noise"),
    (lambda: generator_with(noise=1), TypeError, "noise"),
    (lambda: generator_with().field(seed=1.5), TypeError, "seed"),
    (lambda: generator_with().field(seed=1, index=-1), ValueError, "index"),
    (lambda: generator_with().fields(0, seed=1), ValueError, "n"),
    (lambda: generator_with().from_noise(np.zeros(7)), ValueError, "w"),
    (lambda: zorvel.variogram(np.zeros((2, 3, 4)), axis="w"), ValueError, "axis"),
    (lambda: zorvel.variogram(np.zeros((2, 3, 4)), axis=(0, 0, 0)), ValueError, "axis"),
    (lambda: zorvel.variogram(np.zeros((3, 4)), axis="x"), ValueError, "field"),
    (lambda: zorvel.variogram(np.zeros((2, 3, 4)), max_lag=-1.0), ValueError, "max_lag"),
    (lambda: zorvel.deform(np.zeros(3), np.zeros(4), 0.1), ValueError, "shape"),
    (lambda: zorvel.derivative(np.zeros((2, 3, 4)), (1, 1, 1), (0, 0, 0)), ValueError, "direction"),
    (lambda: zorvel.derivative(np.zeros((2, 3, 4)), (1, 1, 1), (1, 0, 0), convention="documented"),
     ValueError, "structures"),
    (lambda: zorvel.flow(np.zeros((2, 3, 4)), (1, 1, 1), (1, 0, 0), extended=(2, 3, 4)), ValueError, "extended"),
    (lambda: zorvel.write_vti("unused.vti", np.zeros((2, 3)), spacing=(1, 1, 1)), ValueError, "shape"),
    (lambda: zorvel.write_vti("/nonexistent/directory/k.vti", np.zeros((2, 3, 4))), OSError, "nonexistent"),
])
def test_bad_input_is_refused_naming_the_argument(call, error, named):
    with pytest.raises(error, match=named):
        call()


@pytest.mark.skipif(SANITIZED, reason="the sanitizers reserve more address space than the limit")
def test_memory_exhaustion_is_a_memory_error():
    # 1300 x 1300 x 1000 cells need some 14 GB; the child may use 1 GiB.
    script = textwrap.dedent("""
        import resource
        resource.setrlimit(resource.RLIMIT_AS, (2**30, 2**30))
        import zorvel
        try:
            zorvel.Generator(shape=(1300, 1300, 1000), structures=zorvel.Structure("exponential", 4.0),
                             padding="compact", threads=1)
        except MemoryError as error:
            print("MemoryError", error)
    """)
    done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=120)
    assert done.returncode == 0, done.stderr
    assert done.stdout.startswith("MemoryError")


# --- the interpreter lock and interruption


def test_draws_in_two_threads_overlap_in_time():
    # Each draw reports progress at its stage boundaries and now and then
    # within them; with the lock held through a draw the reports of the two
    # threads could not interleave.
    reports = {0: [], 1: []}
    shape = (160, 160, 160)
    generators = [generator(shape, threads=1, progress=lambda f, i=i: reports[i].append(time.perf_counter()))
                  for i in range(2)]
    start = threading.Barrier(2)
    fields = [None, None]

    def draw(i):
        start.wait()
        fields[i] = generators[i].field(seed=1 + i)

    threads = [threading.Thread(target=draw, args=(i,)) for i in range(2)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert max(r[0] for r in reports.values()) < min(r[-1] for r in reports.values())
    assert np.array_equal(fields[1], generators[1].field(seed=2))


def test_one_generator_shared_by_threads_takes_turns():
    g = generator((48, 40, 32), threads=1)
    expected = [g.field(seed=s) for s in range(4)]
    results = [None] * 4
    threads = [threading.Thread(target=lambda s=s: results.__setitem__(s, g.field(seed=s))) for s in range(4)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert all(np.array_equal(r, e) for r, e in zip(results, expected))


@pytest.mark.skipif(threading.current_thread() is not threading.main_thread(), reason="signals reach the main thread")
def test_sigint_interrupts_a_long_draw():
    g = generator((256, 256, 256), structures=zorvel.Structure("exponential", 8.0), threads=1)
    began = time.perf_counter()
    expected = g.field(seed=1)
    whole_draw = time.perf_counter() - began
    previous = signal.signal(signal.SIGINT, signal.default_int_handler)
    timer = threading.Timer(whole_draw / 4, os.kill, (os.getpid(), signal.SIGINT))
    try:
        with pytest.raises(KeyboardInterrupt):
            began = time.perf_counter()
            timer.start()
            try:
                g.field(seed=1)
            finally:
                stopped = time.perf_counter() - began
                timer.join()  # the signal is handled inside this block
    finally:
        signal.signal(signal.SIGINT, previous)
    # Stopped soon after the signal (the draw asks about every 0.1 s), not at the end.
    assert stopped < 0.75 * whole_draw, (stopped, whole_draw)
    # Nothing of the stopped draw is left behind: the next one is whole.
    assert np.array_equal(g.field(seed=1), expected)


# --- the package's face


def test_version_and_documentation():
    assert zorvel.__version__ == _core.version()
    assert all(part.isdigit() for part in zorvel.__version__.split("."))
    for text in ("(NZ, NY, NX)", "padding", "Examples"):
        assert text in zorvel.Generator.__doc__
    import inspect
    import ZORVEL
    assert str(inspect.signature(ZORVEL.gen)) == "(NX, NY, NZ, DX, DY, DZ, seed, structures, mean, variance, type, /)"
    assert "structure tuple" in ZORVEL.gen.__doc__


# --- the counter stream


def test_counter_stream_reaches_any_seed_and_realisation_at_once():
    g = generator()
    assert g.noise_kind == "counter"
    # Every 64-bit seed its own stream: 0, 1 and 2**64 - 1 differ (the documented
    # seeding makes 0, 1 and -1 one stream).
    fields = [g.field(seed=s) for s in (0, 1, 2**64 - 1)]
    assert not np.array_equal(fields[0], fields[1]) and not np.array_equal(fields[1], fields[2])
    documented = generator(noise="documented")
    assert np.array_equal(documented.field(seed=0), documented.field(seed=1))
    # A far realisation costs one field, and is the stack's.
    far = 2**40
    assert np.array_equal(g.field(seed=3, index=far + 1), g.fields(2, seed=3, start=far)[1])
    assert np.array_equal(g.from_noise(g.noise(seed=3, index=far)), g.field(seed=3, index=far))


SMALL_STACKS = [
    dict(padding="exact", noise="spectral", kind="lognormal"),
    dict(padding="exact", noise="counter", kind="log10normal"),
    dict(padding="compact", noise="counter", kind="normal", mean=0.3),
    # the intrinsic embedding's plane noise, drawn after the grid's
    dict(padding="exact", noise="spectral", kind="lognormal", structures=zorvel.Structure("power", 5.0, exponent=0.5)),
]


@pytest.mark.parametrize("count, start", [(7, 5), (2, 0)], ids=["more_than_threads", "fewer_than_threads"])
@pytest.mark.parametrize("options", SMALL_STACKS, ids=["spectral", "counter", "compact", "intrinsic"])
def test_small_stacks_drawn_across_realisations_have_the_bits_of_one_plan(options, count, start):
    # Three threads on a small grid draw whole realisations on one-thread plans.
    one_plan = generator(threads=1, **options)
    across = generator(threads=3, **options)
    expected = one_plan.fields(count, seed=4, start=start)
    assert np.array_equal(across.fields(count, seed=4, start=start), expected)
    assert all(np.array_equal(across.field(seed=4, index=start + i), expected[i]) for i in range(count))


def test_small_stacks_report_progress_on_the_calling_thread_and_stop_on_its_failure():
    reports = []

    def progress(fraction):
        reports.append((fraction, threading.get_ident()))
        if stopping and len(reports) == 2:
            raise RuntimeError("enough")

    g = generator(threads=3, progress=progress)
    stopping = False
    stack = g.fields(6, seed=2)
    fractions = [f for f, _ in reports]
    assert fractions == sorted(fractions) and fractions[-1] == 1.0
    assert {thread for _, thread in reports} == {threading.get_ident()}
    reports.clear()
    stopping = True
    with pytest.raises(RuntimeError, match="enough"):
        g.fields(6, seed=2)
    # Nothing is left claimed: the next stack is whole.
    stopping = False
    assert np.array_equal(g.fields(6, seed=2), stack)


def test_counter_stream_is_the_same_for_any_thread_count():
    expected = exact_or_skip(threads=1).fields(2, seed=8)
    for threads in (2, 3, None):
        assert np.array_equal(exact_or_skip(threads=threads).fields(2, seed=8), expected), threads


@pytest.mark.parametrize("structure, padding", [
    (EXPONENTIAL, "compact"),
    (EXPONENTIAL, "exact"),
    (zorvel.Structure("power", 5.0, exponent=0.5), "exact"),   # the intrinsic plane is added before the kind
], ids=["compact", "exact", "intrinsic"])
@pytest.mark.parametrize("noise", ["counter", "documented"])
@pytest.mark.parametrize("kind", ["normal", "lognormal", "log10normal"])
def test_the_kind_taken_with_the_field_has_the_bits_of_the_transform_after_it(structure, padding, noise, kind):
    options = dict(structures=structure, padding=padding, noise=noise, threads=2)
    normal = generator(**options).fields(2, seed=6)
    g = generator(mean=0.7, variance=1.3, kind=kind, **options)
    expected = normal.copy()
    _core.field_transform(expected, 0.7, 1.3, zorvel.generator.KINDS[kind], 2)
    assert np.array_equal(g.fields(2, seed=6), expected)
    assert np.array_equal(g.field(6, index=1), expected[1])
