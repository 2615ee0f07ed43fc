// The Python module ZORVEL: its one function gen generates a permeability field
// and hands it to NumPy without copying.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#define NPY_NO_DEPRECATED_API NPY_1_7_API_VERSION
#include <numpy/arrayobject.h>

#include <cstdlib>

#include "../shared/adopted_array.h"
#include "Py_py-api.h"
#include "base/environment.h"
#include "gen_exact.h"
#include "gen_records.h"
#include "pipelines/permeability_pipeline.h"

namespace {

using zorvel::PipelineStatus;
using zorvel::python::GenPadding;
using zorvel::python::Owned;

// A (NZ, NY, NX) array over the field's buffer, which it then owns.
PyObject *field_array(const grid_mod &grid, double *field) {
    const npy_intp shape[3] = {grid.NZ, grid.NY, grid.NX};
    return zorvel_python::adopt_values(field, 3, shape);
}

bool extended_grid_known(const int n[3]) { return n[0] > 0 && n[1] > 0 && n[2] > 0; }

PyObject *raise_for(PipelineStatus status, const int n[3]) {
    switch (status) {
    case PipelineStatus::no_memory:
        PyErr_SetString(PyExc_MemoryError, "gen: not enough memory to generate the field");
        break;
    case PipelineStatus::too_large:
        if (extended_grid_known(n)) {
            PyErr_Format(PyExc_MemoryError,
                         "gen: the extended grid of %d x %d x %d nodes that these correlation "
                         "lengths need has more nodes than a C int counts",
                         n[0], n[1], n[2]);
        } else {
            PyErr_SetString(PyExc_MemoryError,
                            "gen: the extended grid that these correlation lengths need has "
                            "more nodes than a C int counts");
        }
        break;
    case PipelineStatus::bad_input:
        PyErr_SetString(PyExc_ValueError,
                        "gen: the grid and the structures describe no field that can be "
                        "generated");
        break;
    default:
        PyErr_Format(PyExc_SystemError, "gen: the generator stopped with status %d",
                     static_cast<int>(status));
        break;
    }
    return nullptr;
}

PyObject *genFunc(PyObject *, PyObject *args) {
    long seed = 0;
    grid_mod grid{};
    vario_mod unpacked_structures{};
    statistic_mod unpacked_statistics{};
    if (!Py_getvalues(args, &seed, &grid, &unpacked_structures, &unpacked_statistics))
        return nullptr;
    Owned<vario_mod> variogram(unpacked_structures);
    Owned<statistic_mod> statistics(unpacked_statistics);
    // The run-time settings of the environment; an unknown value is an error.
    zorvel::ComputeSettings settings;
    if (zorvel::settings_from_environment(settings) != ZORVEL_OK) {
        PyErr_Format(PyExc_ValueError, "gen: %s", zorvel_last_error());
        return nullptr;
    }
    const GenPadding padding = zorvel::python::gen_padding();
    if (padding == GenPadding::refused) return nullptr;
    if (padding == GenPadding::exact) {
        double *field = zorvel::python::exact_field(seed, grid, variogram.get(), statistics.get());
        return field ? field_array(grid, field) : nullptr;
    }
    Owned<realization_mod> Y;
    int n[3] = {0, 0, 0};
    const PipelineStatus status = zorvel::generate_permeability_field(
        seed, grid, statistics.get(), variogram.get(), &Y.get(), n, settings);
    if (status != PipelineStatus::done) return raise_for(status, n);

    const realization_mod field = Y.release();
    const long long cells = static_cast<long long>(grid.NX) * grid.NY * grid.NZ;
    if (!field.vector || field.n != cells) {
        std::free(field.vector);
        PyErr_SetString(PyExc_SystemError, "gen: the generator left no field of the grid's size");
        return nullptr;
    }
    return field_array(grid, field.vector);
}

PyDoc_STRVAR(gen_doc,
"gen($module, NX, NY, NZ, DX, DY, DZ, seed, structures, mean, variance, type, /)\n"
"--\n"
"\n"
"Generates a permeability 3D field.\n"
"\n"
"A Gaussian random field on a grid of NX x NY x NZ cells of size DX x DY x DZ,\n"
"made by convolving the white noise of `seed` with the square root of the\n"
"covariance spectrum on the periodic extended grid (the documented compact\n"
"padding), then given its statistics and, for the lognormal types, its\n"
"exponential.\n"
"\n"
"Arguments, all positional:\n"
"  NX, NY, NZ  int: cell counts along x, y, z (at least 1, product within a C int)\n"
"  DX, DY, DZ  float: cell sizes (positive, finite)\n"
"  seed        int: magnitude at most 2147483562 (s and -s, and 0, 1 and -1,\n"
"              give the same noise)\n"
"  structures  list of structure tuples, at least one; each a tuple of 12\n"
"              numbers: (weight, model, exponent, L1, L2, L3, a1x, a1y, a1z,\n"
"              a2x, a2y, a2z): the variance contribution; the model number\n"
"              (1 exponential, 2 gaussian, 3 spherical, 4 cardinal sine,\n"
"              5 stable, 6 gamma, 7 cubic, 8 nugget, 9 power); the exponent\n"
"              (read by 5, 6 and 9); the correlation lengths along the first,\n"
"              second and third principal axes; the first and second axes\n"
"              (any length, orthogonal; the third is their cross product)\n"
"  mean, variance  float: of the normal field (of ln K or log10 K for the\n"
"              lognormal types); mean 0 and variance 1 leave the convolution\n"
"              as it is\n"
"  type        int: 0 normal, 1 lognormal (exp), 2 lognormal in base 10\n"
"\n"
"Returns a float64 array of shape (NZ, NY, NX) that owns its data: element\n"
"[k, j, i] is cell (i, j, k), x fastest in memory.\n"
"\n"
"The white-noise generator keeps one spare deviate for the whole process:\n"
"after a call with an odd cell count the next call starts from it, so the\n"
"same arguments can give another field. The transform follows ZORVEL_FFT\n"
"(fftw or fourt) and the thread count ZORVEL_THREADS; neither changes the bits.\n"
"The zorvel package (zorvel.Generator) offers keyword arguments, model names,\n"
"angles, realisations without process-wide state and exact padding.\n"
"\n"
"Raises TypeError for arguments of the wrong type or a structure that is not a\n"
"tuple of 12 numbers, ValueError for values out of range, MemoryError when\n"
"memory runs out.\n"
"\n"
"Example:\n"
"  >>> import ZORVEL\n"
"  >>> s = (1.0, 1, 1.0, 10.0, 10.0, 10.0, 1.0, 0.0, 0.0, 0.0, 1.0, 0.0)\n"
"  >>> ZORVEL.gen(4, 3, 2, 1.0, 1.0, 1.0, 5, [s], 0.0, 1.0, 0).shape\n"
"  (2, 3, 4)");

PyMethodDef ZORVELMethods[] = {
    {"gen", genFunc, METH_VARARGS, gen_doc},
    {nullptr, nullptr, 0, nullptr},
};

PyModuleDef ZORVELModule = {
    PyModuleDef_HEAD_INIT, "ZORVEL", nullptr, -1, ZORVELMethods, nullptr, nullptr, nullptr,
    nullptr,
};

// import_array returns from the function it stands in, with the ImportError set.
int import_numpy() {
    import_array1(-1);
    return 0;
}

}  // namespace

PyMODINIT_FUNC PyInit_ZORVEL(void) {
    PyObject *module = PyModule_Create(&ZORVELModule);
    if (!module) return nullptr;
    if (import_numpy() < 0) {
        Py_DECREF(module);
        return nullptr;
    }
    return module;
}
