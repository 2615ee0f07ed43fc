// Shared pieces of the zorvel._core binding: owned references, the mapping of
// library statuses to Python exceptions, argument readers and array helpers.
//
// The binding is thin: it converts Python values to the zorvel_ interface's
// arguments and back, and releases the interpreter lock while the library
// computes. Names, defaults and documentation live in the Python package.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#define NPY_NO_DEPRECATED_API NPY_1_7_API_VERSION
#define PY_ARRAY_UNIQUE_SYMBOL zorvel_core_ARRAY_API
#ifndef ZORVEL_CORE_IMPORTS_ARRAY
#define NO_IMPORT_ARRAY
#endif
#include <numpy/arrayobject.h>

#include <cstddef>

#include "zorvel/zorvel.h"
#include "../shared/adopted_array.h"

namespace zorvel_core {

// One owned reference, released at the end of its scope.
class Ref {
  public:
    Ref() = default;
    explicit Ref(PyObject *owned) : object_(owned) {}
    Ref(const Ref &) = delete;
    Ref &operator=(const Ref &) = delete;
    ~Ref() { Py_XDECREF(object_); }
    PyObject *get() const { return object_; }
    PyObject *release() {
        PyObject *handed = object_;
        object_ = nullptr;
        return handed;
    }
    void reset(PyObject *owned) {
        Py_XDECREF(object_);
        object_ = owned;
    }
    explicit operator bool() const { return object_ != nullptr; }

  private:
    PyObject *object_ = nullptr;
};

// Sets the Python exception of a failed library call and returns null:
// ERR_INPUT and ERR_SIZE ValueError, ERR_MEMORY MemoryError, ERR_IO OSError,
// ERR_INTERRUPTED KeyboardInterrupt; the text is zorvel_last_error().
PyObject *raise_status(zorvel_status status);

// Three ints or three floats from any sequence of three numbers; false with a
// TypeError or ValueError naming `what` otherwise.
bool read_ints3(PyObject *sequence, const char *what, int out[3]);
bool read_doubles3(PyObject *sequence, const char *what, double out[3]);

// The data of a float64, C-contiguous, aligned array of exactly `count` values
// (writeable when asked); null with a TypeError or ValueError naming `what`.
double *array_data(PyObject *object, const char *what, std::size_t count, bool writeable);

using zorvel_python::adopt_values;

// Structures as tuples of 12 numbers in the order of zorvel_structure:
// weight, model, exponent, three lengths, first axis, second axis.
bool read_structures(PyObject *sequence, zorvel_structure **structures, int *count);

// Capsules of the handles.
extern const char *const kModelCapsule;
extern const char *const kPlanCapsule;
extern const char *const kNoiseCapsule;

zorvel_model *model_of(PyObject *capsule);

// A stream with a flag that keeps a second thread off it while the lock is
// released. The flag is read and written with the interpreter lock held.
struct NoiseHandle {
    zorvel_noise *noise = nullptr;
    bool busy = false;
};
NoiseHandle *noise_of(PyObject *capsule);
PyObject *wrap_noise(zorvel_noise *noise);
PyObject *wrap_model(zorvel_model *model);

// Claims a handle for one call made without the interpreter lock; false with a
// RuntimeError when another thread is using it.
bool claim(bool &busy, const char *what);

}  // namespace zorvel_core

// The module's functions, by concern.
PyObject *core_version(PyObject *, PyObject *);
PyObject *core_check_grid(PyObject *, PyObject *);
PyObject *core_check_seed(PyObject *, PyObject *);
PyObject *core_check_statistics(PyObject *, PyObject *);
PyObject *core_model_create(PyObject *, PyObject *);
PyObject *core_model_sill(PyObject *, PyObject *);
PyObject *core_model_covariance(PyObject *, PyObject *);
PyObject *core_noise_create(PyObject *, PyObject *);
PyObject *core_noise_create_counter(PyObject *, PyObject *);
PyObject *core_noise_create_spectral(PyObject *, PyObject *);
PyObject *core_noise_seek(PyObject *, PyObject *);
PyObject *core_noise_fill(PyObject *, PyObject *);
PyObject *core_noise_skip(PyObject *, PyObject *);
PyObject *core_noise_clone(PyObject *, PyObject *);
PyObject *core_plan_create(PyObject *, PyObject *);
PyObject *core_plan_info(PyObject *, PyObject *);
PyObject *core_wisdom_info(PyObject *, PyObject *);
PyObject *core_plan_draw(PyObject *, PyObject *);
PyObject *core_plan_convolve(PyObject *, PyObject *);
PyObject *core_plan_noise(PyObject *, PyObject *);
PyObject *core_plan_coarsened(PyObject *, PyObject *);
PyObject *core_plan_spectrum(PyObject *, PyObject *);
PyObject *core_plan_draw_new(PyObject *, PyObject *);
PyObject *core_field_transform(PyObject *, PyObject *);
PyObject *core_conditioning_create(PyObject *, PyObject *);
PyObject *core_conditioning_info(PyObject *, PyObject *);
PyObject *core_conditioning_krige(PyObject *, PyObject *);
PyObject *core_conditioning_apply(PyObject *, PyObject *);
PyObject *core_conditioning_draw(PyObject *, PyObject *);
PyObject *core_conditioning_variance_at(PyObject *, PyObject *);
PyObject *core_conditioning_variance_field(PyObject *, PyObject *);
PyObject *core_darcy(PyObject *, PyObject *);
PyObject *core_derivative(PyObject *, PyObject *);
PyObject *core_documented_flow(PyObject *, PyObject *);
PyObject *core_documented_derivative(PyObject *, PyObject *);
PyObject *core_write_vti(PyObject *, PyObject *);
PyObject *core_write_npy(PyObject *, PyObject *);
