"""The spectral white-noise stream through the package: the default in exact
padding, refused in compact; its noise is real white noise (checked by NumPy's
own transform); its fields have the embedding's covariance within sampling
error for every embedding (odd extended grids, which only a caller-given
extended grid has, are covered by the C++ tests); a realisation is the
same alone, in a stack, on any thread count and through from_noise."""
import numpy as np
import pytest

import zorvel

EXPONENTIAL = zorvel.Structure("exponential", lengths=(5.0, 4.0, 2.0))


def test_default_stream_follows_the_padding_and_compact_refuses_spectral():
    assert zorvel.Generator(shape=(8, 6, 4), structures=EXPONENTIAL).noise_kind == "spectral"
    assert zorvel.Generator(shape=(8, 6, 4), structures=EXPONENTIAL, padding="compact").noise_kind == "counter"
    with pytest.raises(ValueError, match="spectral stream.*compact padding"):
        zorvel.Generator(shape=(8, 6, 4), structures=EXPONENTIAL, padding="compact", noise="spectral")


def extended_grid_values(g, w):
    """The noise of ``noise()`` placed on the extended grid, shape (n2, n1, n0)."""
    n0, n1, n2 = g.extended
    nx, ny, nz = g.shape
    grid = np.empty((n2, n1, n0))
    cells = np.zeros_like(grid, dtype=bool)
    cells[:nz, :ny, :nx] = True
    grid[cells] = w[:nx * ny * nz]
    grid[~cells] = w[nx * ny * nz:n0 * n1 * n2]
    return grid


@pytest.mark.parametrize("shape", [(12, 10, 6), (9, 7, 5)], ids=["even", "odd"])
def test_noise_is_real_white_noise_by_numpys_transform(shape):
    # Z = fft(w) / sqrt(N) must be complex white noise with Hermitian symmetry:
    # E|Z|^2 = 1 and E[Z^2] = 0 at ordinary modes, E[Z^2] = 1 (Z real) at
    # self-conjugate ones. Means over independent modes and seeds, each within
    # 5 standard errors.
    g = zorvel.Generator(shape=shape, structures=zorvel.Structure("gaussian", 1.5), padding_tolerance=0.2)
    n0, n1, n2 = g.extended
    nodes = n0 * n1 * n2
    seeds = 40
    z = np.stack([np.fft.fftn(extended_grid_values(g, g.noise(seed))) / np.sqrt(nodes) for seed in range(seeds)])
    ky, kz = np.meshgrid(np.arange(n1), np.arange(n2), indexing="xy")
    self_conjugate = np.zeros((n2, n1, n0), dtype=bool)
    for u in {0, n0 // 2} if n0 % 2 == 0 else {0}:
        self_conjugate[:, :, u] = ((-ky) % n1 == ky) & ((-kz) % n2 == kz)
    assert np.abs(z[:, self_conjugate].imag).max() < 1e-12
    real = z[:, self_conjugate].real.ravel()
    assert abs(np.mean(real ** 2) - 1) < 5 * np.sqrt(2 / real.size)
    # Ordinary modes of one half (u strictly between 0 and the Nyquist index): independent of each other.
    ordinary = z[:, :, :, 1:(n0 + 1) // 2].ravel()
    assert abs(np.mean(np.abs(ordinary) ** 2) - 1) < 5 / np.sqrt(ordinary.size)
    assert abs(np.mean(ordinary ** 2)) < 5 * np.sqrt(2 / ordinary.size)
    assert extended_grid_values(g, g.noise(3)).shape == (n2, n1, n0)


# Each embedding the plan chooses, on grids of even and odd cell counts.
CASES = [
    ("periodic", zorvel.Structure("exponential", 3.0), (24, 20, 4)),
    ("periodic", zorvel.Structure("gaussian", 2.5), (21, 17, 5)),
    ("cutoff", zorvel.Structure("exponential", 60.0), (20, 18, 4)),
    ("cutoff", zorvel.Structure("spherical", 40.0), (19, 15, 3)),
    ("intrinsic", zorvel.Structure("power", 6.0, exponent=1.0), (20, 16, 4)),
]


@pytest.mark.parametrize("method, structure, shape", CASES,
                         ids=[f"{m}-{s.model}-{'x'.join(map(str, sh))}" for m, s, sh in CASES])
def test_fields_have_the_models_semivariogram_within_sampling_error(method, structure, shape):
    g = zorvel.Generator(shape=shape, structures=structure)
    assert g.embedding["method"] == method
    fields = g.fields(300, seed=5)
    bound = g.embedding["error_bound"]
    for lag in (1, 3):
        # One estimate per realisation (independent of each other): its mean
        # within 4 standard errors, plus the embedding's own bound, of the model.
        per_field = 0.5 * np.mean((fields[:, :, :, lag:] - fields[:, :, :, :-lag]) ** 2, axis=(1, 2, 3))
        if method == "intrinsic":
            expected = structure.weight * (lag / structure.lengths[0]) ** structure.exponent
        else:
            expected = float(g.model_variogram([float(lag)], "x")[0])
        error = 4 * per_field.std(ddof=1) / np.sqrt(per_field.size) + 2 * bound
        assert abs(per_field.mean() - expected) < error, (lag, per_field.mean(), expected, error)
    if method != "intrinsic":
        variance = np.mean(fields ** 2, axis=(1, 2, 3))
        assert abs(variance.mean() - g.sill) < 4 * variance.std(ddof=1) / np.sqrt(variance.size) + bound


def test_a_realisation_is_one_field_alone_in_a_stack_on_any_threads_and_through_its_noise():
    shape = (20, 14, 6)
    g = zorvel.Generator(shape=shape, structures=EXPONENTIAL, kind="lognormal", mean=1.0, variance=0.5, threads=1)
    stack = g.fields(4, seed=21, start=2)
    for i in (3, 0, 2):
        assert np.array_equal(stack[i], g.field(21, index=2 + i))
    for threads in (2, 3, None):
        other = zorvel.Generator(shape=shape, structures=EXPONENTIAL, kind="lognormal", mean=1.0, variance=0.5,
                                 threads=threads)
        assert np.array_equal(other.field(21, index=4), stack[2])
    normal = zorvel.Generator(shape=shape, structures=EXPONENTIAL)
    field = normal.field(8, index=5)
    assert np.abs(normal.from_noise(normal.noise(8, index=5)) - field).max() <= 1e-12 * np.abs(field).max()
    reference = zorvel.Generator(shape=shape, structures=EXPONENTIAL, transform="reference")
    assert np.abs(reference.field(8, index=5) - field).max() <= 1e-12 * np.abs(field).max()
    # Seeds and realisations give different fields; the counter stream another.
    assert not np.array_equal(normal.field(9, index=5), field)
    assert not np.array_equal(normal.field(8, index=6), field)
    counter = zorvel.Generator(shape=shape, structures=EXPONENTIAL, noise="counter")
    assert not np.array_equal(counter.field(8, index=5), field)
