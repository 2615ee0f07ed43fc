"""Realisations, krigings and conditioned realisations on unstructured meshes
(meshio or PyVista), as cell data, and the file writer for them.

A cell's value is the field at its centroid (the volume-weighted centre of
the tetrahedra it splits into; of its triangles, segments or point for cells
of lower dimension), or with ``average=True`` its mean over the cell by a
quadrature: the cell is split into simplices (a hexahedron into 6 tetrahedra
about its diagonal 0-6, a wedge into 3, a pyramid into 2, a quad into 2
triangles), each simplex into 2**k equal-volume children by its edges'
midpoints (8 tetrahedra, 4 triangles, 2 segments), and each child takes the
degree-2 rule of k + 1 points (barycentric weight a = 1 - k b on one vertex,
b = (k + 2 - sqrt(k + 2)) / ((k + 1)(k + 2)) on the others, equal weights),
weighted by its volume: exact for quadratic fields, 32 points a tetrahedron.
For the lognormal kinds the mean is of K itself (the kind applied at every
point before averaging); krigings average in the normal field's units.
"""
from __future__ import annotations

import os
import pathlib
import tempfile
from typing import Callable, List, Tuple

import numpy as np

from . import _destinations, _termination

__all__ = ["sample", "write_mesh", "is_mesh"]

# Each cell type as simplices over its vertices (VTK's vertex order, as meshio's).
_SIMPLICES = {
    "vertex": [[0]],
    "line": [[0, 1]],
    "triangle": [[0, 1, 2]],
    "quad": [[0, 1, 2], [0, 2, 3]],
    "tetra": [[0, 1, 2, 3]],
    "pyramid": [[0, 1, 2, 4], [0, 2, 3, 4]],
    "wedge": [[0, 1, 2, 3], [1, 2, 3, 4], [2, 3, 4, 5]],
    "hexahedron": [[0, 1, 2, 6], [0, 2, 3, 6], [0, 3, 7, 6], [0, 7, 4, 6], [0, 4, 5, 6], [0, 5, 1, 6]],
}
# PyVista's voxel (VTK 11) is a hexahedron with its vertices in lexicographic order.
_VOXEL_AS_HEXAHEDRON = [0, 1, 3, 2, 4, 5, 7, 6]
_VTK_NAMES = {1: "vertex", 3: "line", 5: "triangle", 9: "quad", 10: "tetra", 12: "hexahedron", 13: "wedge",
              14: "pyramid"}


def _meshio():
    try:
        import meshio
    except ImportError:
        raise ImportError("meshes need the meshio package: pip install meshio (or zorvel[points])") from None
    return meshio


def _is_pyvista(mesh) -> bool:
    return type(mesh).__module__.startswith("pyvista")


def is_mesh(value) -> bool:
    """A meshio or PyVista mesh (as opposed to an array of points)."""
    return _is_pyvista(value) or (hasattr(value, "points") and hasattr(value, "cells")
                                  and not isinstance(value, np.ndarray))


def _pyvista_blocks(mesh) -> Tuple[np.ndarray, List[Tuple[str, np.ndarray]]]:
    """The points and the cells as runs of one type, in the mesh's cell order."""
    grid = mesh if type(mesh).__name__ == "UnstructuredGrid" else mesh.cast_to_unstructured_grid()
    types = np.asarray(grid.celltypes)
    offsets = np.asarray(grid.cell_offsets if hasattr(grid, "cell_offsets") else grid.offset)
    connectivity = np.asarray(grid.cell_connectivity)
    blocks = []
    starts = np.flatnonzero(np.r_[True, types[1:] != types[:-1]]) if len(types) else np.array([], int)
    for first, last in zip(starts, list(starts[1:]) + [len(types)]):
        vtk = int(types[first])
        width = offsets[first + 1] - offsets[first]
        cells = connectivity[offsets[first]:offsets[last]].reshape(last - first, width)
        if vtk == 11:
            blocks.append(("hexahedron", cells[:, _VOXEL_AS_HEXAHEDRON]))
        elif vtk == 8:  # pixel: a quad in lexicographic order
            blocks.append(("quad", cells[:, [0, 1, 3, 2]]))
        elif vtk in _VTK_NAMES:
            blocks.append((_VTK_NAMES[vtk], cells))
        else:
            raise ValueError(f"mesh: VTK cell type {vtk} is not one of the types sampled (vertices, lines, "
                             f"triangles, quads, tetrahedra, hexahedra, voxels, wedges, pyramids)")
    return np.asarray(grid.points, float), blocks


def _blocks(mesh) -> Tuple[np.ndarray, List[Tuple[str, np.ndarray]]]:
    if _is_pyvista(mesh):
        return _pyvista_blocks(mesh)
    blocks = []
    for block in mesh.cells:
        if block.type not in _SIMPLICES:
            raise ValueError(f"mesh: cells of type {block.type!r} are not sampled; the types are "
                             f"{', '.join(_SIMPLICES)}")
        blocks.append((block.type, np.asarray(block.data)))
    return np.asarray(mesh.points, float), blocks


def _measure(vertices: np.ndarray) -> np.ndarray:
    """Length, area or volume of simplices (..., k + 1, 3)."""
    edges = vertices[..., 1:, :] - vertices[..., :1, :]
    k = edges.shape[-2]
    if k == 0:
        return np.ones(vertices.shape[:-2])
    gram = edges @ np.swapaxes(edges, -1, -2)
    return np.sqrt(np.maximum(np.linalg.det(gram), 0.0)) / float(np.prod(np.arange(1, k + 1)))


def _children(k: int) -> List[np.ndarray]:
    """The midpoint refinement of the reference k-simplex as barycentric
    matrices (child vertex x parent vertex), 2**k children of equal volume."""
    v = np.eye(k + 1)
    mid = lambda i, j: (v[i] + v[j]) / 2.0  # noqa: E731
    if k == 0:
        return [v]
    if k == 1:
        return [np.array([v[0], mid(0, 1)]), np.array([mid(0, 1), v[1]])]
    if k == 2:
        return [np.array([v[0], mid(0, 1), mid(0, 2)]), np.array([mid(0, 1), v[1], mid(1, 2)]),
                np.array([mid(0, 2), mid(1, 2), v[2]]), np.array([mid(0, 1), mid(1, 2), mid(0, 2)])]
    corners = [np.array([v[i]] + [mid(i, j) for j in range(4) if j != i]) for i in range(4)]
    m01, m02, m03, m12, m13, m23 = mid(0, 1), mid(0, 2), mid(0, 3), mid(1, 2), mid(1, 3), mid(2, 3)
    # The inner octahedron, split along its diagonal m02-m13 into 4 tetrahedra.
    inner = [np.array([m02, m13, m01, m12]), np.array([m02, m13, m12, m23]),
             np.array([m02, m13, m23, m03]), np.array([m02, m13, m03, m01])]
    return corners + inner


def _rule(k: int, average: bool) -> np.ndarray:
    """Barycentric quadrature points (count, k + 1) of the reference
    k-simplex, equal weights: the centroid, or the refined degree-2 rule."""
    if not average or k == 0:
        return np.full((1, k + 1), 1.0 / (k + 1))
    b = (k + 2 - np.sqrt(k + 2)) / ((k + 1) * (k + 2))
    base = np.full((k + 1, k + 1), b)
    np.fill_diagonal(base, 1.0 - k * b)
    return np.concatenate([base @ child for child in _children(k)])


def _block_rule(points: np.ndarray, kind: str, cells: np.ndarray, average: bool):
    """Quadrature points (cells, q, 3) and weights (cells, q) summing to 1 per cell."""
    simplices = np.asarray(_SIMPLICES[kind])
    k = simplices.shape[1] - 1
    corners = points[cells[:, simplices]]          # (cells, s, k + 1, 3)
    sizes = _measure(corners)                      # (cells, s)
    totals = sizes.sum(axis=1, keepdims=True)
    degenerate = ~(totals[:, 0] > 0.0)
    if degenerate.any() and k > 0:
        raise ValueError(f"mesh: {kind} cell {int(np.flatnonzero(degenerate)[0])} of its block has no "
                         f"{'volume' if k == 3 else 'area' if k == 2 else 'length'}")
    rule = _rule(k, average)                       # (q, k + 1)
    where = np.einsum("qv,csvd->csqd", rule, corners)
    weights = np.broadcast_to((sizes / totals)[:, :, None] / len(rule), where.shape[:3])
    count = cells.shape[0]
    where, weights = where.reshape(count, -1, 3), weights.reshape(count, -1)
    if not average:  # the one point at the cell's centroid
        return np.einsum("cq,cqd->cd", weights, where)[:, None, :], np.ones((count, 1))
    return where, weights


def sample(mesh, evaluate: Callable[[np.ndarray], np.ndarray], average: bool, name: str):
    """The mesh with one more cell array, ``name``: ``evaluate`` (points
    (count, 3) to values) at each cell's centroid, or its quadrature mean.
    A meshio mesh comes back as a new meshio.Mesh, a PyVista one as a copy;
    the mesh given is not changed."""
    if not isinstance(name, str) or not name:
        raise ValueError(f"name: the cell data's name must be a non-empty string, got {name!r}")
    points, blocks = _blocks(mesh)
    if points.ndim != 2 or points.shape[1] not in (2, 3):
        raise ValueError(f"mesh: its points must have shape (count, 3), got {points.shape}")
    if points.shape[1] == 2:
        points = np.column_stack([points, np.zeros(len(points))])
    rules = [_block_rule(points, kind, cells, average) for kind, cells in blocks]
    everywhere = np.concatenate([where.reshape(-1, 3) for where, _ in rules]) if rules else np.empty((0, 3))
    values = evaluate(everywhere)
    per_block, start = [], 0
    for where, weights in rules:
        size = weights.size
        per_block.append((values[start:start + size].reshape(weights.shape) * weights).sum(axis=1))
        start += size
    if _is_pyvista(mesh):
        out = mesh.copy()
        out.cell_data[name] = np.concatenate(per_block) if per_block else np.empty(0)
        return out
    meshio = _meshio()
    cell_data = {key: list(arrays) for key, arrays in mesh.cell_data.items()}
    cell_data[name] = per_block
    return meshio.Mesh(np.array(mesh.points), [(block.type, np.array(block.data)) for block in mesh.cells],
                       point_data=dict(mesh.point_data), cell_data=cell_data, field_data=dict(mesh.field_data))


def write_mesh(path, mesh, file_format=None) -> None:
    """Writes a meshio or PyVista mesh with its data (VTU and every format
    meshio writes, chosen by the name's extension or ``file_format``),
    complete or not at all: to a temporary file beside it, renamed into
    place (a symbolic link is written through only to a file in its own
    directory)."""
    meshio = _meshio()
    name = _destinations.destination(os.fspath(path))
    if _is_pyvista(mesh):
        import pyvista
        mesh = pyvista.to_meshio(mesh)
    directory, base = os.path.split(os.path.abspath(name))
    if file_format is None:
        # The temporary's name hides the extension meshio would choose by.
        suffix = "".join(pathlib.Path(name).suffixes[-2:])
        formats = meshio.extension_to_filetypes.get(suffix) or meshio.extension_to_filetypes.get(
            pathlib.Path(name).suffix)
        if not formats:
            raise ValueError(f"{path}: no mesh format has the extension of this name; give file_format")
        file_format = formats[0]
    descriptor, temporary = tempfile.mkstemp(prefix=f".{base}.", suffix=".part", dir=directory)
    os.close(descriptor)
    try:
        with _termination.terminated_as_exception():
            meshio.write(temporary, mesh, file_format=file_format)
            os.replace(temporary, name)
    except BaseException:
        if os.path.exists(temporary):
            os.remove(temporary)
        raise
