"""Where realisations are written: a new array, the caller's array, or a new
.npy file (for stacks larger than memory), which appears under its name only
when every realisation is in (see _npy_file)."""
from __future__ import annotations

import os
from typing import Callable, Tuple

import numpy as np

from . import _npy_file


def fill(out, count: int, field_shape: Tuple[int, ...], stacked: bool,
         draw: Callable[[int, np.ndarray], None]) -> np.ndarray:
    """Realisations 0 to count - 1, draw(i, array) putting realisation i in
    an array of field_shape, into `out`; stacked: shape (count,) +
    field_shape, else one field of field_shape. Returns what holds them."""
    shape = ((count,) if stacked else ()) + tuple(field_shape)
    if isinstance(out, (str, os.PathLike)):
        return _npy_file.write(out, shape, tuple(field_shape), draw)
    target = array(out, shape)
    for i in range(count):
        draw(i, target[i] if stacked else target)
    if isinstance(target, np.memmap):
        target.flush()
    return target


def array(out, shape: Tuple[int, ...]) -> np.ndarray:
    """The array ``out`` names: a new one, or the caller's, checked."""
    if out is None:
        return np.empty(shape)
    if not isinstance(out, np.ndarray):
        raise TypeError(f"out must be a float64 array or the path of a .npy file, not {type(out).__name__}")
    if out.shape != shape or out.dtype != np.float64 or not out.flags.c_contiguous or not out.flags.writeable:
        raise ValueError(f"out must be a C-contiguous writeable float64 array of shape {shape}; "
                         f"got {out.dtype} {out.shape}{'' if out.flags.c_contiguous else ', not C-contiguous'}"
                         f"{'' if out.flags.writeable else ', read-only'}")
    return out
