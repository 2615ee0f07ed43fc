// A NumPy array over a buffer from the system allocator, without copying: the
// capsule at the array's base owns the buffer and frees it with std::free when
// the array dies, whatever memory policy NumPy runs with. Shared by both
// extension modules; include it after <numpy/arrayobject.h>.
#pragma once

#include <cstdlib>

namespace zorvel_python {

inline constexpr const char *kAdoptedValuesCapsule = "zorvel.values";

inline void free_adopted_values(PyObject *capsule) {
    std::free(PyCapsule_GetPointer(capsule, kAdoptedValuesCapsule));
}

// An ndim-dimensional C-ordered float64 array of `shape` over `values`, which
// it then owns; null with a Python exception (and `values` freed) on failure.
inline PyObject *adopt_values(double *values, int ndim, const npy_intp *shape) {
    PyObject *capsule = PyCapsule_New(values, kAdoptedValuesCapsule, free_adopted_values);
    if (capsule == nullptr) {
        std::free(values);
        return nullptr;
    }
    PyObject *array = PyArray_New(&PyArray_Type, ndim, const_cast<npy_intp *>(shape), NPY_DOUBLE, nullptr,
                                  values, 0, NPY_ARRAY_CARRAY, nullptr);
    if (array == nullptr) {
        Py_DECREF(capsule);
        return nullptr;
    }
    // Takes the capsule even when it fails, and then releases it.
    if (PyArray_SetBaseObject(reinterpret_cast<PyArrayObject *>(array), capsule) < 0) {
        Py_DECREF(array);
        return nullptr;
    }
    return array;
}

}  // namespace zorvel_python
