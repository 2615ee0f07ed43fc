"""Python habits: pickling and deep copies (spawned processes), names in any
case, stacks written to the caller's array or a memory-mapped file, and a
progress bar counted in realisations."""
import copy
import io
import multiprocessing
import pickle

import numpy as np
import pytest

import zorvel

STRUCTURES = [zorvel.Structure("exponential", (12.0, 6.0, 3.0), weight=0.7, angles=(30.0, 10.0, 0.0)),
              zorvel.Structure("stable", 5.0, weight=0.3, exponent=1.5)]


def generator(**options):
    return zorvel.Generator(shape=(16, 12, 6), spacing=(1.0, 1.0, 0.5), structures=STRUCTURES, kind="lognormal",
                            mean=0.5, variance=1.2, threads=2, **options)


@pytest.mark.parametrize("duplicate", [lambda g: pickle.loads(pickle.dumps(g)), copy.deepcopy, copy.copy],
                         ids=["pickle", "deepcopy", "copy"])
def test_copies_draw_the_same_bits(duplicate):
    g = generator(padding="compact")
    g.kriged([[2.5, 2.5, 0.5]], [0.1])          # a cached conditioning is not carried over, but remade
    made = duplicate(g)
    assert made is not g and repr(made) == repr(g)
    assert np.array_equal(made.field(4, index=2), g.field(4, index=2))
    assert np.array_equal(made.conditioned([[2.5, 2.5, 0.5]], [0.1], 4), g.conditioned([[2.5, 2.5, 0.5]], [0.1], 4))
    for s in STRUCTURES:
        assert duplicate(s) == s and duplicate(s).angles == s.angles


def test_spawned_processes_draw_what_this_one_draws():
    g = generator()
    with multiprocessing.get_context("spawn").Pool(1) as pool:
        fields = pool.starmap(zorvel.Generator.field, [(g, 7), (g, 8)])
    assert np.array_equal(fields[0], g.field(7)) and np.array_equal(fields[1], g.field(8))


def test_names_in_any_case():
    g = zorvel.Generator(shape=(4, 4, 4), structures=zorvel.Structure("Gaussian", 2.0), kind="LogNormal",
                         padding="Compact", transform="Reference")
    assert (g.kind, g.padding, g.transform) == ("lognormal", "compact", "reference")
    with pytest.raises(ValueError, match="kind: 'lognormale' is not one of"):
        zorvel.Generator(shape=(4, 4, 4), structures=zorvel.Structure("gaussian", 2.0), kind="lognormale")


def test_stacks_written_to_an_array_or_a_memory_mapped_file(tmp_path):
    g = generator()
    expected = g.fields(3, seed=5, start=1)
    target = np.full((3,) + g.array_shape, np.nan)
    assert g.fields(3, seed=5, start=1, out=target) is target
    assert np.array_equal(target, expected)
    stack = g.fields(3, seed=5, start=1, out=tmp_path / "stack.npy")
    assert isinstance(stack, np.memmap)
    assert np.array_equal(np.load(tmp_path / "stack.npy", mmap_mode="r"), expected)


@pytest.mark.parametrize("out, message", [
    (np.zeros((2, 6, 12, 16)), "shape"),
    (np.zeros((3, 6, 12, 16), dtype=np.float32), "float64"),
    (np.zeros((3, 16, 12, 6)).transpose(0, 3, 2, 1), "not C-contiguous"),
])
def test_unusable_targets_are_refused(out, message):
    with pytest.raises(ValueError, match=message):
        generator().fields(3, seed=5, out=out)


@pytest.mark.parametrize("draw", [
    lambda g: g.fields(4, seed=1),
    lambda g: g.conditioned([[1.5, 2.5, 1.5]], [0.5], seed=1, n=4),
], ids=["fields", "conditioned"])
def test_progress_bar_counts_realisations(monkeypatch, draw):
    tqdm = pytest.importorskip("tqdm.auto")
    bars, shown = [], io.StringIO()

    class Recorder(tqdm.tqdm):
        def __init__(self, *args, **kwargs):
            super().__init__(*args, **kwargs, file=shown, mininterval=0)
            bars.append(self)

    monkeypatch.setattr(tqdm, "tqdm", Recorder)
    draw(generator(progress=True))
    # The realisations' bar comes last (a conditioning's set-up has its own before it).
    assert bars[-1].total == 4 and bars[-1].n == pytest.approx(4.0)
    assert "realisation/s" in shown.getvalue() and "%/s" not in shown.getvalue()
