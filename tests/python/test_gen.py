"""ZORVEL.gen: the array it returns, how its arguments reach the generator, the
spare Gaussian deviate across calls, and the refusal of input it cannot use.

Every call made in this process has an even cell count: an odd count leaves a
spare deviate pending that would shift the next call's noise. Calls with odd
counts, and those that need a process of their own, run in a fresh interpreter.
"""
import ctypes
import math
import os
import pathlib
import re
import subprocess
import sys
import textwrap

import numpy as np
import pytest
from hypothesis import given, settings, strategies as st

import ZORVEL
import zorvel

EXPONENTIAL = (1.0, 1, 1.0, 10.0, 10.0, 10.0, 1.0, 0.0, 0.0, 0.0, 1.0, 0.0)
# Every item distinct, axes of non-unit length and off the grid's axes, so that
# an item landing in the wrong slot changes the field.
ROTATED_STABLE = (0.3, 5, 1.5, 4.0, 2.5, 1.5, 1.0, 2.0, 2.0, 2.0, 1.0, -2.0)
SANITIZED = os.environ.get("ZORVEL_SANITIZED") == "1"


def with_items(structure, changes):
    items = list(structure)
    for index, value in changes.items():
        items[index] = value
    return tuple(items)


def arguments(**changes):
    values = dict(NX=4, NY=3, NZ=2, DX=1.0, DY=1.0, DZ=1.0, seed=5, structures=[EXPONENTIAL],
                  mean=0.0, variance=1.0, type=0)
    values.update(changes)
    return tuple(values.values())


def gen(**changes):
    return ZORVEL.gen(*arguments(**changes))


# --- the library's own pipeline, driven through ctypes on records built by hand


class Grid(ctypes.Structure):
    _fields_ = [(name, ctypes.c_int) for name in ("NX", "NY", "NZ")] + [
        (name, ctypes.c_double) for name in ("DX", "DY", "DZ", "Xo", "Yo", "Zo")]


class Vario(ctypes.Structure):
    _fields_ = [("Nvario", ctypes.c_int), ("vario", ctypes.POINTER(ctypes.c_int))] + [
        (name, ctypes.POINTER(ctypes.c_double)) for name in ("alpha", "ap", "scf", "var")]


class Statistic(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("nblock_mean", ctypes.c_int),
                ("mean", ctypes.POINTER(ctypes.c_double)), ("nblock_var", ctypes.c_int),
                ("variance", ctypes.POINTER(ctypes.c_double))]


class Realization(ctypes.Structure):
    _fields_ = [("n", ctypes.c_int), ("code", ctypes.c_int),
                ("vector", ctypes.POINTER(ctypes.c_double))]


@pytest.fixture(scope="module")
def library():
    path = pathlib.Path(os.environ.get("ZORVEL_LIBRARY", "")) if "ZORVEL_LIBRARY" in os.environ \
        else pathlib.Path(ZORVEL.__file__).resolve().parent.parent / "libzorvel.so"
    if not path.is_file():
        pytest.skip("no libzorvel.so beside the module (set ZORVEL_LIBRARY to its path)")
    lib = ctypes.CDLL(str(path))
    lib.Py_kgeneration.restype = None
    lib.Py_kgeneration.argtypes = [
        ctypes.c_long, Grid, Statistic, Vario, ctypes.POINTER(Realization),
        ctypes.POINTER(Realization), ctypes.POINTER(Realization), ctypes.c_int * 3]
    lib.generate.argtypes = [ctypes.POINTER(ctypes.c_long), ctypes.c_int,
                             ctypes.POINTER(Realization)]
    lib.ZORVEL2.argtypes = [Vario, Grid, ctypes.c_int * 3, ctypes.POINTER(Realization),
                            ctypes.POINTER(Realization)]
    lib.FreeBlock.argtypes = [ctypes.c_void_p]
    return lib


def doubles(values):
    return (ctypes.c_double * len(values))(*values)


def vario_record(structures):
    """The record laid out slot by slot: weight, type, exponent, lengths, two axes."""
    count = len(structures)
    ap = []
    for s in structures:
        ap += list(s[6:12]) + [0.0, 0.0, 0.0]
    arrays = dict(
        vario=(ctypes.c_int * count)(*[s[1] for s in structures]),
        alpha=doubles([s[2] for s in structures]),
        ap=doubles(ap),
        scf=doubles([length for s in structures for length in s[3:6]]),
        var=doubles([s[0] for s in structures]))
    return Vario(count, **arrays), arrays  # the arrays must outlive the record's use


def take_vector(lib, record):
    values = np.array(record.vector[:record.n]) if record.vector else np.empty(0)
    lib.FreeBlock(ctypes.cast(record.vector, ctypes.c_void_p))
    return values


def library_pipeline(lib, shape, cell_sizes, seed, structures, mean, variance, field_type):
    grid = Grid(*shape, *cell_sizes, 0.0, 0.0, 0.0)
    vario, keep = vario_record(structures)
    mean_array, variance_array = doubles([mean]), doubles([variance])
    stat = Statistic(field_type, 1, mean_array, 1, variance_array)
    records = [Realization() for _ in range(3)]
    lib.Py_kgeneration(seed, grid, stat, vario, *map(ctypes.byref, records), (ctypes.c_int * 3)())
    assert records[1].n == math.prod(shape)  # the pipeline completed
    vectors = [take_vector(lib, record) for record in records]
    return vectors[1]


def assert_laid_out_x_fastest(field, vector):
    """Element [k][j][i] of the array is cell (i, j, k) of the vector."""
    nz, ny, nx = field.shape
    k, j, i = np.indices(field.shape)
    assert vector.shape == (nx * ny * nz,)
    assert np.array_equal(field, vector[i + nx * (j + ny * k)])


# --- the result


def test_result_is_a_c_ordered_float64_array_over_a_buffer_it_owns():
    field = gen()
    assert field.shape == (2, 3, 4)
    assert field.dtype == np.float64
    assert field.flags.c_contiguous and field.flags.aligned and field.flags.writeable
    # The capsule at the base owns the buffer and frees it with the array.
    assert type(field.base).__name__ == "PyCapsule"
    assert np.all(np.isfinite(field)) and np.ptp(field) > 0
    field[...] = 7.0
    assert np.all(field == 7.0)


@pytest.mark.parametrize("mean, variance, field_type", [
    (0.0, 1.0, 0), (2.0, 0.25, 0), (0.5, 2.0, 1), (-1.0, 0.5, 2)])
def test_two_structures_reach_the_generator_item_by_item(library, mean, variance, field_type):
    structures = [EXPONENTIAL, ROTATED_STABLE]
    shape, cells = (6, 5, 4), (1.0, 1.5, 2.0)
    field = ZORVEL.gen(*shape, *cells, 11, structures, mean, variance, field_type)
    expected = library_pipeline(library, shape, cells, 11, structures, mean, variance, field_type)
    assert field.shape == (4, 5, 6)
    assert_laid_out_x_fastest(field, expected)
    assert not np.array_equal(field, ZORVEL.gen(*shape, *cells, 11, [EXPONENTIAL, EXPONENTIAL],
                                                mean, variance, field_type))


def test_cell_3_2_1_of_a_4_3_2_grid_is_element_23(library):
    field = gen(seed=3)
    vector = library_pipeline(library, (4, 3, 2), (1.0, 1.0, 1.0), 3, [EXPONENTIAL], 0.0, 1.0, 0)
    assert field[1, 2, 3] == vector[23]
    assert field[1, 0, 1] == vector[13]


def test_mean_0_and_variance_1_with_type_0_give_the_bare_convolution(library):
    shape, cells = (8, 3, 2), (1.0, 2.0, 0.5)
    seed = ctypes.c_long(9)
    noise, convolved = Realization(), Realization()
    library.generate(ctypes.byref(seed), 8 * 3 * 2, ctypes.byref(noise))
    vario, keep = vario_record([ROTATED_STABLE])
    library.ZORVEL2(vario, Grid(*shape, *cells, 0.0, 0.0, 0.0), (ctypes.c_int * 3)(),
                    ctypes.byref(noise), ctypes.byref(convolved))
    take_vector(library, noise)
    field = ZORVEL.gen(*shape, *cells, 9, [ROTATED_STABLE], 0.0, 1.0, 0)
    assert_laid_out_x_fastest(field, take_vector(library, convolved))


axis_angles = st.floats(-math.pi, math.pi)


@st.composite
def any_structure(draw):
    """A structure with orthogonal axes turned by three angles, any model type."""
    a, b, c = draw(axis_angles), draw(axis_angles), draw(axis_angles)
    first = (math.cos(a) * math.cos(b), math.sin(a) * math.cos(b), math.sin(b))
    helper = (-math.sin(a), math.cos(a), 0.0)
    normal = np.cross(first, helper)
    second = tuple(math.cos(c) * np.array(helper) + math.sin(c) * normal)
    lengths = tuple(draw(st.floats(0.5, 12.0)) for _ in range(3))
    return (draw(st.floats(0.1, 3.0)), draw(st.integers(0, 10)), draw(st.floats(0.2, 1.9)),
            *lengths, *first, *second)


@settings(max_examples=30, deadline=None, database=None)
@given(nx=st.sampled_from([2, 4, 6]), ny=st.integers(1, 5), nz=st.integers(1, 3),
       seed=st.integers(-2147483562, 2147483562), structure_list=st.lists(any_structure(), min_size=1, max_size=3),
       field_type=st.integers(0, 2))
def test_any_field_is_the_pipeline_of_the_records_it_describes(library, nx, ny, nz, seed,
                                                               structure_list, field_type):
    cells = (1.0, 0.75, 1.25)
    if any(not 1 <= s[1] <= 9 for s in structure_list):
        with pytest.raises(ValueError, match="the model type is"):
            ZORVEL.gen(nx, ny, nz, *cells, seed, structure_list, 1.0, 0.5, field_type)
        return
    field = ZORVEL.gen(nx, ny, nz, *cells, seed, structure_list, 1.0, 0.5, field_type)
    expected = library_pipeline(library, (nx, ny, nz), cells, seed, structure_list, 1.0, 0.5,
                                field_type)
    assert_laid_out_x_fastest(field, expected)


@pytest.mark.parametrize("mean, variance, field_type, from_convolution", [
    (2.0, 0.25, 0, lambda y: 0.5 * y + 2.0),
    (0.0, 1.0, 1, np.exp),
    (0.0, 1.0, 2, lambda y: 10.0 ** y),
])
def test_statistics_and_transform_act_on_the_convolution(mean, variance, field_type,
                                                         from_convolution):
    convolution = gen(NX=8, seed=21)
    field = gen(NX=8, seed=21, mean=mean, variance=variance, type=field_type)
    np.testing.assert_allclose(field, from_convolution(convolution), rtol=1e-14, atol=0)


def test_lognormal_field_is_positive():
    assert np.all(gen(NX=16, NY=8, NZ=4, variance=4.0, type=1) > 0)


# --- seeds and the spare deviate


def run_in_fresh_interpreter(code, directory):
    module_dir = str(pathlib.Path(ZORVEL.__file__).resolve().parent)
    env = dict(os.environ)
    env["PYTHONPATH"] = os.pathsep.join(filter(None, [module_dir, env.get("PYTHONPATH")]))
    prelude = textwrap.dedent(f"""
        import numpy as np, ZORVEL
        S = [{EXPONENTIAL!r}]
        def gen(nx, ny, nz, seed=5):
            return ZORVEL.gen(nx, ny, nz, 1.0, 1.0, 1.0, seed, S, 0.0, 1.0, 0)
    """)
    return subprocess.run([sys.executable, "-c", prelude + textwrap.dedent(code)],
                          cwd=directory, env=env, capture_output=True, text=True, timeout=600)


def test_spare_deviate_carries_over_only_after_an_odd_cell_count(tmp_path):
    result = run_in_fresh_interpreter("""
        even = [gen(4, 3, 2) for _ in range(2)]
        odd = [gen(3, 3, 3) for _ in range(3)]
        np.savez("fields.npz", *even, *odd)
    """, tmp_path)
    assert result.returncode == 0, result.stderr
    even_first, even_second, odd_first, odd_second, odd_third = np.load(
        tmp_path / "fields.npz").values()
    assert np.array_equal(even_first, even_second)
    assert not np.array_equal(odd_first, odd_second)
    assert np.array_equal(odd_first, odd_third)


@pytest.mark.parametrize("seeds", [(5, -5), (0, 1, -1), (2147483562, -2147483562)])
def test_seeds_of_one_magnitude_give_one_field(tmp_path, seeds):
    result = run_in_fresh_interpreter(f"""
        np.savez("fields.npz", *[gen(4, 3, 2, seed) for seed in {seeds!r}], gen(4, 3, 2, 7))
    """, tmp_path)
    assert result.returncode == 0, result.stderr
    *fields, other_seed = np.load(tmp_path / "fields.npz").values()
    assert all(np.array_equal(fields[0], field) for field in fields[1:])
    assert not np.array_equal(fields[0], other_seed)


# --- input that cannot be used

NAN, INF = float("nan"), float("inf")

BAD_INPUT = [
    ("no arguments", (), TypeError, "11 arguments"),
    ("twelve arguments", arguments() + (0,), TypeError, "11 arguments"),
    ("float count", arguments(NX=4.0), TypeError, "argument 1 (NX) must be an int"),
    ("text cell size", arguments(DY="1"), TypeError, "argument 5 (DY) must be a number"),
    ("float seed", arguments(seed=5.0), TypeError, "argument 7 (seed) must be an int"),
    ("tuple of structures", arguments(structures=(EXPONENTIAL,)), TypeError,
     "argument 8 (structures) must be a list"),
    ("no type", arguments(type=None), TypeError, "argument 11 (type) must be an int"),
    ("structure as a list", arguments(structures=[list(EXPONENTIAL)]), TypeError,
     "structure 0 must be a tuple of 12 numbers, not list"),
    ("11 items", arguments(structures=[EXPONENTIAL[:11]]), TypeError,
     "structure 0 has 11 items"),
    ("13 items", arguments(structures=[EXPONENTIAL + (0.0,)]), TypeError,
     "structure 0 has 13 items"),
    ("second structure short", arguments(structures=[EXPONENTIAL, EXPONENTIAL[:11]]),
     TypeError, "structure 1 has 11 items"),
    ("text item", arguments(structures=[with_items(EXPONENTIAL, {4: "10"})]), TypeError,
     "structure 0, item 4 (second correlation length) must be a number, not str"),
    ("missing item", arguments(structures=[with_items(EXPONENTIAL, {9: None})]), TypeError,
     "structure 0, item 9 (second axis x) must be a number"),
    ("fractional model type", arguments(structures=[with_items(EXPONENTIAL, {1: 1.5})]),
     TypeError, "structure 0, item 1 (model type) must be an int"),
    ("model type beyond int", arguments(structures=[with_items(EXPONENTIAL, {1: 2**40})]),
     ValueError, "structure 0, item 1 (model type) = 1099511627776 is out of range"),
    ("NaN weight", arguments(structures=[with_items(EXPONENTIAL, {0: NAN})]), ValueError,
     "structure 0, item 0 (weight) must be finite"),
    ("infinite length", arguments(structures=[with_items(EXPONENTIAL, {3: INF})]), ValueError,
     "structure 0, item 3 (first correlation length) must be finite"),
    ("empty structure list", arguments(structures=[]), ValueError, "structure list is empty"),
    ("NX 0", arguments(NX=0), ValueError, "NX must be at least 1, got 0"),
    ("NY negative", arguments(NY=-1), ValueError, "NY must be at least 1, got -1"),
    ("NZ 0", arguments(NZ=0), ValueError, "NZ must be at least 1, got 0"),
    ("cells beyond int", arguments(NX=2000, NY=2000, NZ=1000), ValueError,
     "has 4000000000 cells, more than a C int"),
    ("count beyond int", arguments(NX=2**31), ValueError, "argument 1 (NX) = 2147483648"),
    ("DX 0", arguments(DX=0.0), ValueError, "DX must be positive and finite, got 0.0"),
    ("DY negative", arguments(DY=-1.0), ValueError, "DY must be positive and finite, got -1.0"),
    ("DZ NaN", arguments(DZ=NAN), ValueError, "DZ must be positive and finite, got nan"),
    ("DX infinite", arguments(DX=INF), ValueError, "DX must be positive and finite, got inf"),
    ("seed above range", arguments(seed=2147483563), ValueError,
     "seed must have a magnitude of at most 2147483562, got 2147483563"),
    ("seed below range", arguments(seed=-2147483563), ValueError,
     "seed must have a magnitude of at most 2147483562, got -2147483563"),
    ("seed beyond long", arguments(seed=2**63), ValueError, "argument 7 (seed)"),
    ("zero first axis", arguments(structures=[with_items(EXPONENTIAL, {6: 0.0})]), ValueError,
     "structure 0: the first axis (items 6 to 8) must have a non-zero"),
    ("zero second axis", arguments(structures=[with_items(EXPONENTIAL, {10: 0.0})]),
     ValueError, "structure 0: the second axis (items 9 to 11) must have a non-zero"),
    ("parallel axes", arguments(structures=[with_items(EXPONENTIAL, {9: 1.0, 10: 1.0})]),
     ValueError, "structure 0: the first and second axes (items 6 to 11) must be orthogonal"),
    ("obtuse axes", arguments(structures=[with_items(EXPONENTIAL, {9: -0.5})]), ValueError,
     "scalar product of magnitude at most 1e-6), got -0.5"),
    ("second structure not orthogonal",
     arguments(structures=[EXPONENTIAL, with_items(EXPONENTIAL, {9: 2e-6})]), ValueError,
     "structure 1: the first and second axes"),
    ("negative variance", arguments(variance=-1.0), ValueError,
     "variance must be finite and not negative, got -1.0"),
    ("NaN mean", arguments(mean=NAN), ValueError, "mean must be finite, got nan"),
    # Refused by the library's checks, in their words (structures counted from 1).
    ("field type 3", arguments(type=3), ValueError, "the field type is 3, it must be 0"),
    ("field type -1", arguments(type=-1), ValueError, "the field type is -1"),
    ("model type 0", arguments(structures=[EXPONENTIAL, with_items(EXPONENTIAL, {1: 0})]),
     ValueError, "structure 2: the model type is 0, it must be 1 to 9"),
    ("model type 10", arguments(structures=[with_items(EXPONENTIAL, {1: 10})]), ValueError,
     "structure 1: the model type is 10"),
    ("negative weight", arguments(structures=[with_items(EXPONENTIAL, {0: -1.0})]), ValueError,
     "structure 1: the weight is -1, it must be finite and not negative"),
    ("negative length", arguments(structures=[with_items(EXPONENTIAL, {4: -2.0})]), ValueError,
     "structure 1: the correlation length along the second axis is -2"),
    ("stable exponent above 2", arguments(structures=[with_items(ROTATED_STABLE, {2: 2.5})]),
     ValueError, "structure 1: the exponent of the stable model is 2.5, it must be in (0, 2]"),
    ("power exponent 2", arguments(structures=[with_items(EXPONENTIAL, {1: 9, 2: 2.0})]),
     ValueError, "the exponent of the power model is 2, it must be in (0, 2)"),
    ("gamma exponent 0", arguments(structures=[with_items(EXPONENTIAL, {1: 6, 2: 0.0})]),
     ValueError, "the exponent of the gamma model is 0"),
    ("extended grid beyond int", arguments(NX=2, NY=2, NZ=2, structures=[
        with_items(EXPONENTIAL, {3: 1e6, 4: 1e6, 5: 1e6})]), MemoryError,
     "more nodes than a C int counts"),
]


@pytest.mark.parametrize("args, error, message", [case[1:] for case in BAD_INPUT],
                         ids=[case[0] for case in BAD_INPUT])
def test_unusable_input_raises_an_error_that_names_it(args, error, message):
    with pytest.raises(error, match=re.escape(message)):
        ZORVEL.gen(*args)


@pytest.mark.parametrize("variable, value", [
    ("ZORVEL_FFT", "fftx"), ("ZORVEL_THREADS", "0"), ("ZORVEL_THREADS", "4x"),
    ("ZORVEL_PADDING", "loose")])
def test_an_unknown_setting_raises_an_error_that_names_it(monkeypatch, variable, value):
    monkeypatch.setenv(variable, value)
    with pytest.raises(ValueError, match=re.escape(f"gen: {variable}={value} is not a known setting")):
        gen()


def test_a_zero_correlation_length_means_one():
    assert np.array_equal(gen(structures=[with_items(EXPONENTIAL, {5: 0.0})]),
                          gen(structures=[with_items(EXPONENTIAL, {5: 1.0})]))


def test_axes_orthogonal_within_the_tolerance_are_accepted():
    nearly = [with_items(EXPONENTIAL, {9: 9e-7, 6: 3.0})]
    assert np.all(np.isfinite(gen(structures=nearly)))


@pytest.mark.parametrize("scale", [1e200, 1e-200], ids=["squares-overflow", "squares-underflow"])
def test_axes_whose_squares_leave_the_doubles_point_as_their_unit_axes(scale):
    # The axes are normalised: only their direction counts, and a length whose square
    # overflows or underflows is a length all the same.
    scaled = with_items(EXPONENTIAL, {6: scale, 10: scale})
    assert np.array_equal(gen(structures=[scaled]), gen())
    unit = zorvel.Structure("exponential", (3.0, 2.0, 1.5), axes=((0.6, 0.8, 0.0), (0.0, 0.0, 1.0)))
    long = zorvel.Structure("exponential", (3.0, 2.0, 1.5), axes=((0.6 * scale, 0.8 * scale, 0.0),
                                                                 (0.0, 0.0, scale)))
    fields = [zorvel.Generator(shape=(6, 5, 4), structures=s, noise="documented").field(3) for s in (unit, long)]
    np.testing.assert_allclose(fields[1], fields[0], rtol=0, atol=1e-12)


def test_a_structure_list_changed_while_it_is_read_does_not_disturb_the_call():
    class Shrinking:
        def __float__(self):
            structures.clear()
            return 1.0

    structures = [with_items(EXPONENTIAL, {0: Shrinking()}), EXPONENTIAL]
    field = gen(structures=structures)
    assert field.shape == (2, 3, 4) and structures == []


# --- memory


def memory_script(body):
    return textwrap.dedent("""
        import ctypes
        class Mallinfo2(ctypes.Structure):
            _fields_ = [(name, ctypes.c_size_t) for name in (
                "arena", "ordblks", "smblks", "hblks", "hblkhd", "usmblks", "fsmblks",
                "uordblks", "fordblks", "keepcost")]
        libc = ctypes.CDLL(None)
        libc.mallinfo2.restype = Mallinfo2
        def in_use():
            info = libc.mallinfo2()
            return info.uordblks + info.hblkhd
        def call(*args):
            try:
                ZORVEL.gen(*args)
            except (ValueError, MemoryError):
                pass
        def growth(*args):
            for _ in range(20):
                call(*args)
            before = in_use()
            for _ in range(200):
                call(*args)
            return in_use() - before
    """) + textwrap.dedent(body)


@pytest.mark.skipif(SANITIZED, reason="the sanitizer's allocator keeps its own books")
def test_calls_that_fail_or_succeed_leave_nothing_allocated(tmp_path):
    # Each call below allocates at least 16 KiB that it must release: 200 calls
    # leaking it would grow the heap by more than 3 MiB.
    result = run_in_fresh_interpreter(memory_script("""
        ok = (1.0, 1, 1.0, 4.0, 4.0, 4.0, 1.0, 0.0, 0.0, 0.0, 1.0, 0.0)
        skewed = (1.0, 1, 1.0, 4.0, 4.0, 4.0, 1.0, 0.0, 0.0, 1.0, 1.0, 0.0)
        huge = (1.0, 1, 1.0, 1e6, 1e6, 1e6, 1.0, 0.0, 0.0, 0.0, 1.0, 0.0)
        grid = (16, 16, 8, 1.0, 1.0, 1.0, 5)
        cases = {
            "refused last structure": grid + ([ok] * 300 + [skewed], 0.0, 1.0, 0),
            "extended grid too large": grid + ([huge], 0.0, 1.0, 0),
            "field returned": grid + ([ok], 2.0, 0.5, 1),
        }
        for name, args in cases.items():
            print(f"<{name}: {growth(*args)}>")
    """), tmp_path)
    assert result.returncode == 0, result.stderr
    growths = dict(re.findall(r"<([a-z ]+): (-?\d+)>", result.stdout))
    assert len(growths) == 3, result.stdout
    assert all(int(grown) < 1 << 20 for grown in growths.values()), growths


@pytest.mark.skipif(SANITIZED, reason="the sanitizer reserves far more address space")
def test_exhausted_memory_raises_memory_error_and_frees_what_the_call_took(tmp_path):
    result = run_in_fresh_interpreter("""
        import resource
        def address_space():
            with open("/proc/self/status") as status:
                line = next(l for l in status if l.startswith("VmSize:"))
            return int(line.split()[1]) * 1024
        big = (512, 512, 128)
        small = (128, 128, 64)
        limit = address_space() + 160 * 2**20
        resource.setrlimit(resource.RLIMIT_AS, (limit, resource.RLIM_INFINITY))
        for attempt in range(3):
            try:
                gen(*big)
                print("no error")
            except MemoryError as error:
                print("MemoryError:", error)
        print("small field", gen(*small).shape)
    """, tmp_path)
    assert result.returncode == 0, result.stderr
    # The library's own messages (some without a line end) may precede ours.
    reported = re.findall(r"(MemoryError: [^\n]*|no error|small field [^\n]*)", result.stdout)
    assert reported == [
        "MemoryError: gen: not enough memory to generate the field"] * 3 + [
        "small field (64, 128, 128)"]
