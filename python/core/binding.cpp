// Status mapping, argument readers, arrays and handle capsules of zorvel._core.
#include "binding.h"

#include <climits>
#include <cmath>
#include <cstdlib>
#include <new>

namespace zorvel_core {

const char *const kModelCapsule = "zorvel.model";
const char *const kPlanCapsule = "zorvel.plan";
const char *const kNoiseCapsule = "zorvel.noise";

namespace {
constexpr Py_ssize_t kStructureItems = 12;

void destroy_model(PyObject *capsule) {
    zorvel_model_destroy(static_cast<zorvel_model *>(PyCapsule_GetPointer(capsule, kModelCapsule)));
}

void destroy_noise(PyObject *capsule) {
    auto *handle = static_cast<NoiseHandle *>(PyCapsule_GetPointer(capsule, kNoiseCapsule));
    if (handle == nullptr) return;
    zorvel_noise_destroy(handle->noise);
    delete handle;
}

template <class Read>
bool read_three(PyObject *sequence, const char *what, Read read) {
    Ref items(PySequence_Fast(sequence, ""));
    if (!items || PySequence_Fast_GET_SIZE(items.get()) != 3) {
        PyErr_Clear();
        PyErr_Format(PyExc_TypeError, "%s must be a sequence of three numbers, not %.100s", what,
                     Py_TYPE(sequence)->tp_name);
        return false;
    }
    for (Py_ssize_t k = 0; k < 3; ++k)
        if (!read(PySequence_Fast_GET_ITEM(items.get(), k), static_cast<int>(k))) return false;
    return true;
}
}  // namespace

PyObject *raise_status(zorvel_status status) {
    const char *text = zorvel_last_error();
    if (text == nullptr || *text == '\0') text = zorvel_status_name(status);
    switch (status) {
        case ZORVEL_OK: PyErr_SetString(PyExc_SystemError, "a call that succeeded was reported as failed"); break;
        case ZORVEL_ERR_MEMORY: PyErr_SetString(PyExc_MemoryError, text); break;
        case ZORVEL_ERR_IO: PyErr_SetString(PyExc_OSError, text); break;
        case ZORVEL_ERR_INTERRUPTED: PyErr_SetString(PyExc_KeyboardInterrupt, text); break;
        case ZORVEL_ERR_INPUT:
        case ZORVEL_ERR_SIZE:
        default: PyErr_SetString(PyExc_ValueError, text); break;
    }
    return nullptr;
}

bool read_ints3(PyObject *sequence, const char *what, int out[3]) {
    return read_three(sequence, what, [&](PyObject *item, int k) {
        Ref index(PyNumber_Index(item));
        if (!index) {
            PyErr_Format(PyExc_TypeError, "%s must hold three ints, item %d is %.100s", what, k,
                         Py_TYPE(item)->tp_name);
            return false;
        }
        int overflow = 0;
        const long value = PyLong_AsLongAndOverflow(index.get(), &overflow);
        if (value == -1 && PyErr_Occurred()) return false;
        if (overflow != 0 || value < INT_MIN || value > INT_MAX) {
            PyErr_Format(PyExc_ValueError, "%s: item %d = %R is beyond what an int holds", what, k, item);
            return false;
        }
        out[k] = static_cast<int>(value);
        return true;
    });
}

bool read_doubles3(PyObject *sequence, const char *what, double out[3]) {
    return read_three(sequence, what, [&](PyObject *item, int k) {
        const double value = PyFloat_AsDouble(item);
        if (value == -1.0 && PyErr_Occurred()) {
            PyErr_Clear();
            PyErr_Format(PyExc_TypeError, "%s must hold three numbers, item %d is %.100s", what, k,
                         Py_TYPE(item)->tp_name);
            return false;
        }
        out[k] = value;
        return true;
    });
}

double *array_data(PyObject *object, const char *what, std::size_t count, bool writeable) {
    if (!PyArray_Check(object)) {
        PyErr_Format(PyExc_TypeError, "%s must be a numpy array, not %.100s", what, Py_TYPE(object)->tp_name);
        return nullptr;
    }
    auto *array = reinterpret_cast<PyArrayObject *>(object);
    const int needed = NPY_ARRAY_C_CONTIGUOUS | NPY_ARRAY_ALIGNED | (writeable ? NPY_ARRAY_WRITEABLE : 0);
    if (PyArray_TYPE(array) != NPY_DOUBLE || !PyArray_CHKFLAGS(array, needed) || PyArray_ISBYTESWAPPED(array)) {
        PyErr_Format(PyExc_TypeError, "%s must be a C-contiguous%s float64 array", what, writeable ? " writeable" : "");
        return nullptr;
    }
    if (static_cast<std::size_t>(PyArray_SIZE(array)) != count) {
        PyErr_Format(PyExc_ValueError, "%s holds %zd values, %zu were expected", what,
                     static_cast<Py_ssize_t>(PyArray_SIZE(array)), count);
        return nullptr;
    }
    return static_cast<double *>(PyArray_DATA(array));
}

bool read_structures(PyObject *sequence, zorvel_structure **structures, int *count) {
    // A snapshot, so that conversions cannot move the items.
    Ref items(PySequence_Tuple(sequence));
    if (!items) return false;
    const Py_ssize_t n = PyTuple_GET_SIZE(items.get());
    if (n > INT_MAX / 2) {
        PyErr_SetString(PyExc_ValueError, "structures: too many structures");
        return false;
    }
    auto *read = new (std::nothrow) zorvel_structure[n > 0 ? n : 1];
    if (read == nullptr) {
        PyErr_NoMemory();
        return false;
    }
    for (Py_ssize_t s = 0; s < n; ++s) {
        PyObject *tuple = PyTuple_GET_ITEM(items.get(), s);
        if (!PyTuple_Check(tuple) || PyTuple_GET_SIZE(tuple) != kStructureItems) {
            PyErr_Format(PyExc_TypeError, "structure %zd must be a tuple of 12 numbers", s + 1);
            delete[] read;
            return false;
        }
        double v[kStructureItems];
        for (Py_ssize_t k = 0; k < kStructureItems; ++k) {
            v[k] = PyFloat_AsDouble(PyTuple_GET_ITEM(tuple, k));
            if (v[k] == -1.0 && PyErr_Occurred()) {
                delete[] read;
                return false;
            }
        }
        if (v[1] != std::floor(v[1]) || !(std::fabs(v[1]) < 1e9)) {
            PyErr_Format(PyExc_ValueError, "structure %zd: the model number must be a whole number", s + 1);
            delete[] read;
            return false;
        }
        zorvel_structure &out = read[s];
        out.weight = v[0];
        out.model = static_cast<int>(v[1]);
        out.exponent = v[2];
        for (int k = 0; k < 3; ++k) {
            out.length[k] = v[3 + k];
            out.axis1[k] = v[6 + k];
            out.axis2[k] = v[9 + k];
        }
    }
    *structures = read;
    *count = static_cast<int>(n);
    return true;
}

zorvel_model *model_of(PyObject *capsule) {
    return static_cast<zorvel_model *>(PyCapsule_GetPointer(capsule, kModelCapsule));
}

NoiseHandle *noise_of(PyObject *capsule) {
    return static_cast<NoiseHandle *>(PyCapsule_GetPointer(capsule, kNoiseCapsule));
}

PyObject *wrap_noise(zorvel_noise *noise) {
    auto *handle = new (std::nothrow) NoiseHandle{noise, false};
    if (handle == nullptr) {
        zorvel_noise_destroy(noise);
        return PyErr_NoMemory();
    }
    PyObject *capsule = PyCapsule_New(handle, kNoiseCapsule, destroy_noise);
    if (capsule == nullptr) {
        zorvel_noise_destroy(noise);
        delete handle;
    }
    return capsule;
}

PyObject *wrap_model(zorvel_model *model) {
    PyObject *capsule = PyCapsule_New(model, kModelCapsule, destroy_model);
    if (capsule == nullptr) zorvel_model_destroy(model);
    return capsule;
}

bool claim(bool &busy, const char *what) {
    if (busy) {
        PyErr_Format(PyExc_RuntimeError, "this %s is in use by another thread", what);
        return false;
    }
    busy = true;
    return true;
}

}  // namespace zorvel_core
