"""Levels of one realisation: a generator coarsened by a factor shares the
fine generator's extended domain and its deviates at every wave vector the
coarse grid holds (rebuilt here with NumPy's own transform of each level's
covariance), each level has its own grid's covariance within sampling error,
and what cannot be coarsened is refused with the reason."""
import pickle

import numpy as np
import pytest

import zorvel
from zorvel import _core

EXPONENTIAL = zorvel.Structure("exponential", lengths=(6.0, 5.0, 3.0))


def filtered_spectrum(g, seed, index):
    """The realisation's half spectrum X, shape (n2, n1, n0 // 2 + 1)."""
    n0, n1, n2 = g.extended
    spectrum = np.empty((n2, n1, n0 // 2 + 1), dtype=np.complex128)
    _core.plan_spectrum(g._plan, g._stream(seed, index), spectrum.view(np.float64).reshape(-1))
    return spectrum


def covariance_spectrum(g):
    """S on the half spectrum from the model's covariance at the periodic lags
    of the extended grid (the periodic embedding), by NumPy's transform."""
    n = g.extended
    lags = [np.where(np.arange(m) <= m // 2, np.arange(m), np.arange(m) - m) * d for m, d in zip(n, g.spacing)]
    z, y, x = np.meshgrid(lags[2], lags[1], lags[0], indexing="ij")
    vectors = np.ascontiguousarray(np.stack([x, y, z], axis=-1).reshape(-1, 3))
    covariance = _core.model_covariance(g._model, vectors).reshape(n[2], n[1], n[0])
    return np.fft.rfftn(covariance, axes=(0, 1, 2)).real


def deviates(g, spectrum):
    """Z = X sqrt(N) / (sqrt(S) e^{i phase}) with the phase of the cells' centres."""
    n0, n1, n2 = g.extended
    signed = [np.where(np.arange(m) <= m // 2, np.arange(m), np.arange(m) - m) for m in (n2, n1)]
    turns = (np.arange(n0 // 2 + 1) / n0)[None, None, :] + (signed[1] / n1)[None, :, None] \
        + (signed[0] / n2)[:, None, None]
    phase = np.exp(1j * np.pi * turns)
    return spectrum * np.sqrt(n0 * n1 * n2) / (np.sqrt(np.maximum(covariance_spectrum(g), 1e-300)) * phase)


@pytest.mark.parametrize("factor", [2, (2, 2, 1), 4])
def test_a_coarse_level_draws_the_fine_deviates_at_its_wave_vectors(factor):
    fine = zorvel.Generator(shape=(32, 24, 8), structures=EXPONENTIAL, levels=(2, (2, 2, 1), 4))
    coarse = fine.coarsened(factor)
    f = (factor,) * 3 if isinstance(factor, int) else factor
    assert coarse.shape == tuple(n // k for n, k in zip(fine.shape, f))
    assert coarse.spacing == tuple(d * k for d, k in zip(fine.spacing, f))
    assert tuple(n * k for n, k in zip(coarse.extended, f)) == fine.extended
    assert coarse.embedding["method"] == fine.embedding["method"] == "periodic"
    z_fine, z_coarse = deviates(fine, filtered_spectrum(fine, 7, 3)), deviates(coarse, filtered_spectrum(coarse, 7, 3))
    # Ordinary modes of the coarse grid (no Nyquist component), where both spectra carry variance.
    n0, n1, n2 = coarse.extended
    shared = 0
    for c in range(n2):
        for b in range(n1):
            sz, sy = (c if c <= n2 // 2 else c - n2), (b if b <= n1 // 2 else b - n1)
            if (n2 > 1 and abs(sz) == n2 // 2 and n2 % 2 == 0) or (abs(sy) == n1 // 2 and n1 % 2 == 0):
                continue
            for u in range(n0 // 2):
                fine_index = (sz % fine.extended[2], sy % fine.extended[1], u)
                assert abs(z_fine[fine_index] - z_coarse[c, b, u]) < 1e-12 * (1 + abs(z_coarse[c, b, u])), (u, sy, sz)
                shared += 1
    assert shared > 50


def test_each_level_has_its_own_grids_covariance_within_sampling_error():
    fine = zorvel.Generator(shape=(40, 40, 4), structures=EXPONENTIAL, levels=(2,))
    for g in (fine, fine.coarsened((2, 2, 1))):
        fields = g.fields(200, seed=3)
        for lag in (1, 2):
            per_field = 0.5 * np.mean((fields[:, :, :, lag:] - fields[:, :, :, :-lag]) ** 2, axis=(1, 2, 3))
            expected = float(g.model_variogram([lag * g.spacing[0]], "x")[0])
            error = 4 * per_field.std(ddof=1) / np.sqrt(per_field.size) + 2 * g.embedding["error_bound"]
            assert abs(per_field.mean() - expected) < error, (g.shape, lag, per_field.mean(), expected)


def test_the_coarse_field_is_the_fine_realisations_large_scale_part():
    # Block means of the fine field against the coarse field of the same seed:
    # strongly correlated, and not at all for another seed.
    fine = zorvel.Generator(shape=(48, 48, 4), structures=zorvel.Structure("exponential", 12.0), levels=((4, 4, 1),))
    coarse = fine.coarsened((4, 4, 1))
    blocks = fine.field(5).reshape(4, 12, 4, 12, 4).mean(axis=(2, 4))
    assert np.corrcoef(blocks.ravel(), coarse.field(5).ravel())[0, 1] > 0.8
    assert abs(np.corrcoef(blocks.ravel(), coarse.field(6).ravel())[0, 1]) < 0.5


def test_a_level_keeps_its_kind_embedding_pickle_and_conditioning():
    fine = zorvel.Generator(shape=(24, 24, 6), structures=zorvel.Structure("exponential", 60.0), kind="lognormal",
                            mean=1.0, variance=0.5, levels=(2,))
    coarse = fine.coarsened(2)
    assert fine.embedding["method"] == coarse.embedding["method"] == "cutoff"
    assert coarse.kind == "lognormal" and np.all(coarse.field(1) > 0)
    again = pickle.loads(pickle.dumps(coarse))
    assert again.extended == coarse.extended and np.array_equal(again.field(1, index=2), coarse.field(1, index=2))
    k = coarse.conditioned([[5.0, 5.0, 3.0]], [2.5], seed=4, values_in="ln")
    assert np.log(k[1, 2, 2]) == pytest.approx(2.5, abs=1e-8)
    assert np.array_equal(coarse.fields(3, 1)[2], coarse.field(1, index=2))


@pytest.mark.parametrize("make, words", [
    (lambda: zorvel.Generator(shape=(32, 32, 8), structures=EXPONENTIAL).coarsened(3), "no multiple of 3"),
    (lambda: zorvel.Generator(shape=(30, 32, 8), structures=EXPONENTIAL, levels=(4,)), "no multiple of 4"),
    (lambda: zorvel.Generator(shape=(32, 32, 8), structures=EXPONENTIAL, padding="compact", levels=(2,)),
     "exact padding"),
    (lambda: zorvel.Generator(shape=(32, 32, 8), structures=EXPONENTIAL, padding="compact").coarsened(2),
     "exact padding"),
    (lambda: zorvel.Generator(shape=(32, 32, 8), structures=EXPONENTIAL).coarsened(0), "at least 1"),
])
def test_what_cannot_be_coarsened_is_refused_with_the_reason(make, words):
    with pytest.raises(ValueError, match=words):
        make()
