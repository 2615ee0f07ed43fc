"""Tuning ahead: FFTW's measured plans of a grid made once, kept as wisdom.

A study that draws many fields with ``effort="measure"`` (or "patient") pays
the measurement once per machine: ``tune`` makes the generator a later field
will use, with measured planning, and FFTW's wisdom goes to the per-user cache
(``$ZORVEL_WISDOM`` if set, a file path or "off"; else
``$XDG_CACHE_HOME/zorvel/``, else ``~/.cache/zorvel/``). Later generators of the
same grid, model, padding and effort, in this process or another, then plan at
once, with the same algorithms and so the same bits.
"""
import time
from typing import Any, Dict, Iterable, Optional, Sequence, Union

from . import _core
from .generator import Generator
from .structures import Structure

__all__ = ["tune", "wisdom"]


def wisdom() -> Dict[str, Any]:
    """The FFTW wisdom file of this process and what was done with it:
    ``file`` ("" when off), ``read`` (its wisdom was read in), ``ignored``
    (it was there but unreadable, not a regular file, or not wisdom of this
    FFTW), ``saved`` (this process wrote new wisdom to it: only when its
    planning learnt something the wisdom read lacked, never to rewrite what
    was there), ``failed`` (this process could not write it),
    ``refused`` (the cache is off for this run: its directory, the file or its
    lock file is another user's or writable by group or others, as ssh judges
    its own files) and ``reason`` (the first trouble met, one sentence naming
    the file; "" when none). The library never prints these: they are said
    here, once."""
    return dict(_core.wisdom_info())


def default_structure(shape: Sequence[int]) -> Structure:
    """The model ``tune`` takes when none is given: exponential, of practical
    length an eighth of the grid's longest side along every axis."""
    return Structure("exponential", lengths=max(1.0, max(shape) / 8.0))


def tune(shape: Sequence[int], structures: Union[Structure, Iterable[Structure], None] = None, *,
         effort: str = "measure", threads: Optional[int] = None, padding: str = "exact",
         **generator_options: Any) -> Dict[str, Any]:
    """Measured planning of the transforms of the generator
    ``Generator(shape=shape, structures=structures, padding=padding,
    threads=threads, effort=effort, **generator_options)``, its wisdom saved.

    The extended grid, and so the transforms, depend on the model (exact
    padding grows it with the covariance's reach, compact padding sizes it
    from the lengths): pass the structures, spacing and options of the fields
    to come (``default_structure(shape)`` when none are given). The thread
    count does not change the plans, only how long the measurement takes.

    Returns a dict: ``shape``, ``extended`` (the grid whose transforms were
    planned), ``effort``, ``threads``, ``seconds`` (the planning's time) and
    ``wisdom`` (as ``zorvel.wisdom()``: the file and whether it was saved).

    >>> import zorvel
    >>> report = zorvel.tune((32, 32, 8), effort="measure")   # doctest: +SKIP
    """
    if effort not in ("measure", "patient"):
        raise ValueError(f"tune: effort must be 'measure' or 'patient', not {effort!r}")
    if structures is None:
        structures = default_structure(shape)
    start = time.perf_counter()
    generator = Generator(shape=shape, structures=structures, padding=padding, threads=threads, effort=effort,
                          **generator_options)
    seconds = time.perf_counter() - start
    return {"shape": generator.shape, "extended": generator.extended, "effort": generator.effort,
            "threads": generator.threads, "seconds": seconds, "wisdom": wisdom()}
