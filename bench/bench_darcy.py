#!/usr/bin/env python3
"""zorvel_darcy and zorvel_derivative beside the documented flow and derivative.

1. The documented conventions, shown on the cases the README quotes: the 8^3
   constant field (ln K = 0.5, mean 2.0, gradient (1, 0, 0)) through FFTPressure,
   a single cosine of ln K along each axis through FFTPressure, and
   d/dx sin(2 pi x / 16) on 16 unit cells through derivReal.
2. The finite-volume case of tests/python/test_darcy_physics.py (32^3 cells,
   Gaussian covariance of range 16 cells, sigma^2 = 0.001, 0.01, 0.1): relative
   L2 error of the velocity perturbation and of the total velocity, for
   zorvel_darcy and for FFTPressure (+ total_velocity) on the same ln K with
   the mean of ln K as the documented mean and J as the documented gradient.
   Printed for comparison, not asserted.
3. Time of zorvel_darcy (all eight outputs) at 128^3 and 256^3 cells, best of
   --repeats, for each thread count of --threads.

Usage:  python3 bench/bench_darcy.py [--library build/libzorvel.so]
        [--sizes 128 256] [--threads 1 4] [--repeats 3]
"""
import argparse
import contextlib
import ctypes
import os
import pathlib
import sys
import tempfile
import time

import numpy as np

REPO = pathlib.Path(__file__).resolve().parents[1]
sys.path.insert(0, str(REPO / "tests" / "python"))
import test_darcy_physics as physics  # noqa: E402  (the finite-volume reference and the field)

DOUBLE_P = ctypes.POINTER(ctypes.c_double)
INT3, DOUBLE3 = ctypes.c_int * 3, ctypes.c_double * 3


class Grid(ctypes.Structure):
    _fields_ = [(name, ctypes.c_int) for name in ("NX", "NY", "NZ")] + [
        (name, ctypes.c_double) for name in ("DX", "DY", "DZ", "Xo", "Yo", "Zo")]


class Vario(ctypes.Structure):
    _fields_ = [("Nvario", ctypes.c_int), ("vario", ctypes.POINTER(ctypes.c_int))] + [
        (name, DOUBLE_P) for name in ("alpha", "ap", "scf", "var")]


class Statistic(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("nblock_mean", ctypes.c_int), ("mean", DOUBLE_P),
                ("nblock_var", ctypes.c_int), ("variance", DOUBLE_P)]


class Realization(ctypes.Structure):
    _fields_ = [("n", ctypes.c_int), ("code", ctypes.c_int), ("vector", DOUBLE_P)]


class Gradient(ctypes.Structure):
    _fields_ = [(name, ctypes.c_double) for name in "xyz"]


def load(path):
    lib = ctypes.CDLL(str(path))
    lib.zorvel_darcy.restype = ctypes.c_int
    lib.zorvel_derivative.restype = ctypes.c_int
    lib.zorvel_last_error.restype = ctypes.c_char_p
    lib.FFTPressure.argtypes = [INT3, Grid, ctypes.POINTER(Realization), Statistic, Gradient] + [
        ctypes.POINTER(Realization)] * 4 + [ctypes.c_int]
    lib.total_velocity.argtypes = [Grid, ctypes.c_double, ctypes.c_int, Gradient, ctypes.POINTER(Realization)]
    lib.derivReal.argtypes = [ctypes.POINTER(Realization), ctypes.POINTER(Realization), DOUBLE3,
                              ctypes.POINTER(Grid), Vario]
    lib.FreeBlock.argtypes = [ctypes.c_void_p]
    return lib


@contextlib.contextmanager
def quiet_in_temporary_directory():
    """The documented routines print and write diagnostic files: both go to a
    temporary directory."""
    cwd = os.getcwd()
    sys.stdout.flush()
    saved = os.dup(1)
    with tempfile.TemporaryDirectory() as where:
        os.chdir(where)
        with open("stdout.txt", "w") as sink:
            os.dup2(sink.fileno(), 1)
            try:
                yield
            finally:
                os.dup2(saved, 1)
                os.close(saved)
                os.chdir(cwd)


def pointer(array):
    return array.ctypes.data_as(DOUBLE_P)


def take(lib, record):
    values = np.ctypeslib.as_array(record.vector, (record.n,)).copy()
    lib.FreeBlock(ctypes.cast(record.vector, ctypes.c_void_p))
    return values


def zorvel_darcy(lib, lnk, spacing, gradient, threads=1):
    """Eight (NZ, NY, NX) arrays: h', h, q'x, q'y, q'z, qx, qy, qz."""
    lnk = np.ascontiguousarray(lnk, dtype=np.float64)
    outputs = [np.empty_like(lnk) for _ in range(8)]

    class Fields(ctypes.Structure):
        _fields_ = [("head_perturbation", DOUBLE_P), ("head", DOUBLE_P),
                    ("velocity_perturbation", DOUBLE_P * 3), ("velocity", DOUBLE_P * 3)]

    fields = Fields(pointer(outputs[0]), pointer(outputs[1]), (DOUBLE_P * 3)(*map(pointer, outputs[2:5])),
                    (DOUBLE_P * 3)(*map(pointer, outputs[5:8])))
    nz, ny, nx = lnk.shape
    status = lib.zorvel_darcy(pointer(lnk), INT3(nx, ny, nz), DOUBLE3(*spacing), DOUBLE3(*gradient), threads,
                              ctypes.byref(fields))
    assert status == 0, lib.zorvel_last_error().decode()
    return outputs


def documented_flow(lib, lnk, spacing, gradient, mean):
    """FFTPressure with the field as one period (solver 1), then total_velocity:
    (pressure perturbation, [q'x, q'y, q'z], [qx, qy, qz])."""
    nz, ny, nx = lnk.shape
    grid = Grid(nx, ny, nz, *spacing, 0.0, 0.0, 0.0)
    values = np.ascontiguousarray(lnk, dtype=np.float64).ravel().copy()
    field = Realization(values.size, 1, pointer(values))
    mean_value, variance_value = DOUBLE3(mean), DOUBLE3(1.0)
    stat = Statistic(0, 1, mean_value, 1, variance_value)
    outputs = [Realization() for _ in range(4)]
    with quiet_in_temporary_directory():
        lib.FFTPressure(INT3(nx, ny, nz), grid, ctypes.byref(field), stat, Gradient(*gradient),
                        *map(ctypes.byref, outputs), 1)
    pressure, *velocity = [take(lib, record).reshape(lnk.shape) for record in outputs]
    totals = []
    for d, perturbation in enumerate(velocity):
        values = perturbation.ravel().copy()
        record = Realization(values.size, 1, pointer(values))
        lib.total_velocity(grid, mean, d + 1, Gradient(*gradient), ctypes.byref(record))
        totals.append(values.reshape(lnk.shape))
    return pressure, velocity, totals


def conventions(lib):
    print("1. Conventions on the README's cases")
    lnk = np.full((8, 8, 8), 0.5)
    _, doc_velocity, _ = documented_flow(lib, lnk, (1.0, 1.0, 1.0), (1.0, 0.0, 0.0), mean=2.0)
    physical = zorvel_darcy(lib, lnk, (1.0, 1.0, 1.0), (1.0, 0.0, 0.0))
    print("   8^3 constant ln K = 0.5, mean 2.0, gradient (1, 0, 0): velocity perturbations")
    print("     FFTPressure  " + "  ".join(f"{v.min():+.6f}..{v.max():+.6f}" for v in doc_velocity))
    print("     zorvel_darcy " + "  ".join(f"{v.min():+.6f}..{v.max():+.6f}" for v in physical[2:5]))

    print("   ln K = 0.1 cos(2 pi s / 16) along s, 16 unit cells, gradient (1, 1, 1): FFTPressure's pressure"
          " over zorvel_darcy's head perturbation")
    ratios = []
    for shape in ((1, 1, 16), (1, 16, 1), (16, 1, 1)):
        lnk = 0.1 * np.cos(2 * np.pi * np.arange(16.0) / 16).reshape(shape)
        pressure, _, _ = documented_flow(lib, lnk, (1.0, 1.0, 1.0), (1.0, 1.0, 1.0), mean=0.0)
        head = zorvel_darcy(lib, lnk, (1.0, 1.0, 1.0), (1.0, 1.0, 1.0))[0]
        ratios.append(np.median(pressure.ravel()[1:8] / head.ravel()[1:8]))
    print("     along x {:+.4f}   along y {:+.4f}   along z {:+.4f}".format(*ratios))

    x = np.arange(16.0)
    wave = np.sin(2 * np.pi * x / 16)
    exact = 2 * np.pi / 16 * np.cos(2 * np.pi * x / 16)
    grid = Grid(16, 1, 1, 1.0, 1.0, 1.0, 0.0, 0.0, 0.0)
    values = wave.copy()
    field, result = Realization(16, 2, pointer(values)), Realization()
    with quiet_in_temporary_directory():
        lib.derivReal(ctypes.byref(field), ctypes.byref(result), DOUBLE3(1.0, 0.0, 0.0), ctypes.byref(grid),
                      Vario(0, None, None, None, None, None))
    documented = take(lib, result)
    physical = np.empty(16)
    status = lib.zorvel_derivative(pointer(wave), INT3(16, 1, 1), DOUBLE3(1.0, 1.0, 1.0), DOUBLE3(1.0, 0.0, 0.0),
                                   1, pointer(physical))
    assert status == 0
    print("   d/dx sin(2 pi x / 16), 16 unit cells: largest value / largest exact value")
    print(f"     derivReal {np.abs(documented).max() / np.abs(exact).max():.4f}   "
          f"zorvel_derivative {np.abs(physical).max() / np.abs(exact).max():.4f}"
          f"   (16 / (2 pi) = {16 / (2 * np.pi):.4f})")


def finite_volume_errors(lib):
    print("2. Against finite volumes (32^3, Gaussian covariance of range 16 cells)")
    print("   sigma^2   zorvel_darcy q'  q      FFTPressure q'  q")
    spacing, gradient = physics.SPACING, physics.GRADIENT
    z = physics.smooth_periodic_field(seed=1)
    for variance in (0.001, 0.01, 0.1):
        lnk = physics.MEAN_LNK + np.sqrt(variance) * z
        reference = physics.finite_volume_velocity(np.exp(lnk))
        geometric_mean = np.exp(lnk.mean())
        reference_perturbation = [q - geometric_mean * j for q, j in zip(reference, gradient)]
        physical = zorvel_darcy(lib, lnk, spacing, gradient)
        _, doc_perturbation, doc_total = documented_flow(lib, lnk, spacing, gradient, mean=float(lnk.mean()))
        errors = [physics.relative_l2(physical[2:5], reference_perturbation),
                  physics.relative_l2(physical[5:8], reference),
                  physics.relative_l2(doc_perturbation, reference_perturbation),
                  physics.relative_l2(doc_total, reference)]
        print(f"   {variance:<8}  {errors[0]:12.4f} {errors[1]:8.4f}   {errors[2]:12.4f} {errors[3]:8.4f}")


def timing(lib, sizes, threads, repeats):
    print(f"3. zorvel_darcy, all eight outputs, best of {repeats}")
    rng = np.random.default_rng(0)
    for n in sizes:
        lnk = rng.standard_normal((n, n, n))
        for count in threads:
            best = float("inf")
            for _ in range(repeats):
                start = time.perf_counter()
                zorvel_darcy(lib, lnk, (1.0, 1.0, 1.0), (1.0, 0.0, 0.0), threads=count)
                best = min(best, time.perf_counter() - start)
            print(f"   {n}^3  {count:2d} threads  {best:8.3f} s")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--library", default=str(REPO / "build" / "libzorvel.so"))
    parser.add_argument("--sizes", type=int, nargs="+", default=[128, 256])
    parser.add_argument("--threads", type=int, nargs="+", default=[1, 4])
    parser.add_argument("--repeats", type=int, default=3)
    args = parser.parse_args()
    lib = load(args.library)
    conventions(lib)
    finite_volume_errors(lib)
    timing(lib, args.sizes, args.threads, args.repeats)


if __name__ == "__main__":
    main()
