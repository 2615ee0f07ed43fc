"""zorvel_darcy against the physics it approximates: the first-order velocity
perturbation of steady Darcy flow, compared with a finite-volume solution of
div(K grad h) = 0 on the same periodic grid with the same mean head gradient.

The log-permeability is a smooth periodic Gaussian field (Gaussian covariance of
practical range L = 16 cells), made here with NumPy by spectral synthesis on the
grid itself: a field cut from a padded generation would not be periodic, and the
jump across the period's boundary would dominate the finite-volume error.
"""
import ctypes
import os
import pathlib

import numpy as np
import pytest

sparse = pytest.importorskip("scipy.sparse")
sparse_linalg = pytest.importorskip("scipy.sparse.linalg")

CELLS = (32, 32, 32)          # NX, NY, NZ
SPACING = (1.0, 1.0, 1.0)
RANGE = 16.0                  # practical range of the covariance exp(-3 r^2 / L^2)
GRADIENT = (1.0, 0.3, -0.2)   # the mean head gradient J = -<grad h>
MEAN_LNK = 0.5

DOUBLE_P = ctypes.POINTER(ctypes.c_double)


class DarcyFields(ctypes.Structure):
    _fields_ = [("head_perturbation", DOUBLE_P), ("head", DOUBLE_P),
                ("velocity_perturbation", DOUBLE_P * 3), ("velocity", DOUBLE_P * 3)]


@pytest.fixture(scope="module")
def library():
    if "ZORVEL_LIBRARY" in os.environ:
        path = pathlib.Path(os.environ["ZORVEL_LIBRARY"])
    else:
        zorvel_module = pytest.importorskip("ZORVEL")
        path = pathlib.Path(zorvel_module.__file__).resolve().parent.parent / "libzorvel.so"
    if not path.is_file():
        pytest.skip("no libzorvel.so beside the module (set ZORVEL_LIBRARY to its path)")
    lib = ctypes.CDLL(str(path))
    lib.zorvel_darcy.restype = ctypes.c_int
    lib.zorvel_darcy.argtypes = [DOUBLE_P, ctypes.c_int * 3, ctypes.c_double * 3, ctypes.c_double * 3,
                                 ctypes.c_int, ctypes.POINTER(DarcyFields)]
    lib.zorvel_last_error.restype = ctypes.c_char_p
    return lib


def pointer(array):
    return array.ctypes.data_as(DOUBLE_P)


def first_order_velocity_perturbation(lib, lnk):
    """q' of zorvel_darcy, one (NZ, NY, NX) array per axis."""
    lnk = np.ascontiguousarray(lnk, dtype=np.float64)
    q = [np.empty_like(lnk) for _ in range(3)]
    fields = DarcyFields()
    for d in range(3):
        fields.velocity_perturbation[d] = pointer(q[d])
    status = lib.zorvel_darcy(pointer(lnk), (ctypes.c_int * 3)(*CELLS), (ctypes.c_double * 3)(*SPACING),
                              (ctypes.c_double * 3)(*GRADIENT), 0, ctypes.byref(fields))
    assert status == 0, lib.zorvel_last_error().decode()
    return q


def smooth_periodic_field(seed):
    """Zero mean, unit sample variance, covariance exp(-3 r^2 / L^2): white
    noise filtered by the square root of its spectrum, exp(-k^2 L^2 / 24)."""
    shape = CELLS[::-1]
    noise = np.random.default_rng(seed).standard_normal(shape)
    k = np.meshgrid(*[2 * np.pi * np.fft.fftfreq(n, d) for n, d in zip(shape, SPACING[::-1])], indexing="ij")
    k2 = sum(component ** 2 for component in k)
    z = np.fft.ifftn(np.fft.fftn(noise) * np.exp(-k2 * RANGE ** 2 / 24)).real
    z -= z.mean()
    return z / z.std()


# Array axis of each grid axis in the (NZ, NY, NX) arrays.
ARRAY_AXIS = (2, 1, 0)


def homogeneous_inverse(permeability):
    """The preconditioner: the inverse of the same scheme for the constant
    permeability exp(mean ln K), applied by FFT; it maps onto zero-mean heads."""
    shape = permeability.shape
    symbol = np.zeros(shape)
    for d in range(3):
        k = 2 * np.pi * np.fft.fftfreq(shape[ARRAY_AXIS[d]])
        along = (2 - 2 * np.cos(k)) * np.prod(SPACING) / SPACING[d] ** 2
        symbol = symbol + along.reshape([-1 if a == ARRAY_AXIS[d] else 1 for a in range(3)])
    symbol *= np.exp(np.log(permeability).mean())
    symbol.flat[0] = np.inf  # the constant carries nothing

    def apply(residual):
        return np.fft.ifftn(np.fft.fftn(residual.reshape(shape)) / symbol).real.ravel()

    return sparse_linalg.LinearOperator((permeability.size,) * 2, matvec=apply, dtype=np.float64)


def finite_volume_velocity(permeability):
    """Cell-centred finite volumes on the periodic grid: h = -J.x + h~, h~
    periodic; face transmissibilities from the harmonic mean of the two cells'
    K; the constant of h~ left free (the system is singular but consistent, so
    conjugate gradients converge to a solution). The cell's velocity is the mean
    of the flux densities through its two faces along each axis."""
    shape = permeability.shape
    count = permeability.size
    index = np.arange(count).reshape(shape)
    rows, cols, values = [], [], []
    rhs = np.zeros(count)
    faces = []
    for d in range(3):
        axis = ARRAY_AXIS[d]
        neighbour_k = np.roll(permeability, -1, axis=axis)
        area = np.prod(SPACING) / SPACING[d]
        transmissibility = 2 * permeability * neighbour_k / (permeability + neighbour_k) * area / SPACING[d]
        c, n, t = index.ravel(), np.roll(index, -1, axis=axis).ravel(), transmissibility.ravel()
        rows += [c, n, c, n]
        cols += [c, n, n, c]
        values += [t, t, -t, -t]
        # The mean gradient's drop J_d D_d across every face drives the flux.
        drive = t * GRADIENT[d] * SPACING[d]
        np.add.at(rhs, c, -drive)
        np.add.at(rhs, n, drive)
        faces.append((transmissibility, area))
    matrix = sparse.csr_matrix((np.concatenate(values), (np.concatenate(rows), np.concatenate(cols))),
                               shape=(count, count))
    periodic_head, info = sparse_linalg.cg(matrix, rhs, rtol=1e-11, maxiter=500,
                                           M=homogeneous_inverse(permeability))
    assert info == 0, "conjugate gradients did not converge"
    periodic_head = periodic_head.reshape(shape)
    velocity = []
    for d in range(3):
        axis = ARRAY_AXIS[d]
        transmissibility, area = faces[d]
        flux = transmissibility * (periodic_head - np.roll(periodic_head, -1, axis=axis)
                                   + GRADIENT[d] * SPACING[d]) / area
        velocity.append(0.5 * (flux + np.roll(flux, 1, axis=axis)))
    return velocity


def relative_l2(first_order, reference):
    difference = sum(np.sum((a - b) ** 2) for a, b in zip(first_order, reference))
    return float(np.sqrt(difference / sum(np.sum(b ** 2) for b in reference)))


# The bound. The first-order perturbation q' is O(sigma); the terms it neglects
# are O(sigma^2), so its relative error grows like c sigma, with c of order one
# (about 0.56 in this case: 0.018, 0.056, 0.18 of truncation at the three
# variances). The finite-volume scheme adds its own error, independent of sigma
# at leading order: its symbols differ from the exact ones by about (k D)^2 / 8
# (the mean of two face fluxes, cos(k D / 2)), which weighted by the field's
# spectrum exp(-k^2 L^2 / 12) is E[(k D)^2] / 8 = 18 / (8 L^2) ~ 0.9 % for
# L = 16 cells (0.9 % measured at sigma^2 = 1e-6). The two add in quadrature:
#   error(sigma) <= sqrt(e_fv^2 + sigma^2)      (c <= 1),
# which is the floor at the smallest variance (3.3 % against the 2.0 % found)
# and growth at most linear in sigma above it. A wrong wave-number scale, mean
# permeability or projection gives an error of order one at every variance.
FV_ERROR = 18 / (8 * (RANGE / SPACING[0]) ** 2)


@pytest.mark.parametrize("variance", [0.001, 0.01, 0.1])
def test_first_order_velocity_matches_finite_volumes_up_to_order_sigma(library, variance):
    lnk = MEAN_LNK + np.sqrt(variance) * smooth_periodic_field(seed=1)
    first_order = first_order_velocity_perturbation(library, lnk)
    geometric_mean = np.exp(lnk.mean())
    reference = [q - geometric_mean * j for q, j in zip(finite_volume_velocity(np.exp(lnk)), GRADIENT)]
    error = relative_l2(first_order, reference)
    bound = np.sqrt(FV_ERROR ** 2 + variance)
    print(f"sigma^2 = {variance}: relative L2 error of q' {error:.4f} (bound {bound:.4f})")
    assert error <= bound
