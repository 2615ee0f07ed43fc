// Models, checks, noise streams, plans and the field transform.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <new>

#include "binding.h"
#include "plans.h"
#include "progress.h"

using namespace zorvel_core;

namespace {

// Noise is drawn and skipped in slices, with pending signals run between them.
constexpr std::size_t kNoiseSlice = std::size_t{1} << 22;
constexpr std::size_t kSkipSlice = std::size_t{1} << 24;

void destroy_plan(PyObject *capsule) {
    auto *handle = static_cast<PlanHandle *>(PyCapsule_GetPointer(capsule, kPlanCapsule));
    if (handle == nullptr) return;
    zorvel_plan_destroy(handle->plan);
    handle->progress.clear();
    delete handle;
}

// Runs `step(first, n)` (a library call on the stream returning a status) over
// the first `count` positions in slices of at most `slice`: the stream claimed
// for the whole run, the interpreter lock released for each slice, pending
// signals run between slices.
template <class Step>
PyObject *run_in_slices(NoiseHandle *handle, unsigned long long count, std::size_t slice, Step step) {
    if (!claim(handle->busy, "noise stream")) return nullptr;
    zorvel_status status = ZORVEL_OK;
    for (unsigned long long first = 0; first < count && status == ZORVEL_OK; first += slice) {
        const std::size_t n = static_cast<std::size_t>(std::min<unsigned long long>(slice, count - first));
        Py_BEGIN_ALLOW_THREADS
        status = step(first, n);
        Py_END_ALLOW_THREADS
        if (PyErr_CheckSignals() < 0) {
            handle->busy = false;
            return nullptr;
        }
    }
    handle->busy = false;
    return none_or_raise(status);
}

}  // namespace

PyObject *core_version(PyObject *, PyObject *) { return PyUnicode_FromString(zorvel_version()); }

PyObject *core_check_grid(PyObject *, PyObject *args) {
    PyObject *cells_object, *spacing_object;
    if (!PyArg_ParseTuple(args, "OO:check_grid", &cells_object, &spacing_object)) return nullptr;
    int cells[3];
    double spacing[3];
    if (!read_ints3(cells_object, "shape", cells) || !read_doubles3(spacing_object, "spacing", spacing))
        return nullptr;
    return none_or_raise(zorvel_check_grid(cells, spacing));
}

PyObject *core_check_seed(PyObject *, PyObject *args) {
    long seed;
    if (!PyArg_ParseTuple(args, "l:check_seed", &seed)) return nullptr;
    return none_or_raise(zorvel_check_seed(seed));
}

PyObject *core_check_statistics(PyObject *, PyObject *args) {
    double mean, variance;
    int kind;
    if (!PyArg_ParseTuple(args, "ddi:check_statistics", &mean, &variance, &kind)) return nullptr;
    return none_or_raise(zorvel_check_statistics(mean, variance, kind));
}

PyObject *core_model_create(PyObject *, PyObject *args) {
    PyObject *sequence;
    if (!PyArg_ParseTuple(args, "O:model_create", &sequence)) return nullptr;
    zorvel_structure *structures = nullptr;
    int count = 0;
    if (!read_structures(sequence, &structures, &count)) return nullptr;
    zorvel_model *model = nullptr;
    const zorvel_status status = zorvel_model_create(structures, count, &model);
    delete[] structures;
    if (status != ZORVEL_OK) return raise_status(status);
    return wrap_model(model);
}

PyObject *core_model_sill(PyObject *, PyObject *args) {
    PyObject *capsule;
    if (!PyArg_ParseTuple(args, "O:model_sill", &capsule)) return nullptr;
    zorvel_model *model = model_of(capsule);
    if (model == nullptr) return nullptr;
    return PyFloat_FromDouble(zorvel_model_sill(model));
}

// covariance(model, lags): lags a float64 array of shape (..., 3) in the units
// of the lengths; the covariance at each, shape (...).
PyObject *core_model_covariance(PyObject *, PyObject *args) {
    PyObject *capsule, *lags_object;
    if (!PyArg_ParseTuple(args, "OO:model_covariance", &capsule, &lags_object)) return nullptr;
    zorvel_model *model = model_of(capsule);
    if (model == nullptr) return nullptr;
    if (!PyArray_Check(lags_object) || PyArray_NDIM(reinterpret_cast<PyArrayObject *>(lags_object)) < 1 ||
        PyArray_DIMS(reinterpret_cast<PyArrayObject *>(lags_object))[PyArray_NDIM(
            reinterpret_cast<PyArrayObject *>(lags_object)) - 1] != 3) {
        PyErr_SetString(PyExc_ValueError, "lags must be an array of shape (..., 3)");
        return nullptr;
    }
    auto *lags_array = reinterpret_cast<PyArrayObject *>(lags_object);
    const std::size_t count = static_cast<std::size_t>(PyArray_SIZE(lags_array)) / 3;
    const double *lags = array_data(lags_object, "lags", 3 * count, false);
    if (lags == nullptr) return nullptr;
    Ref out(PyArray_SimpleNew(PyArray_NDIM(lags_array) - 1, PyArray_DIMS(lags_array), NPY_DOUBLE));
    if (!out) return nullptr;
    double *values = static_cast<double *>(PyArray_DATA(reinterpret_cast<PyArrayObject *>(out.get())));
    for (std::size_t i = 0; i < count; ++i) values[i] = zorvel_model_covariance(model, lags + 3 * i);
    return out.release();
}

PyObject *core_noise_create(PyObject *, PyObject *args) {
    long seed;
    if (!PyArg_ParseTuple(args, "l:noise_create", &seed)) return nullptr;
    zorvel_noise *noise = nullptr;
    const zorvel_status status = zorvel_noise_create(seed, &noise);
    if (status != ZORVEL_OK) return raise_status(status);
    return wrap_noise(noise);
}

// An unsigned 64-bit integer, or an exception naming `what`.
bool unsigned_64(PyObject *object, const char *what, unsigned long long &value) {
    if (!PyLong_Check(object)) {
        PyErr_Format(PyExc_TypeError, "%s must be an int", what);
        return false;
    }
    value = PyLong_AsUnsignedLongLong(object);
    if (value == static_cast<unsigned long long>(-1) && PyErr_Occurred()) {
        PyErr_Clear();
        PyErr_Format(PyExc_ValueError, "%s must be an integer from 0 to 2**64 - 1", what);
        return false;
    }
    return true;
}

// noise_create_counter(seed): the counter stream, 0 <= seed < 2**64.
PyObject *core_noise_create_counter(PyObject *, PyObject *args) {
    PyObject *seed_object;
    unsigned long long seed;
    if (!PyArg_ParseTuple(args, "O:noise_create_counter", &seed_object) || !unsigned_64(seed_object, "seed", seed))
        return nullptr;
    zorvel_noise *noise = nullptr;
    const zorvel_status status = zorvel_noise_create_counter(seed, &noise);
    if (status != ZORVEL_OK) return raise_status(status);
    return wrap_noise(noise);
}

// noise_create_spectral(seed): the spectral stream, 0 <= seed < 2**64.
PyObject *core_noise_create_spectral(PyObject *, PyObject *args) {
    PyObject *seed_object;
    unsigned long long seed;
    if (!PyArg_ParseTuple(args, "O:noise_create_spectral", &seed_object) || !unsigned_64(seed_object, "seed", seed))
        return nullptr;
    zorvel_noise *noise = nullptr;
    const zorvel_status status = zorvel_noise_create_spectral(seed, &noise);
    if (status != ZORVEL_OK) return raise_status(status);
    return wrap_noise(noise);
}

// noise_seek(noise, realisation): a counter stream to the start of a realisation, at once.
PyObject *core_noise_seek(PyObject *, PyObject *args) {
    PyObject *capsule, *realisation_object;
    unsigned long long realisation;
    if (!PyArg_ParseTuple(args, "OO:noise_seek", &capsule, &realisation_object) ||
        !unsigned_64(realisation_object, "index", realisation))
        return nullptr;
    NoiseHandle *handle = noise_of(capsule);
    if (handle == nullptr) return nullptr;
    if (!claim(handle->busy, "noise stream")) return nullptr;
    const zorvel_status status = zorvel_noise_seek(handle->noise, realisation);
    handle->busy = false;
    return none_or_raise(status);
}

// fill(noise, out): the next out.size deviates into out.
PyObject *core_noise_fill(PyObject *, PyObject *args) {
    PyObject *capsule, *out;
    if (!PyArg_ParseTuple(args, "OO:noise_fill", &capsule, &out)) return nullptr;
    NoiseHandle *handle = noise_of(capsule);
    if (handle == nullptr) return nullptr;
    const std::size_t count = PyArray_Check(out) ? static_cast<std::size_t>(PyArray_SIZE(reinterpret_cast<PyArrayObject *>(out))) : 0;
    double *values = array_data(out, "out", count, true);
    if (values == nullptr) return nullptr;
    return run_in_slices(handle, count, kNoiseSlice, [=](unsigned long long first, std::size_t n) {
        return zorvel_noise_fill(handle->noise, values + first, n);
    });
}

PyObject *core_noise_skip(PyObject *, PyObject *args) {
    PyObject *capsule;
    PyObject *count_object;
    if (!PyArg_ParseTuple(args, "OO:noise_skip", &capsule, &count_object)) return nullptr;
    // Checked here: the "K" conversion would take the count modulo 2^64.
    const unsigned long long count = PyLong_Check(count_object) ? PyLong_AsUnsignedLongLong(count_object) : 0;
    if (PyErr_Occurred() || !PyLong_Check(count_object) || count > ZORVEL_NOISE_SKIP_MAX) {
        PyErr_Clear();
        PyErr_Format(PyExc_ValueError, "a skip of %R deviates is beyond the stream's reach of 2^61 (its period)",
                     count_object);
        return nullptr;
    }
    NoiseHandle *handle = noise_of(capsule);
    if (handle == nullptr) return nullptr;
    // The whole skip is judged before the first slice: the documented stream's
    // limit is on the total, which no slice alone passes.
    const zorvel_status judged = zorvel_noise_check_skip(handle->noise, count);
    if (judged != ZORVEL_OK) return raise_status(judged);
    return run_in_slices(handle, count, kSkipSlice,
                         [=](unsigned long long, std::size_t n) { return zorvel_noise_skip(handle->noise, n); });
}

PyObject *core_noise_clone(PyObject *, PyObject *args) {
    PyObject *capsule;
    if (!PyArg_ParseTuple(args, "O:noise_clone", &capsule)) return nullptr;
    NoiseHandle *handle = noise_of(capsule);
    if (handle == nullptr) return nullptr;
    zorvel_noise *copy = nullptr;
    const zorvel_status status = zorvel_noise_clone(handle->noise, &copy);
    if (status != ZORVEL_OK) return raise_status(status);
    return wrap_noise(copy);
}

// plan_create(model, cells, spacing, transform, threads, padding, tolerance
//             [, embedding, approximate, max_nodes, effort]).
// Planned without the interpreter lock: the transforms' planner lock is the one
// of the libzorvel.so every module of the process shares.
namespace {
// A plan made by `make(options, &plan)` (the library's call, the interpreter
// lock released) with the binding's progress callback in `options`, wrapped in
// its capsule; null with the exception set on failure.
template <class Make>
PyObject *made_plan(zorvel_options &options, const Make &make) {
    auto *handle = new (std::nothrow) PlanHandle;
    if (handle == nullptr) return PyErr_NoMemory();
    options.progress = progress_callback;
    options.progress_data = &handle->progress;
    zorvel_status status;
    Py_BEGIN_ALLOW_THREADS
    status = make(options, &handle->plan);
    Py_END_ALLOW_THREADS
    if (status != ZORVEL_OK) {
        delete handle;
        return raise_status(status);
    }
    PyObject *plan = PyCapsule_New(handle, kPlanCapsule, destroy_plan);
    if (plan == nullptr) {
        zorvel_plan_destroy(handle->plan);
        delete handle;
    }
    return plan;
}
}  // namespace

PyObject *core_plan_create(PyObject *, PyObject *args) {
    PyObject *capsule, *cells_object, *spacing_object;
    zorvel_options options;
    zorvel_options_init(&options);
    PyObject *levels_object = nullptr;
    if (!PyArg_ParseTuple(args, "OOOiiid|iidiO:plan_create", &capsule, &cells_object, &spacing_object,
                          &options.transform, &options.threads, &options.padding, &options.padding_tolerance,
                          &options.embedding, &options.approximate, &options.max_nodes, &options.effort,
                          &levels_object))
        return nullptr;
    int levels[3] = {1, 1, 1};
    if (levels_object != nullptr && !read_ints3(levels_object, "levels", levels)) return nullptr;
    zorvel_model *model = model_of(capsule);
    int cells[3];
    double spacing[3];
    if (model == nullptr || !read_ints3(cells_object, "shape", cells) ||
        !read_doubles3(spacing_object, "spacing", spacing))
        return nullptr;
    return made_plan(options, [&](zorvel_options &chosen, zorvel_plan **plan) {
        return zorvel_plan_create_levels(model, cells, spacing, &chosen, levels, plan);
    });
}

// plan_coarsened(plan, factor, threads) -> plan: the level of cells factor times larger.
PyObject *core_plan_coarsened(PyObject *, PyObject *args) {
    PyObject *capsule, *factor_object;
    int threads;
    if (!PyArg_ParseTuple(args, "OOi:plan_coarsened", &capsule, &factor_object, &threads)) return nullptr;
    PlanHandle *fine = plan_of(capsule);
    int factor[3];
    if (fine == nullptr || !read_ints3(factor_object, "factor", factor)) return nullptr;
    zorvel_options options;
    zorvel_options_init(&options);
    options.threads = threads;
    return made_plan(options, [&](zorvel_options &chosen, zorvel_plan **plan) {
        return zorvel_plan_coarsened(fine->plan, factor, &chosen, plan);
    });
}

PyObject *core_plan_info(PyObject *, PyObject *args) {
    PyObject *capsule;
    if (!PyArg_ParseTuple(args, "O:plan_info", &capsule)) return nullptr;
    PlanHandle *handle = plan_of(capsule);
    if (handle == nullptr) return nullptr;
    int n[3];
    zorvel_plan_extended(handle->plan, n);
    zorvel_options options;
    zorvel_plan_options(handle->plan, &options);
    zorvel_embedding e;
    zorvel_plan_embedding(handle->plan, &e);
    return Py_BuildValue("{s:(iii),s:n,s:n,s:i,s:i,s:i,s:i,s:d,s:d,s:{s:s,s:(iii),s:d,s:d,s:d,s:O,s:O,s:d}}", "extended", n[0], n[1], n[2], "effort", options.effort, "cells",
                         static_cast<Py_ssize_t>(zorvel_plan_cells(handle->plan)), "noise_count",
                         static_cast<Py_ssize_t>(zorvel_plan_noise_count(handle->plan)), "transform",
                         options.transform, "threads", options.threads, "padding", options.padding,
                         "padding_tolerance", options.padding_tolerance, "negative_mass",
                         zorvel_plan_negative_mass(handle->plan), "embedding", "method",
                         zorvel_embedding_name(e.method), "extended", e.extended[0], e.extended[1], e.extended[2],
                         "negative_mass", e.negative_mass, "error_bound", e.error_bound, "shape", e.shape, "grown",
                         e.grown ? Py_True : Py_False, "approximate", e.approximate ? Py_True : Py_False,
                         "max_nodes", e.max_nodes);
}

// wisdom_info() -> dict: the FFTW wisdom file and what this process did with it.
PyObject *core_wisdom_info(PyObject *, PyObject *) {
    zorvel_wisdom w;
    zorvel_wisdom_get(&w);
    return Py_BuildValue("{s:s,s:O,s:O,s:O,s:O,s:O,s:s}", "file", w.file, "read", w.read ? Py_True : Py_False,
                         "ignored", w.ignored ? Py_True : Py_False, "saved", w.saved ? Py_True : Py_False, "failed",
                         w.failed ? Py_True : Py_False, "refused", w.refused ? Py_True : Py_False, "reason",
                         w.reason);
}

// plan_draw(plan, noise, out, progress[, mean, variance, kind]): one field
// from the stream into out, of the kind when given (in the same pass).
PyObject *core_plan_draw(PyObject *, PyObject *args) {
    PyObject *plan_capsule, *noise_capsule, *out, *callable;
    double mean = 0.0, variance = 1.0;
    int kind = -1;
    if (!PyArg_ParseTuple(args, "OOOO|ddi:plan_draw", &plan_capsule, &noise_capsule, &out, &callable, &mean,
                          &variance, &kind))
        return nullptr;
    PlanHandle *handle = plan_of(plan_capsule);
    NoiseHandle *noise = handle ? noise_of(noise_capsule) : nullptr;
    if (noise == nullptr) return nullptr;
    double *field = array_data(out, "out", zorvel_plan_cells(handle->plan), true);
    if (field == nullptr) return nullptr;
    zorvel_plan *plan = handle->plan;
    zorvel_noise *stream = noise->noise;
    if (kind < 0) return run_plan(handle, noise, callable, [=] { return zorvel_plan_draw(plan, stream, field); });
    return run_plan(handle, noise, callable,
                    [=] { return zorvel_plan_draw_kind(plan, stream, mean, variance, kind, field); });
}

namespace {
void free_field(PyObject *capsule) { std::free(PyCapsule_GetPointer(capsule, "zorvel.field")); }
}  // namespace

// plan_draw_new(plan, noise, progress, mean, variance, kind): a field of the
// kind in an array of its own, shape (NZ, NY, NX), that owns the library's
// buffer (with the spectral stream, the plan's work array handed over).
PyObject *core_plan_draw_new(PyObject *, PyObject *args) {
    PyObject *plan_capsule, *noise_capsule, *callable;
    double mean, variance;
    int kind;
    Py_ssize_t nz, ny, nx;
    if (!PyArg_ParseTuple(args, "OOOddi(nnn):plan_draw_new", &plan_capsule, &noise_capsule, &callable, &mean,
                          &variance, &kind, &nz, &ny, &nx))
        return nullptr;
    PlanHandle *handle = plan_of(plan_capsule);
    NoiseHandle *noise = handle ? noise_of(noise_capsule) : nullptr;
    if (noise == nullptr) return nullptr;
    zorvel_plan *plan = handle->plan;
    if (nz < 1 || ny < 1 || nx < 1 || static_cast<std::size_t>(nz * ny * nx) != zorvel_plan_cells(plan)) {
        PyErr_SetString(PyExc_ValueError, "plan_draw_new: the shape is not the plan's grid");
        return nullptr;
    }
    zorvel_noise *stream = noise->noise;
    double *values = nullptr;
    Ref done(run_plan(handle, noise, callable,
                      [&] { return zorvel_plan_draw_new(plan, stream, mean, variance, kind, &values); }));
    if (done.get() == nullptr) return nullptr;
    Ref owner(PyCapsule_New(values, "zorvel.field", free_field));
    if (owner.get() == nullptr) {
        std::free(values);
        return nullptr;
    }
    npy_intp dims[3] = {nz, ny, nx};
    PyObject *array = PyArray_SimpleNewFromData(3, dims, NPY_FLOAT64, values);
    if (array == nullptr) return nullptr;
    if (PyArray_SetBaseObject(reinterpret_cast<PyArrayObject *>(array), owner.release()) < 0) {
        Py_DECREF(array);
        return nullptr;
    }
    return array;
}

// plan_spectrum(plan, noise, out): the spectral stream's next realisation as
// its filtered half spectrum, into a float64 array of 2*h*n1*n2 values (the
// float64 view of a complex128 array of shape (n2, n1, h)).
PyObject *core_plan_spectrum(PyObject *, PyObject *args) {
    PyObject *plan_capsule, *noise_capsule, *out;
    if (!PyArg_ParseTuple(args, "OOO:plan_spectrum", &plan_capsule, &noise_capsule, &out)) return nullptr;
    PlanHandle *handle = plan_of(plan_capsule);
    NoiseHandle *noise = handle ? noise_of(noise_capsule) : nullptr;
    if (noise == nullptr) return nullptr;
    int n[3];
    zorvel_plan_extended(handle->plan, n);
    const std::size_t pairs = (static_cast<std::size_t>(n[0]) / 2 + 1) * n[1] * n[2];
    double *values = array_data(out, "out", 2 * pairs, true);
    if (values == nullptr) return nullptr;
    zorvel_plan *plan = handle->plan;
    zorvel_noise *stream = noise->noise;
    return run_plan(handle, noise, Py_None, [=] { return zorvel_plan_spectrum(plan, stream, values); });
}

// plan_noise(plan, noise, out): the noise values of the stream's next
// realisation on the plan, the stream left where it stands.
PyObject *core_plan_noise(PyObject *, PyObject *args) {
    PyObject *plan_capsule, *noise_capsule, *out;
    if (!PyArg_ParseTuple(args, "OOO:plan_noise", &plan_capsule, &noise_capsule, &out)) return nullptr;
    PlanHandle *handle = plan_of(plan_capsule);
    NoiseHandle *noise = handle ? noise_of(noise_capsule) : nullptr;
    if (noise == nullptr) return nullptr;
    double *values = array_data(out, "out", zorvel_plan_noise_count(handle->plan), true);
    if (values == nullptr) return nullptr;
    zorvel_plan *plan = handle->plan;
    zorvel_noise *stream = noise->noise;
    return run_plan(handle, noise, Py_None, [=] { return zorvel_plan_noise(plan, stream, values); });
}

// plan_convolve(plan, noise_values, out, progress): one field from given noise.
PyObject *core_plan_convolve(PyObject *, PyObject *args) {
    PyObject *plan_capsule, *noise_object, *out, *callable;
    if (!PyArg_ParseTuple(args, "OOOO:plan_convolve", &plan_capsule, &noise_object, &out, &callable)) return nullptr;
    PlanHandle *handle = plan_of(plan_capsule);
    if (handle == nullptr) return nullptr;
    const double *noise = array_data(noise_object, "noise", zorvel_plan_noise_count(handle->plan), false);
    if (noise == nullptr) return nullptr;
    double *field = array_data(out, "out", zorvel_plan_cells(handle->plan), true);
    if (field == nullptr) return nullptr;
    zorvel_plan *plan = handle->plan;
    return run_plan(handle, nullptr, callable, [=] { return zorvel_plan_convolve(plan, noise, field); });
}

// field_transform(values, mean, variance, kind, threads): in place.
PyObject *core_field_transform(PyObject *, PyObject *args) {
    PyObject *values_object;
    double mean, variance;
    int kind, threads;
    if (!PyArg_ParseTuple(args, "Oddii:field_transform", &values_object, &mean, &variance, &kind, &threads))
        return nullptr;
    const std::size_t count =
        PyArray_Check(values_object) ? static_cast<std::size_t>(PyArray_SIZE(reinterpret_cast<PyArrayObject *>(values_object))) : 0;
    double *values = array_data(values_object, "values", count, true);
    if (values == nullptr) return nullptr;
    zorvel_status status;
    Py_BEGIN_ALLOW_THREADS
    status = zorvel_field_transform(values, values, count, mean, variance, kind, threads);
    Py_END_ALLOW_THREADS
    return none_or_raise(status);
}
