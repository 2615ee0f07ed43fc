"""The Generator: one covariance on one grid, planned once, drawn many times."""
from __future__ import annotations

import functools
import math
import os
import threading
import warnings
from numbers import Integral, Real
from typing import Any, Dict, Iterable, Optional, Sequence, Tuple, Union

import numpy as np

from . import _across, _core, _progress, _stacks
from .structures import Structure, StructureLike, as_structures

__all__ = ["EFFORTS", "Generator", "KINDS", "NOISES", "PADDINGS", "TRANSFORMS"]

#: Field kinds, by name; "normal" the normal field itself, "lognormal" exp of
#: it, "log10normal" 10 to its power.
KINDS = {"normal": 0, "lognormal": 1, "log10normal": 2}
#: Padding modes, by name; "exact" (noise on every node of an extended grid
#: sized from the covariance's reach) and "compact" (the documented sizing, noise on the
#: field's cells only: reproduces ZORVEL.gen).
PADDINGS = {"exact": 0, "compact": 1}
#: Exact padding's embeddings (the plan chooses with "auto").
EMBEDDINGS = {"auto": 0, "periodic": 1, "cutoff": 2, "intrinsic": 3}
#: Transforms, by name; "default" (FFTW when built in), "fftw", "reference".
TRANSFORMS = {"default": 0, "reference": 1, "fftw": 2}
#: White-noise streams, by name; "spectral" (the realisation's complex white
#: noise drawn on the extended grid's spectrum, each mode keyed by its wave vector and the
#: extended domain: one inverse transform a field; exact padding only),
#: "counter" (Philox4x32-10, any seed from 0 to 2**64 - 1, any realisation
#: reached at once) and "documented" (the stream of ZORVEL.gen).
NOISES = {"spectral": 2, "counter": 0, "documented": 1}
#: FFTW planning efforts, by name; "estimate" (no timing runs, the same bits in
#: every process), "measure" and "patient" (algorithms timed on this machine, kept as
#: wisdom in the per-user cache; fields may differ from estimate's in the last bits).
EFFORTS = {"estimate": 0, "measure": 1, "patient": 2}
_EFFORT_NAMES = {number: name for name, number in EFFORTS.items()}
_TRANSFORM_NAMES = {1: "reference", 2: "fftw"}
_PADDING_NAMES = {0: "exact", 1: "compact"}


def _choice(value, choices, what: str) -> int:
    """The number of a named choice, in any case (as model names)."""
    if not isinstance(value, str):
        raise TypeError(f"{what} must be one of {', '.join(map(repr, choices))}, not {type(value).__name__}")
    key = value.strip().lower()
    if key not in choices:
        raise ValueError(f"{what}: {value!r} is not one of {', '.join(map(repr, choices))}")
    return choices[key]


def _integer(value, what: str) -> int:
    if isinstance(value, bool) or not isinstance(value, Integral):
        raise TypeError(f"{what} must be an int, not {type(value).__name__}")
    return int(value)


def _count(value, what: str, least: int = 0) -> int:
    count = _integer(value, what)
    if count < least:
        raise ValueError(f"{what} must be at least {least}, got {count}")
    return count


def _real(value, what: str) -> float:
    if isinstance(value, bool) or not isinstance(value, Real):
        raise TypeError(f"{what} must be a number, not {type(value).__name__}")
    return float(value)


def _triple(value, what: str, convert) -> tuple:
    if isinstance(value, (str, bytes)):
        raise TypeError(f"{what} must be a sequence of three numbers, not {type(value).__name__}")
    try:
        items = tuple(value)
    except TypeError:
        raise TypeError(f"{what} must be a sequence of three numbers, not {type(value).__name__}") from None
    if len(items) != 3:
        raise ValueError(f"{what} must have three items (x, y, z), got {len(items)}")
    return tuple(convert(v, what) for v in items)


def check_grid(shape, spacing) -> Tuple[Tuple[int, int, int], Tuple[float, float, float]]:
    """(NX, NY, NZ) and (DX, DY, DZ), checked by the library; errors name the argument."""
    cells = _triple(shape, "shape", _integer)
    sizes = _triple(spacing, "spacing", _real)
    try:
        _core.check_grid(cells, sizes)
    except ValueError as error:
        raise ValueError(f"{'spacing' if 'cell size' in str(error) else 'shape'}: {error}") from None
    return cells, sizes  # type: ignore[return-value]


def check_counter_seed(seed) -> int:
    value = _integer(seed, "seed")
    if not 0 <= value < 2**64:
        raise ValueError(f"seed: {value} is not a seed of the counter or spectral stream, which take 0 to 2**64 - 1")
    return value


def check_seed(seed) -> int:
    value = _integer(seed, "seed")
    try:
        _core.check_seed(value)
    except (ValueError, OverflowError) as error:
        raise ValueError(f"seed: {error}") from None
    return value


def _factor_triple(value, what: str) -> Tuple[int, int, int]:
    """A coarsening factor: one integer for every axis, or one per axis, each at least 1."""
    if isinstance(value, (str, bytes)) or not isinstance(value, (Integral, Sequence)):
        raise TypeError(f"{what} must be an int or three ints, not {type(value).__name__}")
    factors = (value,) * 3 if isinstance(value, Integral) else tuple(value)
    if len(factors) != 3:
        raise ValueError(f"{what} must be one int or three (x, y, z), got {len(factors)}")
    return tuple(_count(f, what, least=1) for f in factors)  # type: ignore[return-value]


def _level_multiples(levels, shape) -> Tuple[int, int, int]:
    """The multiple of every extended size that the levels' factors need."""
    if levels is None:
        return (1, 1, 1)
    if isinstance(levels, (str, bytes)) or not isinstance(levels, Iterable):
        raise TypeError(f"levels must be a sequence of factors, not {type(levels).__name__}")
    multiples = [1, 1, 1]
    for level in levels:
        for d, f in enumerate(_factor_triple(level, "levels")):
            if shape[d] % f:
                raise ValueError(f"levels: the grid's {shape[d]} cells along {'xyz'[d]} are no multiple of {f}")
            multiples[d] = math.lcm(multiples[d], f)
    return tuple(multiples)  # type: ignore[return-value]


def _coarsened(kind, arguments, factors):
    """A coarsened generator made again: its fine generator's level."""
    return kind(**arguments).coarsened(factors)


def make_model(structures: Tuple[Structure, ...]):
    try:
        return _core.model_create([s.as_tuple() for s in structures])
    except ValueError as error:
        raise ValueError(f"structures: {error}") from None


class Generator:
    """Gaussian random fields of one covariance on one grid.

    The extended grid, the covariance spectrum and the transforms are made once,
    here; every field drawn afterwards costs one noise draw and two transforms.

    Parameters
    ----------
    shape : (NX, NY, NZ)
        Cell counts along x, y and z. Arrays come back in the transposed
        order, ``(NZ, NY, NX)``: ``field[k, j, i]`` is cell (i, j, k), x
        varying fastest in memory, as ``ZORVEL.gen`` returns them.
    spacing : (DX, DY, DZ)
        Cell sizes, in the units of the correlation lengths.
    structures : Structure or list of Structure
        The nested structures of the covariance (12-number tuples as
        ``ZORVEL.gen`` takes them are accepted too).
    mean, variance : float
        Of the normal field (of ln K for "lognormal", of log10 K for
        "log10normal"): field = mean + sqrt(variance) * G, where G has the
        covariance of the structures (variance = their summed weights).
    kind : "normal", "lognormal" or "log10normal"
    padding : "exact" (default) or "compact"
        "exact": noise on every node of an extended grid sized from the
        covariance's reach, so that fields have the covariance asked for.
        "compact": the documented sizing with noise on the field's cells only;
        with noise "documented", kind "normal", mean 0 and variance 1 it gives
        the bits of ``ZORVEL.gen`` for the same seed (in a fresh interpreter, on the same
        transform).
    noise : "spectral", "counter", "documented" or None
        The white-noise stream; None (default): "spectral" in exact padding,
        "counter" in compact padding. "spectral": the complex white noise of the
        realisation drawn directly on the spectrum of the extended grid (the
        transform of real white noise on a periodic grid is complex white
        noise with Hermitian symmetry), so that a field is one inverse
        transform instead of two, with exactly the same distribution; each
        mode is keyed by the seed, the realisation, its integer wave vector
        and the extended domain's physical size, so the bits do not depend on
        the thread count, and generators on one extended domain share their
        modes. Compact padding has no spectral form (noise on the field's
        cells only): asking for it there raises ValueError. "counter": Philox4x32-10 keyed by the seed,
        every integer 0 <= seed < 2**64 its own stream, each deviate computed
        from (seed, realisation, position) alone, so ``field(seed, index=i)``
        costs the same for every i, and the bits do not depend on the thread
        count. "documented": the stream of ``ZORVEL.gen`` (seeds of magnitude
        at most 2147483562, s and -s one stream); realisation i is reached by
        passing over the i fields before it.
    embedding : "auto" (default), "periodic", "cutoff" or "intrinsic"
        Exact padding: how the covariance is embedded in the periodic grid.
        "auto" takes the smallest that holds: the model itself where it dies out
        within the domain ("periodic"), else the model kept on every lag of the
        domain and continued beyond it ("cutoff"; "intrinsic" for the power
        model, whose increments are then exact and whose fields are 0 at the
        first cell, the mean after the transform), growth of the periodic grid
        last. ``Generator.embedding`` tells which, and how far off it may be.
    approximate : bool
        Exact padding: accept an embedding whose negative mass may move the
        covariance by more than the tolerance (rescaled so that the variance is
        right; a ``UserWarning`` gives the error bound). Default False: such a
        plan raises ``ValueError`` naming the model, the mass and the bound.
    max_nodes : int, optional
        Exact padding: the most nodes the extended grid may have (default 256
        times the cells, at least 2**24, within the available memory); a plan
        that needs more raises ``ValueError`` with the sizes.
    padding_tolerance : float
        Exact padding: the covariance left between periodic images, as a
        fraction of the sill.
    threads : int or None
        Threads of the computation; None: every core available. Results do
        not depend on it.
    effort : "estimate" (default), "measure" or "patient"
        How hard FFTW's planner looks for the fastest transforms of the draws.
        "estimate": no timing runs; the bits are the same in every process.
        "measure" and "patient": algorithms timed on this machine while the
        generator is made (seconds for large grids; "patient" tries more and
        takes longer), kept as FFTW wisdom in the per-user cache (see
        ``zorvel.tune`` and ``zorvel.wisdom``) so that later generators and
        processes reuse them at once. Their fields may differ from estimate's
        in the last bits (other algorithms, about 1e-15 of the largest value);
        they are still the same for any thread count, and in every process
        that plans from the same wisdom.
    transform : "default", "fftw" or "reference"
        The package reads no environment settings: ZORVEL_FFT, ZORVEL_THREADS
        and ZORVEL_PADDING steer ZORVEL.gen and the driver, ``transform``,
        ``threads`` and ``padding`` a Generator.
    progress : None, bool or callable
        A callable receives the fraction done (0 to 1) now and then during a
        draw; True shows a tqdm bar; None (default) shows one for draws of at
        least 2**24 noise values when tqdm is installed; False: nothing.
        Whatever the choice, Ctrl-C stops a draw within about a second with
        KeyboardInterrupt.
    levels : sequence of factors, optional
        Exact padding: the coarsening factors this generator is to have
        levels for (each an int, or three ints per axis; each must divide the
        cells), for example ``(2, 4)``: the extended grid is sized to a
        multiple of each, so that ``coarsened(f)`` shares its extended
        domain. Default: none.

    Realisations
    ------------
    A seed opens one stream of white noise. Realisation ``i`` of a seed is the
    field made from the noise of realisation i of the counter stream (its
    positions 0 to ``noise_count - 1``), or, with noise "documented", from the
    i-th consecutive stretch of ``noise_count`` values of that stream:
    ``field(seed)`` is realisation 0, ``field(seed, index=i)`` realisation i,
    and ``fields(n, seed)`` realisations 0 to n - 1, the same bits whatever
    the order in which they are asked for. Each call opens its
    own stream: there is no process-wide state, and several threads may draw
    at once (the interpreter lock is released while the library computes;
    calls on one Generator take turns).

    Examples
    --------
    >>> import zorvel
    >>> s1 = zorvel.Structure("exponential", lengths=(40.0, 20.0, 5.0), weight=0.7, angles=(30.0, 0.0, 0.0))
    >>> s2 = zorvel.Structure("gaussian", lengths=(15.0, 15.0, 3.0), weight=0.3)
    >>> g = zorvel.Generator(shape=(64, 48, 10), spacing=(1.0, 1.0, 0.4), structures=[s1, s2],
    ...                      mean=0.0, variance=1.5, kind="lognormal", padding="compact")
    >>> k = g.field(seed=42)
    >>> k.shape, k.dtype
    ((10, 48, 64), dtype('float64'))
    >>> bool((k == g.field(seed=42)).all())
    True
    >>> ks = g.fields(3, seed=42)
    >>> bool((ks[1] == g.field(seed=42, index=1)).all())
    True
    >>> w = g.noise(seed=42)
    >>> bool((g.from_noise(w) == k).all())
    True
    """

    def __init__(self, *, shape: Sequence[int], structures: Union[StructureLike, Iterable[StructureLike]],
                 spacing: Sequence[float] = (1.0, 1.0, 1.0), mean: float = 0.0, variance: float = 1.0,
                 kind: str = "normal", padding: str = "exact", noise: Optional[str] = None,
                 padding_tolerance: float = 0.01,
                 threads: Optional[int] = None, transform: str = "default",
                 progress: _progress.ProgressSpec = None, embedding: str = "auto", approximate: bool = False,
                 max_nodes: Optional[int] = None, effort: str = "estimate", levels=None) -> None:
        self._shape, self._spacing = check_grid(shape, spacing)
        # Everything the generator is made from, to make it again on unpickling.
        self._arguments = {name: value for name, value in locals().items() if name not in ("self", "__class__")}
        self._structures = as_structures(structures)
        self._arguments["structures"] = self._structures
        self._mean = _real(mean, "mean")
        self._variance = _real(variance, "variance")
        kind_number = _choice(kind, KINDS, "kind")
        self._kind = kind.strip().lower()
        try:
            _core.check_statistics(self._mean, self._variance, kind_number)
        except ValueError as error:
            raise ValueError(f"{'variance' if 'variance' in str(error) else 'mean'}: {error}") from None
        padding_number = _choice(padding, PADDINGS, "padding")
        if noise is None:
            noise = "spectral" if padding_number == PADDINGS["exact"] else "counter"
        self._noise_number = _choice(noise, NOISES, "noise")
        self._noise_kind = noise.strip().lower()
        if self._noise_number == NOISES["spectral"] and padding_number == PADDINGS["compact"]:
            raise ValueError("noise: the spectral stream draws noise on every node of the extended grid, which "
                             "compact padding leaves empty; take noise=\"counter\" or \"documented\", or "
                             "padding=\"exact\"")
        transform_number = _choice(transform, TRANSFORMS, "transform")
        tolerance = _real(padding_tolerance, "padding_tolerance")
        embedding_number = _choice(embedding, EMBEDDINGS, "embedding")
        effort_number = _choice(effort, EFFORTS, "effort")
        if not isinstance(approximate, (bool, np.bool_)):
            raise TypeError(f"approximate: expected True or False, got {approximate!r}")
        budget = 0.0 if max_nodes is None else float(_count(max_nodes, "max_nodes", least=1))
        if threads is None:
            thread_count = 0
        else:
            thread_count = _count(threads, "threads", least=1)
        self._progress = _progress.check(progress)
        self._model = make_model(self._structures)
        self._levels = _level_multiples(levels, self._shape)
        self._plan_arguments = (transform_number, padding_number, tolerance, embedding_number,
                                int(bool(approximate)), budget, effort_number)
        self._level = None  # (the fine generator's arguments, factor) of a coarsened generator
        # One-thread plans of small grids' stacks, made when a stack first needs them.
        self._one_thread_plans: list = []
        try:
            self._plan = self._make_plan(thread_count)
        except ValueError as error:
            raise ValueError(f"Generator: {error}") from None
        self._read_plan()
        if self._embedding["approximate"]:
            warnings.warn(f"Generator: approximate {self._embedding['method']} embedding: negative mass "
                          f"{self._embedding['negative_mass']:.3g} set to zero and the variance rescaled; the "
                          f"covariance may be off by up to {self._embedding['error_bound']:.3g}", UserWarning,
                          stacklevel=2)
        self._sill = _core.model_sill(self._model)
        self._kind_number = kind_number
        # Re-entrant: a progress callback that draws again meets a clear error, not a deadlock.
        self._lock = threading.RLock()

    def _read_plan(self) -> None:
        """What the plan says of itself."""
        info = _core.plan_info(self._plan)
        self._extended = tuple(info["extended"])
        self._noise_count = int(info["noise_count"])
        self._threads = int(info["threads"])
        self._transform = _TRANSFORM_NAMES[info["transform"]]
        self._effort = _EFFORT_NAMES[info["effort"]]
        self._padding = _PADDING_NAMES[info["padding"]]
        self._padding_tolerance = float(info["padding_tolerance"])
        self._negative_mass = float(info["negative_mass"])
        self._embedding = dict(info["embedding"])
        self._embedding["extended"] = tuple(self._embedding["extended"])

    # --- levels

    def coarsened(self, factor) -> "Generator":
        """The generator of the same model on the grid of cells ``factor``
        times larger (an integer per axis, or one for all), on the same
        extended physical domain and with the same embedding, kind and
        options: with the spectral stream, ``coarse.field(seed, index=i)``
        draws the deviate of ``field(seed, index=i)`` at every wave vector the
        coarse grid has, scaled by its own grid's spectrum and sampled at its
        own cells' centres. Each level has exactly its own grid's covariance,
        and the coarse field is the fine realisation's large-scale part: the
        pair a multilevel Monte Carlo estimator needs. Conditioning, kinds and
        ``fields(n)`` work on each level.

        The factor must divide the cells along each axis and the extended
        grid's nodes: make the fine generator with ``levels`` listing the
        factors it is to be coarsened by (``levels=(2, 4)``), which sizes its
        extended grid so.

        >>> import zorvel
        >>> fine = zorvel.Generator(shape=(32, 32, 8), structures=zorvel.Structure("exponential", 8.0), levels=(2, 4))
        >>> coarse = fine.coarsened(4)
        >>> coarse.shape, coarse.spacing, [n * 4 for n in coarse.extended] == list(fine.extended)
        ((8, 8, 2), (4.0, 4.0, 4.0), True)
        """
        factors = _factor_triple(factor, "factor")
        for d, (cells, f) in enumerate(zip(self._shape, factors)):
            if cells % f:
                raise ValueError(f"factor: the grid's {cells} cells along {'xyz'[d]} are no multiple of {f}")
        fine_plan = self._plan
        threads = self._threads
        try:
            plan = _core.plan_coarsened(fine_plan, factors, threads)
        except ValueError as error:
            raise ValueError(f"coarsened: {error}") from None
        coarse = object.__new__(type(self))
        coarse.__dict__.update(self.__dict__)
        coarse._shape = tuple(n // f for n, f in zip(self._shape, factors))
        coarse._spacing = tuple(d * f for d, f in zip(self._spacing, factors))
        coarse._plan = plan
        coarse._make_plan = lambda count: _core.plan_coarsened(fine_plan, factors, count)
        coarse._one_thread_plans = []
        coarse._lock = threading.RLock()
        fine_level = self._level
        coarse._level = ((self._arguments, factors) if fine_level is None else
                         (fine_level[0], tuple(a * b for a, b in zip(fine_level[1], factors))))
        coarse._read_plan()
        return coarse

    # --- what the generator is

    @property
    def shape(self) -> Tuple[int, int, int]:
        """(NX, NY, NZ); the arrays have shape ``array_shape`` = (NZ, NY, NX)."""
        return self._shape

    @property
    def array_shape(self) -> Tuple[int, int, int]:
        """(NZ, NY, NX): the shape of the arrays returned."""
        return self._shape[::-1]

    @property
    def spacing(self) -> Tuple[float, float, float]:
        return self._spacing

    @property
    def structures(self) -> Tuple[Structure, ...]:
        return self._structures

    @property
    def sill(self) -> float:
        """The summed weights of the structures."""
        return self._sill

    @property
    def mean(self) -> float:
        return self._mean

    @property
    def variance(self) -> float:
        return self._variance

    @property
    def kind(self) -> str:
        return self._kind

    @property
    def padding(self) -> str:
        return self._padding

    @property
    def noise_kind(self) -> str:
        """The white-noise stream: "spectral", "counter" or "documented"."""
        return self._noise_kind

    @property
    def padding_tolerance(self) -> float:
        return self._padding_tolerance

    @property
    def transform(self) -> str:
        """The transform in use: "fftw" or "reference"."""
        return self._transform

    @property
    def threads(self) -> int:
        """The thread count in use."""
        return self._threads

    @property
    def extended(self) -> Tuple[int, int, int]:
        """The extended (periodic) grid's node counts along x, y and z."""
        return self._extended  # type: ignore[return-value]

    @property
    def noise_count(self) -> int:
        """The white-noise values one field takes: NX*NY*NZ in compact padding,
        every node of the extended grid in exact padding (and three more, the
        random plane, in an intrinsic embedding)."""
        return self._noise_count

    @property
    def embedding(self) -> Dict[str, Any]:
        """How the covariance is embedded: ``method`` ("periodic", "cutoff",
        "intrinsic" or "compact"), ``extended`` grid, ``negative_mass``,
        ``error_bound`` (the most the field's covariance, or the power model's
        semivariogram, may differ from the model's on a lag of the domain; -1
        in compact padding, which does not bound it), ``shape`` (the cutoff's
        exponent a or the intrinsic radius R), ``grown``, ``approximate`` and
        ``max_nodes`` (the budget)."""
        return dict(self._embedding)

    @property
    def effort(self) -> str:
        """FFTW's planning effort: "estimate", "measure" or "patient"."""
        return self._effort

    @property
    def negative_mass(self) -> float:
        """Exact padding: the negative mass left in the embedded covariance's
        spectrum, as a fraction of its total; 0 otherwise."""
        return self._negative_mass

    def __repr__(self) -> str:
        return (f"Generator(shape={self._shape}, spacing={self._spacing}, structures={list(self._structures)}, "
                f"mean={self._mean}, variance={self._variance}, kind={self._kind!r}, padding={self._padding!r}, "
                f"noise={self._noise_kind!r}, threads={self._threads}, transform={self._transform!r})")

    def __reduce__(self):
        # Pickled (and deep-copied) as the arguments it was made from: the plan,
        # which holds transform plans and threads, is made again on loading
        # (a coarsened generator's from its fine generator's).
        if self._level is not None:
            arguments, factors = self._level
            return (_coarsened, (type(self), arguments, factors))
        return (functools.partial(type(self), **self._arguments), ())

    # --- fields

    def field(self, seed: int, *, index: int = 0, out=None) -> np.ndarray:
        """Realisation ``index`` of ``seed``: a float64 array of shape (NZ, NY, NX).

        ``out``: where to write it instead of a new array, for drawing many
        fields into the same memory: a C-contiguous writeable float64 array
        of shape (NZ, NY, NX), returned; or the path of a ``.npy`` file,
        written as ``fields`` writes one and returned as a memory map of it.

        >>> import zorvel
        >>> g = zorvel.Generator(shape=(8, 6, 4), structures=zorvel.Structure("gaussian", 3.0), padding="compact")
        >>> g.field(7).shape
        (4, 6, 8)
        """
        stream = self._stream(seed, index)
        if out is None:
            # The library's own array, handed over: with the spectral stream the
            # plan's work array itself, so that a field costs no more memory.
            reporter = _progress.Reporter(self._progress, self._noise_count)
            try:
                with self._lock:
                    return _core.plan_draw_new(self._plan, stream, reporter.callback(), self._mean, self._variance,
                                               self._kind_number, self.array_shape)
            finally:
                reporter.close()
        reporter = _progress.Reporter(self._progress, self._noise_count)
        try:
            return _stacks.fill(out, 1, self.array_shape, False, lambda i, field: self._draw(stream, field, reporter))
        finally:
            reporter.close()

    def fields(self, n: int, seed: int, *, start: int = 0, out=None) -> np.ndarray:
        """Realisations ``start`` to ``start + n - 1`` of ``seed``, stacked: a
        float64 array of shape (n, NZ, NY, NX). ``fields(n, seed)[i]`` equals
        ``field(seed, index=i)``.

        ``out``: where to write them, for stacks larger than memory: a
        C-contiguous writeable float64 array of shape (n, NZ, NY, NX),
        returned; or the path of a ``.npy`` file (``numpy.load(path,
        mmap_mode="r")`` reads it back), returned as a memory map of the
        finished file (mode "r+"). Each realisation is finished (transformed
        to its kind) as soon as it is drawn.

        A file appears under its name complete or not at all: its whole size
        is reserved first (a full disk is an ``OSError`` naming it, before
        anything is drawn), the realisations go to ``.NAME.<random>.part``
        beside it, and that is renamed over the name only when every one is
        in. An exception, Ctrl-C or SIGTERM removes it, and a file that was
        there keeps its bytes (SIGKILL can leave the ``.part`` file, never a
        half-written stack under the name). A symbolic link is written through
        only to a file in its own directory (that file is replaced); one to
        another directory or to nothing is refused, as the driver refuses it.
        To keep partial work, write smaller stacks (``start`` picks up where
        one ended).

        A range whose last realisation passes the stream's reach (2**64 - 1
        for the counter stream, which would wrap to 0) is refused with
        ``ValueError`` before anything is drawn.

        On a small grid (an extended grid of at most 2**21 nodes) with the
        counter or spectral stream, several threads and an array to fill
        (``out`` None or an array), each thread draws whole realisations on a
        one-thread plan of its own (kept by the generator for later stacks),
        since a small field's transforms gain little from threads; the bits
        are the same.
        """
        count = _count(n, "n", least=1)
        stream = self._stream(seed, start, count, "start")
        reporter = _progress.Reporter(self._progress, self._noise_count, count)

        def draw(i: int, field: np.ndarray) -> None:
            reporter.done = i
            self._draw(stream, field, reporter)

        try:
            if (not isinstance(out, (str, os.PathLike)) and self._noise_number != NOISES["documented"]
                    and _across.worthwhile(math.prod(self._extended), self._threads, count)):
                target = _stacks.array(out, (count,) + self.array_shape)
                self._draw_across(seed, start, target, reporter)
                return target
            return _stacks.fill(out, count, self.array_shape, True, draw)
        finally:
            reporter.close()

    def at(self, points, seed: int, *, index: int = 0) -> np.ndarray:
        """Realisation ``index`` of ``seed`` at arbitrary points: shape
        (count, 3), x, y, z in the units of the spacing from the grid's
        corner, inside [0, NX DX) x [0, NY DY) x [0, NZ DZ); a 1-D array of
        count values of the generator's kind. At cell centres these are
        ``field(seed, index=index)``'s values (to about 1e-12); between them
        the realisation's band-limited continuation, the sum of its spectrum
        at the point by a non-uniform FFT (FINUFFT, the ``finufft``
        package). The spectral stream only (see zorvel.points)."""
        from .points import realisation_at
        return realisation_at(self, points, seed, index)

    def on_mesh(self, mesh, seed: int, *, index: int = 0, average: bool = False, name: str = "field"):
        """Realisation ``index`` of ``seed`` on a meshio or PyVista mesh, as
        the cell data ``name``: each cell's value at its centroid, or with
        ``average=True`` its mean over the cell by a quadrature (see
        zorvel.mesh). A new meshio.Mesh (a copy of a PyVista mesh); write it
        with ``zorvel.write_mesh`` or meshio."""
        from .mesh import sample
        from .point_kriging import _flag
        from .points import realisation_at
        return sample(mesh, lambda where: realisation_at(self, where, seed, index, "mesh: the cells' points"),
                      _flag(average), name)

    def noise(self, seed: int, *, index: int = 0) -> np.ndarray:
        """The white noise realisation ``index`` of ``seed`` is made from: a
        1-D float64 array of ``noise_count`` values. The first NX*NY*NZ are
        the field's cells in field order (``w[:NX*NY*NZ].reshape(NZ, NY, NX)``);
        in exact padding the other nodes of the extended grid follow, plane
        by plane (z slowest), row by row, x fastest. ``from_noise(noise(s))``
        equals ``field(s)`` (with the spectral stream to rounding, about
        1e-15 of the field's largest value: the noise is the inverse
        transform of the drawn spectrum). With the counter and documented
        streams one seed gives every generator of one grid the same values on
        the field's cells; with the spectral stream every generator of one
        extended grid (nodes and spacing) the same noise.
        """
        stream = self._stream(seed, index)
        out = np.empty(self._noise_count)
        if self._noise_number == NOISES["spectral"]:
            with self._lock:
                _core.plan_noise(self._plan, stream, out)
        else:
            _core.noise_fill(stream, out)
        return out

    def from_noise(self, w: np.ndarray) -> np.ndarray:
        """The field made from the white noise ``w`` (``noise_count`` values,
        in the order of ``noise``; any shape holding them in C order, such as
        (NZ, NY, NX) in compact padding). One noise, many covariances: the same
        ``w`` gives the fields of every generator with this noise count.

        >>> import zorvel
        >>> shape = (16, 8, 4)
        >>> a = zorvel.Generator(shape=shape, structures=zorvel.Structure("exponential", 6.0), padding="compact")
        >>> b = zorvel.Generator(shape=shape, structures=zorvel.Structure("gaussian", 3.0), padding="compact")
        >>> w = a.noise(seed=3)
        >>> a.from_noise(w).shape == b.from_noise(w).shape == (4, 8, 16)
        True
        """
        values = np.asarray(w)
        if values.dtype.kind not in "fiu":
            raise TypeError(f"w must be an array of numbers, not of {values.dtype}")
        if values.size != self._noise_count:
            raise ValueError(f"w holds {values.size} values; this generator takes noise_count = "
                             f"{self._noise_count} ({self._padding} padding, extended grid {self._extended})")
        values = np.ascontiguousarray(values, dtype=np.float64).reshape(-1)
        out = np.empty(self.array_shape)
        reporter = _progress.Reporter(self._progress, self._noise_count)
        try:
            with self._lock:
                _core.plan_convolve(self._plan, values, out, reporter.callback())
        finally:
            reporter.close()
        self._finish(out)
        return out

    def conditioned(self, points, values, seed: int, *, index: int = 0, n: Optional[int] = None,
                    method: str = "simple", measurement_variance=None, solver: str = "auto",
                    values_in: Optional[str] = None, at=None, average: bool = False):
        """Realisation ``index`` of ``seed`` conditioned on measured values: the
        field of ``field(seed, index=index)`` plus the kriging (with this
        generator's own covariance) of its residual at the data, so that it
        honours every datum (to 1e-8 of the standard deviation). Shape
        (NZ, NY, NX); with ``n``, the stack of realisations index ..
        index + n - 1, shape (n, NZ, NY, NX), drawn one after the other from
        one stream: one set-up, then per realisation one draw and one solve
        (a range past the stream's reach is refused first, as in ``fields``).

        ``points``: shape (count, 3), x, y, z in the units of the spacing,
        measured from the corner of cell (0, 0, 0); cell (i, j, k) covers
        [i DX, (i+1) DX) x [j DY, (j+1) DY) x [k DZ, (k+1) DZ) and a datum goes
        to the cell that holds it. ``values``: in the normal field's units (ln K
        for "lognormal", log10 K for "log10normal"). Data in one cell are
        averaged, with a warning saying how many; points outside the grid
        raise ValueError. ``method``: "simple" (this generator's mean) or
        "ordinary" (an unknown constant mean estimated from the data).
        ``measurement_variance``: None (exact data) or one variance per datum
        (the values' units squared), added to the data's covariance: noisy
        data are smoothed, not honoured. ``solver``: "auto", "dense",
        "iterative" or "convolution" (see zorvel.conditioning). The set-up is kept for further
        calls with the same points and options.

        ``values_in`` names the values' units when they are not the normal
        field's: "ln", "log10" or "K" (the field's own values; measurement
        variances stay in the normal field's units). Points are one row per
        datum; GSTools' (3, count) layout is refused with a hint.

        ``at``: the conditioned realisation at those points instead of on
        the grid (shape (count, 3), as for ``at``; shape (count,), or
        (n, count) with ``n``), or on a meshio or PyVista mesh (cell data
        "conditioned", ``average`` as in ``on_mesh``): the realisation of
        ``at`` plus the kriging of its residual at the data cells' centres,
        equal to the grid's at cell centres (see zorvel.point_kriging; the
        kriging system is solved densely, ``solver`` aside).

        >>> import zorvel
        >>> g = zorvel.Generator(shape=(16, 8, 4), structures=zorvel.Structure("exponential", 6.0))
        >>> k = g.conditioned([[2.5, 3.5, 1.5]], [1.25], seed=7)
        >>> round(float(k[1, 3, 2]), 9)
        1.25
        """
        from .conditioning import conditioned
        from .conversions import normal_values, points_array
        if at is not None:
            from .point_kriging import conditioned_anywhere
            return conditioned_anywhere(self, points_array(points), normal_values(values, self._kind, values_in),
                                        seed, at, index, n, average, method, measurement_variance)
        return conditioned(self, points_array(points), normal_values(values, self._kind, values_in), seed, index, n,
                           method, measurement_variance, solver)

    def kriged(self, points, values, *, method: str = "simple", measurement_variance=None,
               solver: str = "auto", values_in: Optional[str] = None, at=None, average: bool = False):
        """The kriging of ``values`` at ``points`` (as in ``conditioned``)
        with this generator's covariance, by ``method`` "simple" (this
        generator's mean) or "ordinary" (an unknown constant mean): the mean
        of the conditioned realisations, in the normal field's units (ln K or
        log10 K for the lognormal kinds), shape (NZ, NY, NX); ``values_in`` as in
        ``conditioned``. ``at``: the kriging at those points (shape (count,))
        or on a mesh (cell data "kriged"), as in ``conditioned``."""
        from .conditioning import kriged
        from .conversions import normal_values, points_array
        if at is not None:
            from .point_kriging import kriged_anywhere
            return kriged_anywhere(self, points_array(points), normal_values(values, self._kind, values_in), at,
                                   average, method, measurement_variance)
        return kriged(self, points_array(points), normal_values(values, self._kind, values_in), method,
                      measurement_variance, solver)

    def kriging_variance(self, points, *, at=None, method: str = "simple", measurement_variance=None,
                         solver: str = "auto", realisations: int = 100, seed: int = 0):
        """The kriging variance given data at ``points`` (the variance of the
        normal field given the data; the values do not matter). With ``at``
        (shape (count, 3)): exactly at those points, an array of count values.
        Without: on every cell, a ``zorvel.KrigingVariance`` whose ``method``
        says "exact" (dense road: one convolution per datum) or "estimated"
        (iterative road: from ``realisations`` conditioned realisations of
        ``seed``, relative standard error sqrt(2 / realisations))."""
        from .conditioning import kriging_variance
        from .conversions import points_array
        return kriging_variance(self, points_array(points), at, method, measurement_variance, solver, realisations,
                                seed)

    def model_variogram(self, lags, direction="x") -> np.ndarray:
        """The semivariogram of the normal field this generator draws,
        variance * (sill - C(h)), at distances ``lags`` along ``direction``
        ("x", "y", "z" or a vector)."""
        from .variogram import model_variogram
        return model_variogram(self._structures, lags, direction, variance=self._variance)

    # --- steps shared by the draws

    def _stream(self, seed, index, count: int = 1, what: str = "index"):
        """The stream of ``seed`` at realisation ``index``, for realisations
        index to index + count - 1 (``what`` names the index's argument): a
        range whose last realisation lies beyond the stream's reach is refused
        before anything is drawn, rather than wrapping round to realisation 0
        (the counter stream numbers them 0 to 2**64 - 1) or repeating the
        period of the documented stream."""
        first = _count(index, what)
        last = first + count - 1
        if self._noise_number != NOISES["documented"]:
            if first < 2**64 <= last:
                raise ValueError(f"{what} is {first} and n is {count}: the last realisation, {last}, passes "
                                 f"2**64 - 1, the last of the {self._noise_kind} stream (it would wrap to "
                                 f"realisation 0)")
            create = (_core.noise_create_spectral if self._noise_number == NOISES["spectral"]
                      else _core.noise_create_counter)
            stream = create(check_counter_seed(seed))
            _core.noise_seek(stream, first)
            return stream
        stream = _core.noise_create(check_seed(seed))
        skipped = first * self._noise_count
        if skipped > _core.noise_skip_max:
            raise ValueError(f"{what} is {index}: realisation {index} starts {skipped} deviates into the "
                             f"stream, beyond its reach of {_core.noise_skip_max} (2^61, its period)")
        if last * self._noise_count > _core.noise_skip_max:
            raise ValueError(f"{what} is {first} and n is {count}: the last realisation, {last}, starts "
                             f"{last * self._noise_count} deviates into the stream, beyond its reach of "
                             f"{_core.noise_skip_max} (2^61, its period)")
        if skipped:
            try:
                _core.noise_skip(stream, skipped)
            except ValueError as refused:  # too far to reach in about a minute
                raise ValueError(f"index is {index}: realisation {index} starts {skipped} deviates into "
                                 f"the stream; {refused}") from None
        return stream

    def _make_plan(self, threads: int):
        transform, padding, tolerance, embedding, approximate, budget, effort = self._plan_arguments
        return _core.plan_create(self._model, self._shape, self._spacing, transform, threads, padding, tolerance,
                                 embedding, approximate, budget, effort, self._levels)

    def _draw_across(self, seed, start: int, out: np.ndarray, reporter: "_progress.Reporter") -> None:
        """A small grid's stack: whole realisations on one-thread plans, one
        thread each (see _across), with the bits of one plan's draws."""
        count = len(out)

        def draw_one(plan, i):
            _core.plan_draw(plan, self._stream(seed, start + i), out[i], None, self._mean, self._variance,
                            self._kind_number)

        def report(done):
            reporter.done = done
            callback = reporter.callback()
            if callback is not None:
                callback(0.0)

        with self._lock:
            while len(self._one_thread_plans) < min(self._threads, count):
                self._one_thread_plans.append(self._make_plan(1))
            _across.draw(self._one_thread_plans[:count], draw_one, count, report)

    def _draw(self, stream, out: np.ndarray, reporter: "_progress.Reporter") -> None:
        """One field of the generator's kind into out (the kind applied as the
        field leaves the transforms)."""
        with self._lock:
            _core.plan_draw(self._plan, stream, out, reporter.callback(), self._mean, self._variance,
                            self._kind_number)

    def _finish(self, values: np.ndarray) -> None:
        """From the standard normal field to the kind asked for, in place."""
        if self._kind_number == KINDS["normal"] and self._mean == 0.0 and self._variance == 1.0:
            return
        _core.field_transform(values, self._mean, self._variance, self._kind_number, self._threads)
