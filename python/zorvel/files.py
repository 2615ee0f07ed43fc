"""Field files: VTK XML ImageData (.vti) for ParaView and the vtk package, and
NumPy .npy.

Arrays are (NZ, NY, NX), as the generator returns them. In a .vti file each
array is cell data of an ImageData of NX x NY x NZ cells (extent 0..NX,
0..NY, 0..NZ in points), with the grid's origin (the corner of cell (0, 0, 0))
and spacing, raw binary appended data, little-endian, x fastest. A .npy file
holds the array as it is: float64, shape (NZ, NY, NX), C order.
"""
from __future__ import annotations

import math
import os
import re
import stat
import xml.etree.ElementTree as ElementTree
from dataclasses import dataclass, field as dataclass_field
from typing import Dict, Mapping, Sequence, Tuple, Union

import numpy as np

from . import _core, _destinations

__all__ = ["write_vti", "read_vti", "write_npy", "ImageData"]

PathLike = Union[str, "os.PathLike[str]"]
_TYPES = {"Float64": "f8", "Float32": "f4", "Int8": "i1", "UInt8": "u1", "Int16": "i2", "UInt16": "u2",
          "Int32": "i4", "UInt32": "u4", "Int64": "i8", "UInt64": "u8"}


@dataclass
class ImageData:
    """What ``read_vti`` found: cell arrays of shape (NZ, NY, NX), point
    arrays of shape (NZ + 1, NY + 1, NX + 1), the grid's origin and spacing,
    and its cell counts (NX, NY, NZ)."""
    shape: Tuple[int, int, int]
    origin: Tuple[float, float, float]
    spacing: Tuple[float, float, float]
    cell_data: Dict[str, np.ndarray] = dataclass_field(default_factory=dict)
    point_data: Dict[str, np.ndarray] = dataclass_field(default_factory=dict)


def _arrays(fields, name: str) -> Dict[str, np.ndarray]:
    if isinstance(fields, Mapping):
        items = dict(fields)
    else:
        items = {name: fields}
    if not items:
        raise ValueError("fields: nothing to write")
    arrays = {}
    shape = None
    for key, values in items.items():
        if not isinstance(key, str) or not key or any(c in key for c in '<>&"'):
            raise ValueError(f"array names must be non-empty text without <, >, & or \", got {key!r}")
        array = np.ascontiguousarray(values, dtype=np.float64)
        if array.ndim != 3:
            raise ValueError(f"{key}: a field has shape (NZ, NY, NX), got {array.shape}")
        if shape is not None and array.shape != shape:
            raise ValueError(f"{key}: every field must have the shape {shape}, got {array.shape}")
        shape = array.shape
        arrays[key] = array
    return arrays


def _triple(values, what: str) -> Tuple[float, float, float]:
    items = tuple(float(v) for v in values)
    if len(items) != 3 or not all(np.isfinite(items)):
        raise ValueError(f"{what} must be three finite numbers, got {values!r}")
    return items  # type: ignore[return-value]


def write_vti(path: PathLike, fields: Union[np.ndarray, Mapping[str, np.ndarray]],
              spacing: Sequence[float] = (1.0, 1.0, 1.0), origin: Sequence[float] = (0.0, 0.0, 0.0),
              name: str = "field") -> None:
    """Writes one field (named ``name``) or several (a mapping of names to
    fields of one shape) as cell data of a VTK ImageData file, complete or
    not at all (the library's writer: a temporary file renamed into place;
    a symbolic link is written through only to a file in its own directory).

    >>> import numpy as np, os, tempfile, zorvel
    >>> path = os.path.join(tempfile.mkdtemp(), "k.vti")
    >>> zorvel.write_vti(path, np.zeros((2, 3, 4)), spacing=(1.0, 1.0, 0.5), name="lnK")
    >>> zorvel.read_vti(path).cell_data["lnK"].shape
    (2, 3, 4)
    """
    arrays = _arrays(fields, name)
    sizes, corner = _triple(spacing, "spacing"), _triple(origin, "origin")
    if not all(v > 0 for v in sizes):
        raise ValueError(f"spacing: cell sizes must be positive, got {spacing!r}")
    cells = next(iter(arrays.values())).shape[::-1]
    _destinations.destination(os.fspath(path))
    _core.write_vti(os.fspath(path), cells, sizes, corner, list(arrays), list(arrays.values()))


def regular_file_bytes(path: PathLike, limit: int = -1) -> bytes:
    """The bytes of the regular file at `path` (see _regular_file_bytes);
    ValueError naming the file otherwise. For the other readers of files."""
    name = os.fspath(path)
    try:
        return _regular_file_bytes(name, limit)
    except _Refused as fault:
        raise ValueError(f"{name}: {fault}") from None


class _Refused(ValueError):
    """A fault of the file, worded without its name; read_vti adds it."""


def _regular_file_bytes(name: str, limit: int = -1) -> bytes:
    """The bytes of a regular file, at most its size as it was opened (and at
    most `limit` when that is given): no device (/dev/zero never ends), no
    FIFO (would block), no directory."""
    try:
        if not stat.S_ISREG(os.stat(name).st_mode):
            raise _Refused("is not a regular file")
        descriptor = os.open(name, os.O_RDONLY | os.O_NONBLOCK | getattr(os, "O_CLOEXEC", 0))
    except OSError as error:
        raise _Refused(f"cannot be read: {error.strerror}") from None
    with os.fdopen(descriptor, "rb") as source:
        status = os.fstat(source.fileno())
        if not stat.S_ISREG(status.st_mode):  # replaced between the two looks
            raise _Refused("is not a regular file")
        return source.read(status.st_size if limit < 0 else min(limit, status.st_size))


def _numbers(text, what: str, count: int, convert):
    items = (text or "").split()
    if len(items) != count:
        raise _Refused(f"{what} must hold {count} numbers, got {text!r}")
    try:
        values = tuple(convert(v) for v in items)
    except ValueError:
        raise _Refused(f"{what} must hold {count} numbers, got {text!r}") from None
    if not all(np.isfinite(values)):
        raise _Refused(f"{what} must be finite, got {text!r}")
    return values


def _whole(text, what: str, least: int) -> int:
    try:
        value = int(text)
    except (TypeError, ValueError):
        raise _Refused(f"{what} must be an integer, got {text!r}") from None
    if value < least:
        raise _Refused(f"{what} must be at least {least}, got {value}")
    return value


def _choice(value, what: str, allowed):
    if value not in allowed:
        raise _Refused(f"{what} is {value!r}; {' or '.join(map(repr, allowed))} is read")
    return value


# What the header may hold that is no markup: "<AppendedData" inside one of
# these is text, not the data block's tag.
_NOT_MARKUP = ((b"<!--", b"-->"), (b"<?", b"?>"), (b"<![CDATA[", b"]]>"))
_APPENDED_DATA_TAG = re.compile(rb"<AppendedData[\s>/]")


def appended_data_start(content: bytes) -> int:
    """Where the VTK XML file's <AppendedData> tag starts, past comments,
    processing instructions and CDATA sections; -1 when it has none."""
    position = content.find(b"<")
    while position >= 0:
        for opening, closing in _NOT_MARKUP:
            if content.startswith(opening, position):
                end = content.find(closing, position + len(opening))
                if end < 0:
                    return -1
                position = end + len(closing)
                break
        else:
            if _APPENDED_DATA_TAG.match(content, position):
                return position
            position += 1
        position = content.find(b"<", position)
    return -1


def _parse_vti(content: bytes) -> ImageData:
    start = appended_data_start(content)
    if start < 0:
        raise _Refused("no appended data block; only raw appended VTK files are read")
    try:
        header = ElementTree.fromstring(content[:start] + b"</VTKFile>")
    except ElementTree.ParseError as error:
        raise _Refused(f"the XML header is malformed ({error})") from None
    opening = re.compile(rb"<AppendedData[^>]*>").match(content, start)
    if opening is None or b'encoding="raw"' not in opening.group(0):
        raise _Refused("the appended data is not raw")
    underscore = content.find(b"_", opening.end())
    if underscore < 0 or content[opening.end():underscore].strip():
        raise _Refused("the appended data does not start with '_'")
    data = memoryview(content)[underscore + 1:]
    if header.tag != "VTKFile" or header.get("type") != "ImageData":
        raise _Refused("not an ImageData file")
    if header.get("compressor"):
        raise _Refused("compressed data is not read")
    order = _choice(header.get("byte_order", "LittleEndian"), "byte_order", ("LittleEndian", "BigEndian"))
    byte_order = "<" if order == "LittleEndian" else ">"
    header_type = _choice(header.get("header_type", "UInt32"), "header_type", ("UInt32", "UInt64"))
    size_type = np.dtype(byte_order + ("u8" if header_type == "UInt64" else "u4"))
    image = header.find("ImageData")
    piece = image.find("Piece") if image is not None else None
    if image is None or piece is None:
        raise _Refused("no ImageData piece")
    bounds = _numbers(image.get("WholeExtent"), "WholeExtent", 6, int)
    cells = tuple(bounds[2 * d + 1] - bounds[2 * d] for d in range(3))
    if min(cells) < 1:
        raise _Refused(f"WholeExtent {image.get('WholeExtent')!r} holds no cell along some axis")
    if piece.get("Extent") is not None and _numbers(piece.get("Extent"), "Extent", 6, int) != bounds:
        raise _Refused("the piece's Extent differs from WholeExtent (one piece is read)")
    spacing = _numbers(image.get("Spacing", "1 1 1"), "Spacing", 3, float)
    if not all(v > 0 for v in spacing):
        raise _Refused(f"Spacing must be positive, got {image.get('Spacing')!r}")
    result = ImageData(shape=cells, origin=_numbers(image.get("Origin", "0 0 0"), "Origin", 3, float),  # type: ignore[arg-type]
                       spacing=spacing)  # type: ignore[arg-type]
    # Each array: (offset, end, name), to check that they tile the appended block.
    blocks = []
    for section, shape, target in (("CellData", cells, result.cell_data),
                                   ("PointData", tuple(c + 1 for c in cells), result.point_data)):
        node = piece.find(section)
        for array in (node if node is not None else []):
            name = array.get("Name")
            label = f"{section} array {name!r}"
            if array.tag != "DataArray" or not name:
                raise _Refused(f"{section} holds a {array.tag} without a Name; named DataArrays are read")
            if name in target:
                raise _Refused(f"{section} holds two arrays named {name!r}")
            kind = _TYPES.get(array.get("type", ""))
            if kind is None:
                raise _Refused(f"{label} has the type {array.get('type')!r}; one of {', '.join(_TYPES)} is read")
            if array.get("format") != "appended":
                raise _Refused(f"{label} is not appended data")
            components = _whole(array.get("NumberOfComponents", "1"), f"{label}: NumberOfComponents", 1)
            offset = _whole(array.get("offset"), f"{label}: offset", 0)
            stored = np.dtype(kind).newbyteorder(byte_order)
            values_count = math.prod(shape)  # exact: a crafted extent may overflow 64 bits
            expected = values_count * components * stored.itemsize
            if offset + size_type.itemsize > len(data):
                raise _Refused(f"{label}: its offset {offset} is beyond the appended data")
            declared = int(np.frombuffer(data, size_type, 1, offset)[0])
            if declared != expected:
                raise _Refused(f"{label}: {declared} bytes are declared, {expected} are needed for "
                               f"{values_count} values of {components} {array.get('type')}")
            begin = offset + size_type.itemsize
            if begin + declared > len(data):
                raise _Refused(f"{label}: the file ends within its values")
            values = np.frombuffer(data, stored, declared // stored.itemsize, begin)
            full_shape = shape[::-1] + ((components,) if components > 1 else ())
            target[name] = values.astype(np.dtype(kind)).reshape(full_shape)
            blocks.append((offset, begin + declared, label))
    # A wrong header_type or size shifts the values: the blocks would not meet
    # end to end, nor the last one the end of the appended data.
    position = 0
    for offset, end, label in sorted(blocks):
        if offset != position:
            raise _Refused(f"{label}: its offset {offset} is not where the array before it ends ({position}); "
                           f"is header_type {header_type} right?")
        position = end
    if not bytes(data[position:]).lstrip().startswith(b"</AppendedData>"):
        raise _Refused(f"the appended data does not end where its arrays do (byte {position}); "
                       f"is header_type {header_type} right?")
    return result


def read_vti(path: PathLike) -> ImageData:
    """Reads a VTK XML ImageData file with raw appended data (as ``write_vti``
    and ParaView write them, uncompressed), one piece. Only a regular file is
    opened; every attribute is checked (byte order, header type, extents,
    finite origin and positive spacing, named arrays of known types whose
    sizes match the grid and tile the appended block); a fault raises
    ValueError naming the file."""
    name = os.fspath(path)
    try:
        return _parse_vti(_regular_file_bytes(name))
    except _Refused as fault:
        raise ValueError(f"{name}: {fault}") from None
    except (ValueError, TypeError, OverflowError, IndexError, MemoryError) as fault:
        # What the checks above did not foresee still names the file.
        raise ValueError(f"{name}: cannot be read as VTK ImageData ({type(fault).__name__}: {fault})") from None


def write_npy(path: PathLike, field: np.ndarray) -> None:
    """Writes a field as NumPy .npy: float64, shape (NZ, NY, NX), C order
    (``numpy.load`` reads it back), through the library's writer, complete
    or not at all (links as in ``write_vti``); ``numpy.save`` writes the same
    array."""
    array = np.ascontiguousarray(field, dtype=np.float64)
    if array.ndim != 3:
        raise ValueError(f"field: a field has shape (NZ, NY, NX), got {array.shape}")
    _destinations.destination(os.fspath(path))
    _core.write_npy(os.fspath(path), array.shape[::-1], array)
