"""VTK XML RectilinearGrid files (.vtr) with raw appended data, as GSTools'
``vtk_export`` writes structured fields (through pyevtk): node coordinates
along x, y and z, point and cell arrays, x fastest.

A grid of equally spaced coordinates is an image: ``read_vtr(path).image()``
(and ``zorvel.read_vti`` on a .vtr file) gives an ``ImageData`` with its
origin (the first node) and spacing.
"""
from __future__ import annotations

import os
import re
import xml.etree.ElementTree as ElementTree
from dataclasses import dataclass, field as dataclass_field
from typing import Dict, Tuple, Union

import numpy as np

__all__ = ["RectilinearData", "read_vtr", "read_vti"]

PathLike = Union[str, "os.PathLike[str]"]
_TYPES = {"Float64": "f8", "Float32": "f4", "Int8": "i1", "UInt8": "u1", "Int16": "i2", "UInt16": "u2",
          "Int32": "i4", "UInt32": "u4", "Int64": "i8", "UInt64": "u8"}


@dataclass
class RectilinearData:
    """What ``read_vtr`` found: node coordinates along x, y and z, cell arrays
    of shape (NZ, NY, NX) and point arrays of shape (NZ + 1, NY + 1, NX + 1)
    (GSTools' structured field ``f[x, y, z]`` is ``point_data[name].T``)."""
    coordinates: Tuple[np.ndarray, np.ndarray, np.ndarray]
    cell_data: Dict[str, np.ndarray] = dataclass_field(default_factory=dict)
    point_data: Dict[str, np.ndarray] = dataclass_field(default_factory=dict)

    @property
    def shape(self) -> Tuple[int, int, int]:
        """Cell counts (NX, NY, NZ)."""
        return tuple(c.size - 1 for c in self.coordinates)  # type: ignore[return-value]

    def image(self):
        """This grid as an ``ImageData`` when its coordinates are equally
        spaced along each axis (an axis of one node gets spacing 1)."""
        from .files import ImageData
        spacing = []
        for axis, nodes in zip("xyz", self.coordinates):
            steps = np.diff(nodes)
            step = float(steps.mean()) if steps.size else 1.0
            if steps.size and not np.allclose(steps, step, rtol=1e-9, atol=0.0):
                raise ValueError(f"the {axis} coordinates are not equally spaced: the grid is not an image; "
                                 "zorvel.read_vtr keeps them")
            spacing.append(step)
        origin = tuple(float(nodes[0]) for nodes in self.coordinates)
        return ImageData(shape=self.shape, origin=origin, spacing=tuple(spacing),  # type: ignore[arg-type]
                         cell_data=dict(self.cell_data), point_data=dict(self.point_data))


def read_vti(path: PathLike):
    """Reads a VTK XML ImageData file with raw appended data (as ``write_vti``
    and ParaView write them, uncompressed; see ``zorvel.files.read_vti``); a
    RectilinearGrid file (.vtr) of equally spaced nodes, as GSTools writes
    them, is read as an image too (``read_vtr`` reads any)."""
    from . import files
    start = files.regular_file_bytes(path, 4096)
    if re.search(rb'<VTKFile[^>]*type="RectilinearGrid"', start):
        return read_vtr(path).image()
    return files.read_vti(path)


def _fail(path: PathLike, message: str) -> ValueError:
    return ValueError(f"{os.fspath(path)}: {message}")


def read_vtr(path: PathLike) -> RectilinearData:
    """Reads a VTK XML RectilinearGrid file with raw appended data
    (uncompressed), checking that every array has the size its extent says."""
    from .files import appended_data_start, regular_file_bytes
    content = regular_file_bytes(path)
    start = appended_data_start(content)
    if start < 0:
        raise _fail(path, "no appended data block; only raw appended VTK files are read")
    try:
        header = ElementTree.fromstring(content[:start] + b"</VTKFile>")
    except ElementTree.ParseError as error:
        raise _fail(path, f"the XML header does not parse ({error})") from None
    if header.get("type") != "RectilinearGrid":
        raise _fail(path, f"not a RectilinearGrid file (type {header.get('type')!r})")
    if header.get("compressor"):
        raise _fail(path, "compressed data is not read")
    opening = re.compile(rb"<AppendedData[^>]*>").match(content, start)
    if opening is None or b'encoding="raw"' not in opening.group(0):
        raise _fail(path, "the appended data is not raw")
    marker = content.find(b"_", opening.end())
    if marker < 0:
        raise _fail(path, "the appended data has no '_' start mark")
    data_start = marker + 1
    byte_order = "<" if header.get("byte_order", "LittleEndian") == "LittleEndian" else ">"
    size_type = np.dtype(byte_order + ("u8" if header.get("header_type", "UInt32") == "UInt64" else "u4"))
    grid = header.find("RectilinearGrid")
    piece = grid.find("Piece") if grid is not None else None
    if grid is None or piece is None:
        raise _fail(path, "no RectilinearGrid piece")
    try:
        bounds = [int(v) for v in grid.get("WholeExtent", "").split()]
    except ValueError:
        bounds = []
    if len(bounds) != 6 or any(bounds[2 * a + 1] < bounds[2 * a] for a in range(3)):
        raise _fail(path, f"the WholeExtent {grid.get('WholeExtent')!r} is not six increasing bounds")
    nodes = tuple(bounds[2 * a + 1] - bounds[2 * a] + 1 for a in range(3))

    def array_of(node, count: int) -> np.ndarray:
        name = node.get("Name")
        kind = _TYPES.get(node.get("type", ""))
        if kind is None or node.get("format") != "appended":
            raise _fail(path, f"array {name!r} is not appended data of a known type")
        if int(node.get("NumberOfComponents", "1")) != 1:
            raise _fail(path, f"array {name!r} has several components; only scalar arrays are read")
        at = data_start + int(node.get("offset", "-1"))
        if at < data_start or at + size_type.itemsize > len(content):
            raise _fail(path, f"array {name!r} has an offset outside the file")
        nbytes = int(np.frombuffer(content, size_type, 1, at)[0])
        stored = np.dtype(kind).newbyteorder(byte_order)
        if nbytes != count * stored.itemsize or at + size_type.itemsize + nbytes > len(content):
            raise _fail(path, f"array {name!r} holds {nbytes} bytes; its extent needs {count * stored.itemsize}")
        return np.frombuffer(content, stored, count, at + size_type.itemsize).astype(np.dtype(kind))

    axes = piece.find("Coordinates")
    if axes is None or len(list(axes)) != 3:
        raise _fail(path, "the piece has no three coordinate arrays")
    coordinates = tuple(array_of(node, count).astype(np.float64) for node, count in zip(axes, nodes))
    for axis, values in zip("xyz", coordinates):
        if not np.all(np.isfinite(values)) or not np.all(np.diff(values) > 0):
            raise _fail(path, f"the {axis} coordinates are not finite and increasing")
    result = RectilinearData(coordinates)  # type: ignore[arg-type]
    cells = tuple(max(n - 1, 0) for n in nodes)
    for section, shape, target in (("CellData", cells, result.cell_data), ("PointData", nodes, result.point_data)):
        node = piece.find(section)
        for array in (node if node is not None else []):
            count = int(np.prod(shape))
            target[array.get("Name")] = array_of(array, count).reshape(shape[::-1])
    return result
