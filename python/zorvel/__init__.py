"""Zorvel: three-dimensional Gaussian random fields (chiefly permeability
fields) by spectral convolution of white noise, with their flow and
derivatives.

>>> import zorvel
>>> s = zorvel.Structure("exponential", lengths=(40.0, 20.0, 5.0), angles=(30.0, 0.0, 0.0))
>>> g = zorvel.Generator(shape=(64, 64, 16), spacing=(1.0, 1.0, 0.4), structures=s,
...                      kind="lognormal", variance=1.5, padding="compact")
>>> k = g.field(seed=42)            # float64 array (NZ, NY, NX)
>>> lags, gamma = zorvel.variogram(k, spacing=g.spacing, axis="x", max_lag=20)

Grids are given as (NX, NY, NZ) and arrays come back as (NZ, NY, NX):
``k[k_index, j, i]`` is cell (i, j, k), x varying fastest, as ``ZORVEL.gen``
returns them. Angles are (azimuth, dip, plunge) in degrees, geone's
convention (see ``zorvel.structures``).
"""
from . import _core
from .conditioning import KrigingVariance
from .files import ImageData, read_vti, write_npy, write_vti
from .flow import DarcyFields, FlowFields, darcy, derivative, flow
from .generator import EFFORTS, KINDS, PADDINGS, TRANSFORMS, Generator
from .tuning import tune, wisdom
from .noise import deform
from .structures import MODELS, Structure, model_number
from .variogram import model_variogram, variogram
from .variogram_data import EmpiricalVariogram, bearing, scattered_variogram
from .models import Model
from .fit import VariogramFit, fit_variogram
from .fit_anisotropic import axis_variograms, fit_anisotropic_variogram
from .rectilinear import RectilinearData, read_vti, read_vtr   # read_vti: .vti, and .vtr of equal steps
from .viewer import to_pyvista
from .mesh import write_mesh
from . import conversions, geone_conversions, transforms
from .geone_conversions import from_geone, to_geone

#: The library's version.
__version__: str = _core.version()

__all__ = [
    "Generator", "Structure", "MODELS", "KINDS", "PADDINGS", "TRANSFORMS", "model_number",
    "deform", "variogram", "model_variogram", "write_vti", "read_vti", "write_npy", "ImageData",
    "darcy", "flow", "derivative", "DarcyFields", "FlowFields", "KrigingVariance", "__version__",
]
# Variograms of data and their fits, model objects, conversions, transforms, viewers.
__all__ += [
    "Model", "scattered_variogram", "EmpiricalVariogram", "bearing", "fit_variogram", "VariogramFit",
    "read_vtr", "RectilinearData", "to_pyvista", "write_mesh", "conversions", "transforms",
]
# FFTW's planning effort and its wisdom.
__all__ += ["EFFORTS", "tune", "wisdom"]
# geone's covariance models, and fits of anisotropic models to directional variograms.
__all__ += ["from_geone", "to_geone", "geone_conversions", "fit_anisotropic_variogram",
            "axis_variograms"]
