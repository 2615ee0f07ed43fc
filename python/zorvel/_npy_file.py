"""A .npy file that appears under its name complete or not at all: written to
a temporary file beside it (".NAME.<random>.part", the library writers'
pattern) and renamed into place only when every part is in.

The whole size is reserved before anything is drawn and the parts go out with
write(), not through a memory map: a full disk is an OSError naming the file
(through a map it would be SIGBUS), and a failure, Ctrl-C or SIGTERM removes
the temporary file and leaves a file that was there as it was. A process
killed outright (SIGKILL) leaves at most the temporary file, recognisable by
its name, beside the untouched old one."""
from __future__ import annotations

import errno
import io
import math
import os
import secrets
import stat
from typing import Callable, Tuple

import numpy as np

from . import _destinations, _termination

_LITTLE_ENDIAN_DOUBLE = np.dtype("<f8")


def write(path, shape: Tuple[int, ...], part_shape: Tuple[int, ...],
          fill: Callable[[int, np.ndarray], None]) -> np.memmap:
    """The float64 array of `shape` written part by part to the .npy file at
    `path`: fill(i, buffer) puts part i (of `part_shape`) in the buffer.
    Returns the finished file as a memory map (mode "r+")."""
    name = os.fspath(path)
    target = _destinations.destination(name)
    existing = _existing_mode(name, target)
    header = _header(shape)
    parts = math.prod(shape[:len(shape) - len(part_shape)])
    buffer = np.empty(part_shape, dtype=_LITTLE_ENDIAN_DOUBLE)
    with _termination.terminated_as_exception():
        descriptor, temporary = _create_temporary(name, target)
        try:
            if existing is not None:
                os.fchmod(descriptor, existing)
            _reserve(descriptor, len(header) + buffer.nbytes * parts)
            _write_all(descriptor, header)
            for i in range(parts):
                fill(i, buffer)
                _write_all(descriptor, buffer)
            os.fsync(descriptor)
            os.close(descriptor)
            descriptor = -1
            os.replace(temporary, target)
        except OSError as error:
            _discard(descriptor, temporary)
            raise OSError(error.errno, error.strerror, name) from None
        except BaseException:
            _discard(descriptor, temporary)
            raise
    _flush_directory(target)
    return np.load(target, mmap_mode="r+")


def _existing_mode(name: str, target: str):
    """The permissions a replaced file keeps; None for a new file. Anything
    but a regular file is refused (a stack is no stream for a pipe)."""
    try:
        status = os.stat(target)
    except FileNotFoundError:
        return None
    except OSError as error:
        raise OSError(error.errno, error.strerror, name) from None
    if stat.S_ISDIR(status.st_mode):
        raise ValueError(f"the output file '{name}' cannot be written: it is a directory")
    if not stat.S_ISREG(status.st_mode):
        raise ValueError(f"the output file '{name}' cannot be written: it is not a regular file")
    # A file that could not be opened for writing is not replaced either.
    if not os.access(target, os.W_OK):
        raise PermissionError(errno.EACCES, os.strerror(errno.EACCES), name)
    return stat.S_IMODE(status.st_mode)


def _header(shape: Tuple[int, ...]) -> bytes:
    out = io.BytesIO()
    np.lib.format.write_array_header_1_0(out, {"descr": np.lib.format.dtype_to_descr(_LITTLE_ENDIAN_DOUBLE),
                                               "fortran_order": False, "shape": tuple(shape)})
    return out.getvalue()


def _create_temporary(name: str, target: str) -> Tuple[int, str]:
    """A new file of ours beside the target (O_EXCL), with the permissions a
    new file gets (0666 less the umask)."""
    directory, base = os.path.split(target)
    flags = os.O_WRONLY | os.O_CREAT | os.O_EXCL | getattr(os, "O_CLOEXEC", 0)
    for _ in range(100):
        temporary = os.path.join(directory, f".{base}.{os.getpid()}{secrets.token_hex(6)}.part")
        try:
            return os.open(temporary, flags, 0o666), temporary
        except FileExistsError:
            continue
        except OSError as error:
            raise OSError(error.errno, error.strerror, name) from None
    raise OSError(errno.EEXIST, "no free temporary name beside it", name)


def _reserve(descriptor: int, size: int) -> None:
    """The file's blocks taken now, so that a full disk fails here, before any
    draw; where the file system cannot reserve, the writes still fail cleanly."""
    try:
        os.posix_fallocate(descriptor, 0, size)
    except AttributeError:  # no posix_fallocate on this system
        os.ftruncate(descriptor, size)
    except OSError as error:
        if error.errno not in (errno.EOPNOTSUPP, errno.EINVAL, errno.ENOSYS):
            raise


def _write_all(descriptor: int, data) -> None:
    view = memoryview(data).cast("B")
    while view:
        written = os.write(descriptor, view)
        view = view[written:]


def _discard(descriptor: int, temporary: str) -> None:
    if descriptor >= 0:
        os.close(descriptor)
    try:
        os.unlink(temporary)
    except FileNotFoundError:
        pass


def _flush_directory(target: str) -> None:
    """The rename made durable; a file system that cannot flush a directory
    says so, which is no failure."""
    try:
        descriptor = os.open(os.path.dirname(target) or ".", os.O_RDONLY)
    except OSError:
        return
    try:
        os.fsync(descriptor)
    except OSError:
        pass
    finally:
        os.close(descriptor)
